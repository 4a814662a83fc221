// The editable send area: a plain-text edit that gives back exactly the code
// units it was given. CR LF shows as a line break; a lone CR, a lone LF and
// other codes the document cannot hold as they are show as stand-in symbols
// (control pictures); a stand-in symbol that the text itself holds is
// marked as literal.
#pragma once

#include "textcontrol.h"

#include <QPlainTextEdit>
#include <vector>

namespace fw {

class EditArea : public QPlainTextEdit, public TextControl {
    Q_OBJECT
public:
    explicit EditArea(QWidget* parent = nullptr);
    ~EditArea() override;

    // TextControl
    QWidget* widget() override { return this; }
    QString text() const override;
    qsizetype textLength() const override;
    void setText(QStringView s) override;
    void appendText(QStringView s) override;
    void setSelection(qsizetype start, qsizetype end) override;
    void scrollCaretIntoView() override;
    void scrollToBottom() override;
    void copySelection() override;
    bool isReadOnly() const override { return QPlainTextEdit::isReadOnly(); }

    // The exact text of the document positions [from, to), and positions
    // mapped both ways (a position inside a CR LF maps to the break).
    QString exactText(int from, int to) const;
    QString selectedText() const;
    int documentPosition(qsizetype exactPos) const;
    qsizetype exactPosition(int documentPos) const;

protected:
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Exact: CR LF is a break, every other unit is kept (given text).
    // Typed: CR LF, a lone CR and a lone LF each become a break, as the
    // Enter key makes them (typed and pasted text).
    enum class Breaks { Exact, Typed };
    // The document's text for s; positions of literal stand-in symbols in it
    // go to literals.
    static QString display(QStringView s, Breaks breaks, std::vector<int>* literals);
    static void insertDisplay(QTextCursor& c, const QString& d, const std::vector<int>& literals);
    static void insert(QTextCursor& c, QStringView s, Breaks breaks);
    void insertTyped(QStringView s);

    void updateCodeFont();

    bool m_quiet = false;   // set while setText/appendText change the text
    bool m_picturesAvailable = true;   // some face has the control pictures
    QFont m_codeFont;                  // hex digits of stand-ins otherwise
};

// The editable multi-line area (Enter inserts CR LF).
TextControl* CreateEditArea(QWidget* parent);

} // namespace fw
