#include "editarea.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

namespace fw {

namespace {

// Character property of a stand-in symbol: the code unit it stands for.
constexpr int kOriginalUnit = QTextFormat::UserProperty + 1;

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
        return 0x00B6;
    case 0xFDD0:   // frame markers of the document
    case 0xFDD1:
    case 0xFFFC:   // object replacement: drawn as nothing
        return 0xFFFD;
    default:
        return 0;
    }
}

void AppendFragment(QString& out, QStringView t, const QTextCharFormat& f)
{
    const QVariant v = f.property(kOriginalUnit);
    if (!v.isValid()) {
        out += t;
        return;
    }
    // Only the stand-in symbol itself maps back; anything else that came to
    // carry the property is kept as it is.
    const char16_t original = char16_t(v.toInt());
    const char16_t symbol = StandIn(original);
    for (QChar c : t)
        out += (symbol && c.unicode() == symbol) ? QChar(original) : c;
}

bool IsEnterKey(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

} // namespace

EditArea::EditArea(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_quiet)
            notifyTextChanged();
    });
}

EditArea::~EditArea() = default;

void EditArea::insert(QTextCursor& c, QStringView s, Breaks breaks)
{
    const QTextCharFormat plain;
    QString run;
    auto flush = [&] {
        if (!run.isEmpty()) {
            c.insertText(run, plain);
            run.clear();
        }
    };
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        const bool crlf = u == u'\r' && i + 1 < n && s[i + 1] == u'\n';
        if (crlf || ((u == u'\r' || u == u'\n') && breaks == Breaks::Typed)) {
            run += u'\n';   // the document's paragraph break
            if (crlf)
                ++i;
            continue;
        }
        const char16_t symbol = StandIn(u);
        if (!symbol) {
            run += QChar(u);
            continue;
        }
        flush();
        // One insertion for a run of the same unit (a CR that starts a
        // CR LF ends the run).
        qsizetype j = i + 1;
        while (j < n && s[j] == u && !(u == u'\r' && j + 1 < n && s[j + 1] == u'\n'))
            ++j;
        QTextCharFormat f;
        f.setProperty(kOriginalUnit, int(u));
        c.insertText(QString(j - i, QChar(symbol)), f);
        i = j - 1;
    }
    flush();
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
    setPlainText(QString());
    QTextDocument* d = document();
    d->setUndoRedoEnabled(false);
    QTextCursor c(d);
    c.beginEditBlock();
    insert(c, s, Breaks::Exact);
    c.endEditBlock();
    d->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(d));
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
            && c.charFormat().property(kOriginalUnit).toInt() == u'\r') {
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
            // Inserted with a plain format: text typed next to a stand-in
            // symbol must not take over its property.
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
    if (!textCursor().hasSelection())
        setCurrentCharFormat(QTextCharFormat());
    QPlainTextEdit::inputMethodEvent(e);
}

bool EditArea::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void EditArea::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText())
        insertTyped(source->text());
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
    area->setProperty("fw.textcontrol", QVariant::fromValue<void*>(static_cast<TextControl*>(area)));
    return area;
}

} // namespace fw
