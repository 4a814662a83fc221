// Shared text storage and the string on it: every code unit kept across
// chunk boundaries and widths, handles that share one store without ever
// seeing each other's appends, the exchange's epoch, and saving a long
// text as UTF-16LE straight from its storage.
#include "fwstring.h"
#include "services.h"
#include "textstore.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

using fw::SharedText;
using fw::String;
using fw::TextStore;

namespace {

constexpr qint64 kChunk = TextStore::kChunkSize;

QString Units(qint64 n, char16_t first, int spread)
{
    QString s(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        s[i] = QChar(char16_t(first + i % spread));
    return s;
}

// Appends s in the way `how` names: whole, as Latin-1 bytes where it
// fits, or in pieces of 1 to 5000 units.
void Append(SharedText& t, const QString& s, const QString& how, QRandomGenerator& rng)
{
    if (how == QLatin1String("whole")) {
        t.append(s);
    } else if (how == QLatin1String("latin1")) {
        const QByteArray bytes = s.toLatin1();
        t.appendLatin1(bytes.constData(), bytes.size());
    } else {
        for (qint64 i = 0; i < s.size();) {
            const qint64 n = std::min<qint64>(s.size() - i, 1 + rng.bounded(5000));
            t.append(QStringView(s).mid(i, n));
            i += n;
        }
    }
}

} // namespace

class StoreTest : public QObject {
    Q_OBJECT

private slots:
    // Every unit comes back, whatever chunk it fell in and whatever made
    // its chunk wide.
    void unitsKept_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("how");
        const QString all256 = Units(256, 0, 256);
        const QString fill = Units(kChunk - 3, 0x20, 0xE0);
        const QString wide = QStringLiteral("\u20AC\U0001F600\u4E2D");
        QTest::newRow("every Latin-1 unit, bytes") << QStringList{all256, all256} << "latin1";
        QTest::newRow("every Latin-1 unit, pieces") << QStringList{all256 + all256} << "pieces";
        QTest::newRow("wide unit across a chunk boundary") << QStringList{fill, wide + all256} << "whole";
        QTest::newRow("wide after a chunk filled narrow") << QStringList{fill + QStringLiteral("abc"), wide} << "whole";
        QTest::newRow("Latin-1 after a wide chunk")
            << QStringList{wide, Units(2 * kChunk, 0x80, 0x80)} << "pieces";
        QTest::newRow("three chunks in pieces")
            << QStringList{Units(3 * kChunk + 17, 1, 0xFF), wide, Units(kChunk, 0x100, 0x300)} << "pieces";
        QTest::newRow("crlf on the boundary") << QStringList{Units(kChunk - 1, 'a', 26), QStringLiteral("\r\n\r")} << "whole";
    }
    void unitsKept()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, how);
        QRandomGenerator rng(7);
        SharedText t;
        QString expected;
        for (const QString& p : parts) {
            const bool narrow = std::all_of(p.begin(), p.end(), [](QChar c) { return c.unicode() <= 0xFF; });
            Append(t, p, narrow ? how : QStringLiteral("pieces"), rng);
            expected += p;
        }
        QCOMPARE(t.size(), expected.size());
        QCOMPARE(t.toString(), expected);
        QVERIFY(t == QStringView(expected));
        // Windows that straddle chunks, by copy and by piece.
        std::vector<char16_t> buf(size_t(kChunk) + 50);
        for (int k = 0; k < 40; ++k) {
            const qint64 from = rng.bounded(quint32(expected.size()));
            const qint64 max = rng.bounded(quint32(buf.size()));
            const qint64 n = t.copyUnits(from, buf.data(), max);
            QCOMPARE(n, std::min(max, expected.size() - from));
            QCOMPARE(QStringView(buf.data(), n), QStringView(expected).mid(from, n));
            QCOMPARE(t.mid(from, from + max), expected.mid(from, max));
            QCOMPARE(t.at(from), expected[from].unicode());
        }
        QString pieces;
        t.forEachPiece(0, t.size(), [&](const TextStore::Piece& p) {
            QVERIFY(p.size > 0 && p.size <= kChunk);
            if (p.narrow)
                pieces += QLatin1String(reinterpret_cast<const char*>(p.narrow), p.size);
            else
                pieces += QStringView(p.wide, p.size);
        });
        QCOMPARE(pieces, expected);
    }

    // One byte a unit until a chunk gets a wider unit; only that chunk widens.
    void compactWhileLatin1()
    {
        SharedText t;
        t.append(Units(4 * kChunk, 0x20, 0xE0));
        const qint64 narrow = t.store()->memoryUse();
        QVERIFY(narrow >= 4 * kChunk);
        QVERIFY(narrow < 4 * kChunk + 4096);
        t.append(u"\u20AC");
        const qint64 widened = t.store()->memoryUse();
        QVERIFY(widened >= narrow + 2 * kChunk);   // a fifth chunk, wide
        QVERIFY(widened < narrow + 2 * kChunk + 4096);
    }

    // Handles on one store: copies share it and keep their own length; an
    // append at the end goes in place, one behind the end takes a store of
    // its own; nobody's text changes by another's append.
    void handlesShareWithoutSeeingEachOther()
    {
        SharedText a;
        a.append(u"hello");
        SharedText b = a;
        QCOMPARE(b.store(), a.store());
        a.append(u" world");
        QCOMPARE(a.store(), b.store());          // in place
        QCOMPARE(b.toString(), QStringLiteral("hello"));
        QCOMPARE(a.toString(), QStringLiteral("hello world"));
        QVERIFY(a.startsWith(b));
        QVERIFY(!b.startsWith(a));

        b.append(u"!");                          // behind the end: detaches
        QVERIFY(b.store() != a.store());
        QCOMPARE(b.toString(), QStringLiteral("hello!"));
        QCOMPARE(a.toString(), QStringLiteral("hello world"));
        QVERIFY(!a.startsWith(b));

        // The sole holder behind the end takes the store back, dropping
        // what the others appended.
        SharedText x = a;
        x.append(u"?");
        x.clear();
        const TextStore* st = a.store();
        a.append(u"!");
        QCOMPARE(a.store(), st);
        QCOMPARE(a.toString(), QStringLiteral("hello world!"));
    }

    // A long text takes its chunks from big blocks: chunks made wide there,
    // a tail dropped by the sole holder behind the end and the text grown
    // again into the memory given back keep every unit.
    void longTextInBlocks()
    {
        QRandomGenerator rng(11);
        const QString wide = QStringLiteral("\u20AC\U0001F600\u4E2D");
        SharedText a;
        QString expected;
        auto add = [&](SharedText& t, QString& e, const QString& s, const QString& how) {
            Append(t, s, how, rng);
            e += s;
        };
        add(a, expected, Units(40 * kChunk + 123, 0x20, 0xE0), QStringLiteral("latin1"));
        for (int k = 0; k < 6; ++k) {
            add(a, expected, Units(kChunk - 100 - k, 0x80, 0x80), QStringLiteral("latin1"));
            add(a, expected, wide, QStringLiteral("pieces"));  // widens a chunk
        }
        QCOMPARE(a.toString(), expected);

        // Another handle grows the store by chunks, wide and narrow, and
        // lets go; `a`, behind the end and alone, takes the store back.
        const TextStore* st = a.store();
        {
            SharedText x = a;
            QString ignored;
            for (int k = 0; k < 5; ++k) {
                add(x, ignored, Units(kChunk, 0x100 + k, 0x300), QStringLiteral("pieces"));
                add(x, ignored, Units(kChunk + 7, 0x20, 0xE0), QStringLiteral("latin1"));
            }
        }
        for (int k = 0; k < 8; ++k) {
            add(a, expected, Units(kChunk / 2, 0x30, 0x40), QStringLiteral("latin1"));
            add(a, expected, wide, QStringLiteral("whole"));
        }
        add(a, expected, Units(3 * kChunk, 0x20, 0xE0), QStringLiteral("pieces"));
        QCOMPARE(a.store(), st);
        QCOMPARE(a.size(), expected.size());
        QCOMPARE(a.toString(), expected);
        for (int k = 0; k < 200; ++k) {
            const qint64 at = rng.bounded(quint32(expected.size()));
            QCOMPARE(a.at(at), expected[at].unicode());
        }
    }

    // Equal units compare equal whatever the storage: narrow against a
    // chunk made wide by a later unit, across chunks, and other stores.
    void equalityByUnits()
    {
        const QString head = Units(kChunk + 100, 0x41, 0x3F);
        SharedText narrow(head), wideAfter(head);
        wideAfter.append(u"\u4E2D");
        SharedText prefix = wideAfter;
        QVERIFY(!(prefix == narrow));
        QVERIFY(wideAfter.startsWith(narrow));
        SharedText cut;
        cut.append(QStringView(head).left(kChunk + 50));
        QVERIFY(narrow.startsWith(cut));
        QVERIFY(wideAfter.startsWith(cut));
        QVERIFY(!cut.startsWith(narrow));
        SharedText other(QString(head).replace(kChunk + 1, 1, QChar(u'#')));
        QVERIFY(!(other == narrow));
        QVERIFY(!wideAfter.startsWith(other));
        QVERIFY(SharedText() == SharedText(QString()));
    }

    // The dialog's string: epochs change with assignment only, copies are
    // handles on the same store, assignment from text starts a new one.
    void stringEpochsAndStores()
    {
        String s = QStringLiteral("abc");
        const quint64 e0 = s.Epoch();
        const TextStore* st = s.shared().store();
        s += QStringLiteral("\u00E9\u20AC");
        s += QChar(u'\r');
        s.AppendLatin1("\n\xFF", 2);
        QCOMPARE(s.Epoch(), e0);
        QCOMPARE(s.shared().store(), st);
        const QString expected = QStringLiteral("abc\u00E9\u20AC\r\n\u00FF");
        QCOMPARE(s.str(), expected);
        QCOMPARE(s.GetLength(), expected.size());
        QVERIFY(s == expected);

        String copy = s;
        QVERIFY(copy.Epoch() != s.Epoch());
        QCOMPARE(copy.shared().store(), st);
        QVERIFY(copy == s);
        copy += QStringLiteral("more");
        QCOMPARE(s.str(), expected);

        s = QStringLiteral("abc");
        QVERIFY(s.Epoch() != e0);
        QVERIFY(s.shared().store() != st);
        s.Empty();
        QVERIFY(s.IsEmpty());
        QCOMPARE(s.str(), QString());
        s = u"\u4E2D\u6587";
        QCOMPARE(s.GetLength(), 2);
        QCOMPARE(s.str(), QString::fromUtf16(u"\u4E2D\u6587"));
    }

    // Saving writes the exact units as UTF-16LE from a text of several
    // chunks of both widths.
    void saveStreamsEveryUnit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString text = Units(kChunk + 5, 0, 256) + QStringLiteral("\u20AC\r\n") +
                             Units(2 * kChunk, 0x20, 0x60) + QString(QChar(0xD83D)) + QChar(0xDE00);
        String s;
        s += QStringView(text).left(kChunk - 1);
        s += QStringView(text).mid(kChunk - 1);
        const QString path = dir.filePath(QStringLiteral("receive.txt"));
        fw::WriteUtf16File(path, s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.size(), text.size() * 2);
        QByteArray expected;
        for (QChar c : text) {
            expected.append(char(c.unicode() & 0xFF));
            expected.append(char(c.unicode() >> 8));
        }
        QVERIFY(bytes == expected);
    }
};

QTEST_APPLESS_MAIN(StoreTest)
#include "textcontrol_store.moc"
