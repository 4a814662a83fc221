// What the window layer needs of a multi-line edit control. The two
// implementations (an editable area and a read-only log area) keep the
// exact code units they are given; no line break is rewritten.
#pragma once

#include "textstore.h"

#include <QString>
#include <QStringView>
#include <functional>

class QWidget;

namespace fw {

// What a read-only log area can draw around its text, each off until it is
// asked for; none of them changes the text.
enum class ViewOption {
    ArrivalTimes,   // a gutter with the time each line's first unit arrived
    EventMarks,     // separators where the caller marked an event
    ColourEscapes,  // SGR escape sequences colour the text after them
};

class TextControl {
public:
    virtual ~TextControl() = default;

    virtual QWidget* widget() = 0;

    // The exact text, code unit for code unit.
    virtual QString text() const = 0;
    virtual qsizetype textLength() const = 0;
    // Replace the whole text / add to its end. Both raise the change
    // callback once, synchronously, and keep no reference to the argument's
    // buffer (the caller's string must stay free to grow without a copy).
    virtual void setText(QStringView s) = 0;
    virtual void appendText(QStringView s) = 0;

    // The same through shared storage: a control that can show the
    // caller's storage itself holds no copy of it (the defaults copy).
    // The text, as storage a member may take over.
    virtual SharedText sharedText() const { return SharedText(text()); }
    // As setText(s).
    virtual void setShared(const SharedText& s) { setText(s.toString()); }
    // As appendText of the units of s past textLength(); the control shows
    // the start of s already.
    virtual void appendShared(const SharedText& s) { appendText(s.mid(textLength(), s.size())); }
    // Whether the control shows exactly s, with no change raised; one that
    // shares holds s's storage from then on, so the text is held once.
    virtual bool showsText(const SharedText& s) { return textLength() == s.size() && s == QStringView(text()); }

    // Selection in code units; end -1 means the end of the text, start -1
    // removes the selection. The caret stands at the selection's end.
    virtual void setSelection(qsizetype start, qsizetype end) = 0;
    virtual void scrollCaretIntoView() = 0;
    virtual void scrollToBottom() = 0;
    virtual void copySelection() = 0;  // to the clipboard
    virtual bool isReadOnly() const = 0;

    // The options above; a control that draws none of them ignores them.
    virtual void setViewOption(ViewOption, bool) {}
    virtual bool viewOption(ViewOption) const { return false; }
    // Units [from, to) with each line's time of arrival before it, as
    // "[yyyy-MM-dd HH:mm:ss.zzz] "; a control that keeps no times gives
    // the plain units.
    virtual QString stampedText(qsizetype from, qsizetype to) const { return text().mid(from, to - from); }
    // An event (its words) at the current end of the text: drawn as a mark
    // between rows where EventMarks is on, never part of the text.
    virtual void addMark(const QString&) {}

    // Set by the window layer: called synchronously whenever the text changes,
    // by the user or by setText/appendText.
    void setChangeCallback(std::function<void()> cb) { m_onChange = std::move(cb); }

    // Bookkeeping for the data exchange: which string epoch and length the
    // control last took from or gave to a member, and whether the user has
    // changed the text since. Kept here so that the decision is O(1).
    struct Sync {
        quint64 epoch = 0;
        qsizetype length = -1;
        bool dirty = true;
    };
    Sync& sync() { return m_sync; }

protected:
    // Implementations call this on every change of the text, whoever made
    // it. The text is then out of step until the data exchange says otherwise.
    void notifyTextChanged()
    {
        m_sync.dirty = true;
        if (m_onChange)
            m_onChange();
    }

private:
    std::function<void()> m_onChange;
    Sync m_sync;
};

} // namespace fw

namespace fw {
// The read-only log area (fast appends, shows line breaks at CR LF, LF and
// CR). The editable area's factory is the window layer's (editarea.h).
TextControl* CreateLogArea(QWidget* parent);
// The text control a widget is, or nullptr. The factories mark their widgets
// with a dynamic property, so any widget can be asked without knowing its class.
TextControl* TextControlOf(QWidget* w);
// What a factory does to the widget it made, so that TextControlOf finds it.
void MarkTextControl(QWidget* w, TextControl* control);
} // namespace fw
