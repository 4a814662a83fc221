// Both text controls give back exactly the code units they were given,
// whether set whole or appended in pieces.
#include "editarea.h"
#include "textcontrol.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>
#include <memory>

using fw::TextControl;

namespace {

// Returns 32 units: 0x01 to 0x1F, then 0x7F. NUL is left out because it has its own row. LF comes
// before CR here with two codes between them, so no CR LF pair arises.
QString AllControls()
{
    QString s;
    for (char16_t c = 1; c < 0x20; ++c)
        s += QChar(c);
    s += QChar(0x7F);
    return s;
}

// The counter is 16 bits wide so that it can pass 0xFF and end the loop; an 8-bit one would wrap
// to 0. The range includes U+00A0, which QTextDocument::toPlainText turns into a plain space.
QString Latin1High()
{
    QString s;
    for (char16_t c = 0x80; c <= 0xFF; ++c)
        s += QChar(c);
    return s;
}

} // namespace

// Qt Test calls init and cleanup around each data row, so a row gets a new host widget and a
// control with no earlier text. The host is the control's parent and deletes it.
class ExactText : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_host;

    // The pointer is not owned by the caller and is dead after cleanup. A kind other than "edit"
    // gives the log area, so a misspelt kind would go unnoticed here.
    TextControl* make(const QString& kind)
    {
        return kind == QLatin1String("edit") ? fw::CreateEditArea(m_host.get())
                                             : fw::CreateLogArea(m_host.get());
    }

private slots:
    void init() { m_host = std::make_unique<QWidget>(); m_host->resize(300, 200); }
    void cleanup() { m_host.reset(); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // The separator and marker rows matter because QTextDocument::toPlainText turns U+2028,
        // U+2029, U+FDD0 and U+FDD1 into line feeds; a control that read its text back that way
        // would fail them.
        const struct {
            const char* name;
            QString text;
        } cases[] = {
            {"crlf inside", QStringLiteral("AB\r\nC")},
            {"lone cr", QStringLiteral("\r")},
            {"lone lf", QStringLiteral("\n")},
            {"crlf then cr", QStringLiteral("\r\n\r")},
            {"lf then cr", QStringLiteral("\n\r")},
            {"cr cr lf lf", QStringLiteral("\r\r\n\n")},
            {"breaks between text", QStringLiteral("a\rb\nc\r\nd\n\re")},
            {"control codes", AllControls()},
            {"nul", QString(QChar(0)) + QStringLiteral("x") + QChar(0)},
            {"latin-1 high half", Latin1High()},
            {"tabs", QStringLiteral("\ta\t\tb\t")},
            {"wide units", QStringLiteral("\u20AC\u4E2D\u00E9")},
            {"literal control picture", QStringLiteral("\u240D\r\u240D\u240A\n\u240A")},
            {"separators", QStringLiteral("a\u2029b\u2028c")},
            {"document markers", QStringLiteral("\uFDD0x\uFDD1\uFFFC")},
            {"surrogate pair", QStringLiteral("a\U0001F600b")},
            {"empty", QString()},
        };
        // Crosses 17 texts with two kinds into 34 rows, named like "log: lone cr".
        for (const char* kind : {"edit", "log"})
            for (const auto& c : cases)
                QTest::addRow("%s: %s", kind, c.name) << QString::fromLatin1(kind) << c.text;
    }

    void roundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        TextControl* tc = make(kind);
        tc->setText(text);
        QCOMPARE(tc->text(), text);
        // The length counts UTF-16 units, so the surrogate pair row "a", pair, "b" has length 4.
        QCOMPARE(tc->textLength(), text.size());
        // Again over texts that were there before, one of them starting
        // with a literal control picture.
        for (const QString& before : {QStringLiteral("old\r\ntext\r"), QStringLiteral("\u2401\u240Dx")}) {
            tc->setText(before);
            QCOMPARE(tc->text(), before);
            tc->setText(text);
            QCOMPARE(tc->text(), text);
        }
    }

    // Every split of a text into two appends gives the same text, in
    // particular a CR LF split between two appends.
    void appendSplits_data() { roundTrip_data(); }
    void appendSplits()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        TextControl* tc = make(kind);
        // The cut runs from 0 to the full size inclusive, so an empty first or second append is
        // covered too. For CR LF CR, cut 1 appends CR and then LF CR.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            // The seed ends in CR, so a text that starts with LF also meets a CR already in the
            // control. Its two units are the 2 added to the expected length.
            tc->setText(QStringLiteral("x\r"));
            tc->appendText(QStringView(text).left(cut));
            tc->appendText(QStringView(text).mid(cut));
            QCOMPARE(tc->text(), QStringLiteral("x\r") + text);
            QCOMPARE(tc->textLength(), text.size() + 2);
        }
    }

    // The control copies what it is given: the caller's string stays
    // unshared and can grow in place.
    void keepsNoReference_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("edit") << QStringLiteral("edit");
        QTest::newRow("log") << QStringLiteral("log");
    }
    void keepsNoReference()
    {
        QFETCH(QString, kind);
        TextControl* tc = make(kind);
        QString s;
        // The spare room lets the later append of four units fit without a new allocation, so a
        // moved buffer could only come from sharing.
        s.reserve(1000);
        s += QStringLiteral("abc\r\n");
        tc->setText(s);
        tc->appendText(s);
        // QString copies share their buffer, so a control that merely kept a copy of the string
        // would make this false.
        QVERIFY(s.isDetached());
        const QChar* before = s.constData();
        s += QStringLiteral("more");
        QCOMPARE(s.constData(), before);
        QCOMPARE(tc->text(), QStringLiteral("abc\r\nabc\r\n"));
    }

    void changeCallbackOncePerCall_data() { keepsNoReference_data(); }
    void changeCallbackOncePerCall()
    {
        QFETCH(QString, kind);
        TextControl* tc = make(kind);
        int calls = 0;
        tc->setChangeCallback([&] { ++calls; });
        tc->setText(QStringLiteral("a\r\nb\x01\rc"));
        QCOMPARE(calls, 1);
        tc->appendText(QStringLiteral("\n\r\nline\r"));
        QCOMPARE(calls, 2);
        // Setting an empty text counts as a change as well. It also leaves the control empty,
        // which is why the last check below expects just "xyz".
        tc->setText(QString());
        QCOMPARE(calls, 3);
        // The callback runs with the new text already in place.
        QString seen;
        tc->setChangeCallback([&] { seen = tc->text(); });
        tc->appendText(QStringLiteral("xyz"));
        QCOMPARE(seen, QStringLiteral("xyz"));
    }

    void widgetCarriesTheControl_data() { keepsNoReference_data(); }
    void widgetCarriesTheControl()
    {
        QFETCH(QString, kind);
        TextControl* tc = make(kind);
        QWidget* w = tc->widget();
        QCOMPARE(w->parentWidget(), m_host.get());
        // The property holds a void pointer, so it must have been stored from a TextControl
        // pointer for this cast to be valid. A widget pointer to the same object may have a
        // different address.
        QCOMPARE(static_cast<TextControl*>(w->property("fw.textcontrol").value<void*>()), tc);
        QCOMPARE(tc->isReadOnly(), kind == QLatin1String("log"));
    }
};

QTEST_MAIN(ExactText)
#include "textcontrol_exact.moc"
