#include "editarea.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QTextLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace fw {

namespace {

// Character property of a literal stand-in symbol: one the text itself holds
// (typed, pasted or given), as opposed to one shown in place of a code.
// Literals are rare, so the document rarely has more than one format and
// its layout stays fast for any text.
constexpr int kLiteral = QTextFormat::UserProperty + 1;

// A run of units without a blank longer than this is wrapped anywhere:
// wrapping at word boundaries rescans such a run for every row.
constexpr qsizetype kLongRun = 2000;

// The symbol shown for a unit the document would turn into a break, drop
// or hide; 0 for a unit it keeps and shows as it is.
char16_t StandIn(char16_t u)
{
    if (u < 0x20 && u != u'\t')
        return char16_t(0x2400 + u);   // control pictures
    switch (u) {
    case 0x7F:
        return 0x2421;
    case 0x2029:   // paragraph separator: a break to the document
        return 0x2424;
    case 0xFDD0:   // frame markers of the document
        return 0x2422;
    case 0xFDD1:
        return 0x2423;
    case 0xFFFC:   // object replacement: drawn as nothing
        return 0x2425;
    default:
        return 0;
    }
}

// The unit a stand-in symbol shows, -1 for other units.
int OriginalOf(char16_t c)
{
    if (c >= 0x2400 && c < 0x2420 && c != 0x2409)
        return c - 0x2400;
    switch (c) {
    case 0x2421:
        return 0x7F;
    case 0x2424:
        return 0x2029;
    case 0x2422:
        return 0xFDD0;
    case 0x2423:
        return 0xFDD1;
    case 0x2425:
        return 0xFFFC;
    default:
        return -1;
    }
}

void AppendFragment(QString& out, QStringView t, const QTextCharFormat& f)
{
    if (f.hasProperty(kLiteral)) {
        out += t;
        return;
    }
    for (QChar c : t) {
        const int o = OriginalOf(c.unicode());
        out += o >= 0 ? QChar(char16_t(o)) : c;
    }
}

// Of the document's text: only blanks and paragraph breaks end a run.
bool HasLongRun(QStringView s)
{
    qsizetype run = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        run = (u == u' ' || u == u'\t' || u == u'\n') ? 0 : run + 1;
        if (run > kLongRun)
            return true;
    }
    return false;
}

bool IsEnterKey(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

QTextCharFormat LiteralFormat()
{
    QTextCharFormat f;
    f.setProperty(kLiteral, true);
    return f;
}

} // namespace

EditArea::EditArea(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    updateCodeFont();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_quiet)
            notifyTextChanged();
    });
}

EditArea::~EditArea() = default;

void EditArea::updateCodeFont()
{
    const QFontMetrics fm(font());
    m_picturesAvailable = true;
    for (char32_t c = 0x2400; c <= 0x2421 && m_picturesAvailable; ++c)
        m_picturesAvailable = c == 0x2420 || fm.inFontUcs4(c);
    m_codeFont = font();
    m_codeFont.setPixelSize(std::max(5, (fm.height() - 2) / 2));
}

void EditArea::changeEvent(QEvent* e)
{
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        updateCodeFont();
}

// Without the control pictures in any face, each stand-in is painted over
// as a block with the hex digits of its code, as the log area shows codes.
void EditArea::paintEvent(QPaintEvent* e)
{
    QPlainTextEdit::paintEvent(e);
    if (m_picturesAvailable)
        return;
    QPainter p(viewport());
    const QRect area = e->rect();
    const QPointF offset = contentOffset();
    const QTextCursor cursor = textCursor();
    const int selS = cursor.selectionStart(), selE = cursor.selectionEnd();
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QPalette pal = palette();
    static const char digits[] = "0123456789ABCDEF";
    p.setFont(m_codeFont);
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
        const QRectF geom = blockBoundingGeometry(b).translated(offset);
        if (geom.top() > area.bottom())
            break;
        const QTextLayout* layout = b.layout();
        if (!b.isVisible() || !layout)
            continue;
        // Literal symbols are text: left as they are.
        std::vector<std::pair<int, int>> literals;
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.isValid() && f.charFormat().hasProperty(kLiteral))
                literals.emplace_back(f.position() - b.position(), f.position() - b.position() + f.length());
        }
        const QString text = b.text();
        for (int li = 0; li < layout->lineCount(); ++li) {
            const QTextLine line = layout->lineAt(li);
            const QRectF lr = line.rect().translated(geom.topLeft());
            if (lr.bottom() < area.top())
                continue;
            if (lr.top() > area.bottom())
                break;
            const int end = std::min(int(text.size()), line.textStart() + line.textLength());
            for (int pos = line.textStart(); pos < end; ++pos) {
                const int code = OriginalOf(text[pos].unicode());
                if (code < 0)
                    continue;
                bool literal = false;
                for (const auto& r : literals)
                    literal = literal || (pos >= r.first && pos < r.second);
                if (literal)
                    continue;
                const qreal x1 = line.cursorToX(pos), x2 = line.cursorToX(pos + 1);
                const QRectF cell(geom.left() + std::min(x1, x2), lr.top(), std::abs(x2 - x1), lr.height());
                const bool sel = b.position() + pos >= selS && b.position() + pos < selE;
                const QColor bg = pal.color(group, sel ? QPalette::Highlight : QPalette::Base);
                QColor fg = pal.color(group, sel ? QPalette::HighlightedText : QPalette::Text);
                p.fillRect(cell, bg);
                fg.setAlphaF(0.8f);
                const QRectF box = cell.adjusted(0.5, 1, -0.5, -1);
                p.fillRect(box, fg);
                p.setPen(bg);
                const QRectF top(box.left(), box.top(), box.width(), box.height() / 2);
                const QRectF bottom(box.left(), box.center().y(), box.width(), box.height() / 2);
                p.drawText(top, Qt::AlignCenter, QString(QLatin1Char(digits[(code >> 4) & 0xF])));
                p.drawText(bottom, Qt::AlignCenter, QString(QLatin1Char(digits[code & 0xF])));
            }
        }
    }
}

QString EditArea::display(QStringView s, Breaks breaks, std::vector<int>* literals)
{
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        const bool crlf = u == u'\r' && i + 1 < n && s[i + 1] == u'\n';
        if (crlf || ((u == u'\r' || u == u'\n') && breaks == Breaks::Typed)) {
            out += u'\n';   // the document's paragraph break
            if (crlf)
                ++i;
        } else if (const char16_t symbol = StandIn(u)) {
            out += QChar(symbol);
        } else {
            if (OriginalOf(u) >= 0)
                literals->push_back(int(out.size()));
            out += QChar(u);
        }
    }
    return out;
}

void EditArea::insertDisplay(QTextCursor& c, const QString& d, const std::vector<int>& literals)
{
    const QTextCharFormat plain;
    if (literals.empty()) {
        c.insertText(d, plain);
        return;
    }
    const QTextCharFormat literal = LiteralFormat();
    int done = 0;
    for (size_t k = 0; k < literals.size();) {
        const int from = literals[k];
        size_t e = k + 1;
        while (e < literals.size() && literals[e] == literals[e - 1] + 1)
            ++e;
        const int to = literals[e - 1] + 1;
        if (from > done)
            c.insertText(d.mid(done, from - done), plain);
        c.insertText(d.mid(from, to - from), literal);
        done = to;
        k = e;
    }
    if (done < d.size())
        c.insertText(d.mid(done), plain);
}

void EditArea::insert(QTextCursor& c, QStringView s, Breaks breaks)
{
    std::vector<int> literals;
    const QString d = display(s, breaks, &literals);
    insertDisplay(c, d, literals);
}

QString EditArea::text() const
{
    const QTextDocument* d = document();
    return exactText(0, d->characterCount() - 1);
}

QString EditArea::exactText(int from, int to) const
{
    const QTextDocument* d = document();
    QString out;
    if (to <= from)
        return out;
    out.reserve(to - from);
    for (QTextBlock b = d->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid())
                continue;
            const int fs = f.position(), fe = fs + f.length();
            if (fe <= from)
                continue;
            if (fs >= to)
                break;
            const QString t = f.text();
            const int s = std::max(fs, from), e = std::min(fe, to);
            AppendFragment(out, QStringView(t).mid(s - fs, e - s), f.charFormat());
        }
        const int sep = b.position() + b.length() - 1;
        if (sep >= from && sep < to && b.next().isValid())
            out += u"\r\n";
    }
    return out;
}

QString EditArea::selectedText() const
{
    const QTextCursor c = textCursor();
    return exactText(c.selectionStart(), c.selectionEnd());
}

qsizetype EditArea::textLength() const
{
    // Every break is two units of the text and one of the document.
    const QTextDocument* d = document();
    return qsizetype(d->characterCount() - 1) + (d->blockCount() - 1);
}

int EditArea::documentPosition(qsizetype exactPos) const
{
    const QTextDocument* d = document();
    qsizetype acc = 0;
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
        const int len = b.length() - 1;
        if (exactPos <= acc + len)
            return b.position() + int(exactPos - acc);
        acc += len;
        if (!b.next().isValid() || exactPos < acc + 2)
            return b.position() + len;
        acc += 2;
    }
    return 0;
}

qsizetype EditArea::exactPosition(int documentPos) const
{
    const QTextBlock b = document()->findBlock(documentPos);
    return qsizetype(documentPos) + (b.isValid() ? b.blockNumber() : document()->blockCount() - 1);
}

void EditArea::setText(QStringView s)
{
    m_quiet = true;
    std::vector<int> literals;
    const QString d = display(s, Breaks::Exact, &literals);
    setPlainText(QString());   // clears the undo history and puts the caret at the start
    // Changed only now: not to lay out the old text again first.
    const QTextOption::WrapMode wrap = HasLongRun(d) ? QTextOption::WrapAnywhere
                                                     : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != wrap)
        setWordWrapMode(wrap);
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.beginEditBlock();
    // The emptied document keeps the format its text began with; a literal
    // mark must not pass to the new text.
    c.setBlockCharFormat(QTextCharFormat());
    insertDisplay(c, d, literals);
    c.endEditBlock();
    doc->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(doc));
    m_quiet = false;
    notifyTextChanged();
}

void EditArea::appendText(QStringView s)
{
    if (!s.isEmpty()) {
        m_quiet = true;
        QTextCursor c(document());
        c.movePosition(QTextCursor::End);
        c.beginEditBlock();
        // A lone CR that ended the text and this LF make one CR LF.
        if (s.front() == u'\n' && c.position() > c.block().position()
            && document()->characterAt(c.position() - 1) == QChar(StandIn(u'\r'))
            && !c.charFormat().hasProperty(kLiteral)) {
            c.deletePreviousChar();
            c.insertText(QStringLiteral("\n"), QTextCharFormat());
            s = s.mid(1);
        }
        insert(c, s, Breaks::Exact);
        c.endEditBlock();
        m_quiet = false;
    }
    notifyTextChanged();
}

void EditArea::setSelection(qsizetype start, qsizetype end)
{
    QTextCursor c = textCursor();
    if (start < 0) {
        c.clearSelection();
    } else {
        const qsizetype n = textLength();
        c.setPosition(documentPosition(std::min(start, n)));
        c.setPosition(documentPosition(end < 0 ? n : std::min(end, n)), QTextCursor::KeepAnchor);
    }
    setTextCursor(c);
}

void EditArea::scrollCaretIntoView() { ensureCursorVisible(); }

void EditArea::scrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void EditArea::copySelection()
{
    const QString t = selectedText();
    if (!t.isEmpty())
        QGuiApplication::clipboard()->setText(t);
}

void EditArea::insertTyped(QStringView s)
{
    QTextCursor c = textCursor();
    // Typing without a selection stays one insertion, so that the document
    // merges it with the typing before for undo.
    const bool group = c.hasSelection() || s.size() > 1;
    if (group)
        c.beginEditBlock();
    c.removeSelectedText();
    insert(c, s, Breaks::Typed);
    if (group)
        c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}

bool EditArea::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride && IsEnterKey(static_cast<QKeyEvent*>(e))) {
        e->accept();   // Enter belongs to the area, not to the dialog's default button
        return true;
    }
    return QPlainTextEdit::event(e);
}

void EditArea::keyPressEvent(QKeyEvent* e)
{
    if (IsEnterKey(e)) {
        if (!QPlainTextEdit::isReadOnly())
            insertTyped(u"\n");
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        e->ignore();   // moves the focus, as in a dialog
        return;
    }
    const QString t = e->text();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shortcut = ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier))
                          || (mods & Qt::MetaModifier);
    if (!t.isEmpty() && !shortcut && !QPlainTextEdit::isReadOnly()) {
        bool printable = true;
        for (QChar c : t)
            printable = printable && c.category() != QChar::Other_Control;
        if (printable) {
            // Inserted here so that a typed stand-in symbol is marked literal.
            insertTyped(t);
            e->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void EditArea::inputMethodEvent(QInputMethodEvent* e)
{
    if (!QPlainTextEdit::isReadOnly() && e->preeditString().isEmpty() && e->replacementLength() == 0
        && !e->commitString().isEmpty()) {
        insertTyped(e->commitString());
        e->accept();
        return;
    }
    // Whatever the input method inserts is typed text: a stand-in symbol
    // in it is literal.
    if (!textCursor().hasSelection())
        setCurrentCharFormat(LiteralFormat());
    QPlainTextEdit::inputMethodEvent(e);
}

bool EditArea::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void EditArea::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText())
        return;
    const QString t = source->text();
    if (wordWrapMode() != QTextOption::WrapAnywhere && HasLongRun(t))
        setWordWrapMode(QTextOption::WrapAnywhere);
    insertTyped(t);
}

QMimeData* EditArea::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(selectedText());
    return data;
}

TextControl* CreateEditArea(QWidget* parent)
{
    auto* area = new EditArea(parent);
    MarkTextControl(area, area);
    return area;
}

} // namespace fw
