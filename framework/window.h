// Wrappers of windows: a dialog's controls are found by id and driven
// through these, so that the program never touches a toolkit widget.
#pragma once

#include "fw.h"

#include <QPointer>
#include <QWidget>
#include <QString>

class QWidget;
class QPixmap;

namespace fw {

class Dialog;
class TextControl;
class HostedControl;

class Window {
public:
    Window() = default;
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // True once bound to a live window.
    bool GetSafeHwnd() const { return !m_widget.isNull(); }
    int GetDlgCtrlID() const { return m_id; }

    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    // A negative width or height counts as zero.
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    void GetWindowRect(Rect& r) const;  // screen coordinates
    void SetWindowText(const QString& text);
    QString GetWindowText() const;
    void SetFocus();

    // Control messages (BM_*, EM_*, STM_*, WM_VSCROLL, WM_COPY) run at once;
    // posted ones run after the current handler. A pending WM_VSCROLL with
    // SB_BOTTOM is not queued twice.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Binding, done by the data exchange (DDX_Control) and GetDlgItem.
    void Attach(QWidget* widget, int id, Dialog* owner);
    QWidget* widget() const { return m_widget.data(); }
    Dialog* owner() const { return m_owner; }
    // The multi-line text control this window is, or null; looked up once,
    // at binding, since the exchange asks at every receive event.
    TextControl* textControl() const { return m_widget ? m_text : nullptr; }

protected:
    HostedControl* hostedControl() const;

private:
    QPointer<QWidget> m_widget;
    TextControl* m_text = nullptr;
    int m_id = 0;
    Dialog* m_owner = nullptr;
    bool m_scrollPending = false;
};

class ComboBox : public Window {
public:
    int AddString(const QString& text);  // returns the new index
    int SetCurSel(int index);            // no notification
    int GetCurSel() const;               // -1 when none
    int GetCount() const;
    void GetLBText(int index, QString& text) const;
    void DeleteString(int index);        // no notification
    // Shown when the mouse rests on the box.
    void SetToolTip(const QString& text);
};

class Edit : public Window {};

class Static : public Window {
public:
    // The picture takes the bitmap's size with its upper left corner kept,
    // and keeps its own copy.
    void SetBitmap(const QPixmap& bitmap);
};

class Button : public Window {
public:
    int GetCheck() const { return int(const_cast<Button*>(this)->SendMessage(BM_GETCHECK)); }
    void SetCheck(int state) { SendMessage(BM_SETCHECK, WPARAM(state)); }
};

} // namespace fw
