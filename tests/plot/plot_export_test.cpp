// The plot window's export through its buttons (the save dialog answered
// by the test): the CSV read back has the time and number of every row
// and exactly the kept values of the shown series, a hidden one left out;
// the PNG read back is the plot as shown. And what the window says: the
// cap reached and the points dropped, bad lines counted, a clear.
#include "plotsession.h"
#include "plotview.h"
#include "plotwindow.h"
#include "pointstore.h"
#include "services.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace plot;

namespace {

QPushButton* Button(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Answers the next save dialog with `path` and notes its title.
struct SaveAnswer {
    explicit SaveAnswer(const QString& path)
    {
        fw::testing::SetFileDialogHook([this, path](const fw::FileDialogRequest& r) {
            titles << r.title;
            return path;
        });
    }
    ~SaveAnswer() { fw::testing::SetFileDialogHook({}); }
    QStringList titles;
};

} // namespace

class PlotExportTest : public QObject {
    Q_OBJECT

private slots:
    void csvReadsBack()
    {
        QTemporaryDir dir;
        PlotWindow w(nullptr);
        // 0.1 and 1e-7 are no exact floats: they must read back as the floats kept.
        w.session()->feedAt("t=0.1 p=1013.25 rpm=1200\n", 1500000);
        w.session()->feedAt("t=-3.5e-7\nrpm=3000 p=999\n", 2250000);
        w.session()->drain();
        w.refresh();
        QCOMPARE(w.legend()->count(), 3);
        w.legend()->item(2)->setCheckState(Qt::Unchecked);  // rpm

        const QString path = dir.filePath(QStringLiteral("curve.csv"));
        SaveAnswer answer(path);
        QTest::mouseClick(Button(&w, QStringLiteral("导出 CSV...")), Qt::LeftButton);
        QCOMPARE(answer.titles, QStringList{QStringLiteral("导出曲线数据为 CSV 文件")});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 5);  // header, three rows, the empty rest after the last LF
        QCOMPARE(lines[0], QByteArray("time,sample,t,p"));
        QCOMPARE(lines[4], QByteArray());
        const qint64 start = w.session()->startMsSinceEpoch();
        const float want[3][2] = {{0.1f, 1013.25f}, {-3.5e-7f, NAN}, {NAN, 999.0f}};
        const qint64 times[3] = {1500000, 2250000, 2250000};
        for (int r = 0; r < 3; ++r) {
            const QList<QByteArray> cells = lines[r + 1].split(',');
            QCOMPARE(cells.size(), 4);
            const QDateTime t = QDateTime::fromString(QString::fromLatin1(cells[0]), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
            QVERIFY2(t.isValid(), cells[0].constData());
            QCOMPARE(t.toMSecsSinceEpoch(), start + times[r] / 1000);
            QCOMPARE(cells[1].toLongLong(), qint64(r));
            for (int k = 0; k < 2; ++k) {
                if (std::isnan(want[r][k])) {
                    QVERIFY(cells[2 + k].isEmpty());
                } else {
                    bool ok = false;
                    QCOMPARE(cells[2 + k].toFloat(&ok), want[r][k]);
                    QVERIFY(ok);
                }
            }
        }
    }

    void pngIsThePlotAsShown()
    {
        QTemporaryDir dir;
        PlotWindow w(nullptr);
        w.resize(700, 450);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.session()->feedAt("1 2\n3 1\n2 5\n", 0);
        w.session()->drain();
        const QString path = dir.filePath(QStringLiteral("curve.png"));
        SaveAnswer answer(path);
        QTest::mouseClick(Button(&w, QStringLiteral("导出 PNG...")), Qt::LeftButton);
        const QImage saved(path);
        QVERIFY(!saved.isNull());
        const QImage shown = w.view()->grab().toImage();
        QCOMPARE(saved.size(), shown.size());
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32));
        QVERIFY(saved.pixelColor(0, 0).isValid());
    }

    void windowSaysWhatWasDroppedAndClears()
    {
        // A cap of a few chunks of 64 rows: the oldest go.
        PlotWindow w(nullptr, 4 * (64 * 8 + 64 * 4 + 8), 64);
        QByteArray lines;
        for (int i = 0; i < 1000; ++i)
            lines += QByteArray::number(i) + "\n";
        lines += "nan\n" + QByteArray(70000, 'x') + "\nno numbers here\n";
        w.session()->feedAt(lines, 0);
        w.session()->drain();
        w.refresh();
        QLabel* counts = nullptr;
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->text().contains(QStringLiteral(" 行，")))
                counts = l;
        QVERIFY(counts);
        const QString text = counts->text();
        QVERIFY2(text.contains(QStringLiteral("最早的 768 个点已丢弃")), qPrintable(text));
        QVERIFY2(text.startsWith(QStringLiteral("232 行，232 个点")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("跳过非有限值 1 个")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("超过 64 KiB 的行 1 行已丢弃")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("无数字的行 2")), qPrintable(text));
        QCOMPARE(w.session()->read([](const PointStore& s, const ParseCounts&) { return s.value(0, 999); }), 999.0f);

        QTest::mouseClick(Button(&w, QStringLiteral("清除(&C)")), Qt::LeftButton);
        w.refresh();
        QCOMPARE(counts->text(), QStringLiteral("0 行，0 个点"));
        QCOMPARE(w.legend()->count(), 0);
        w.session()->feedAt("5\n", 10);
        w.session()->drain();
        w.refresh();
        QCOMPARE(counts->text(), QStringLiteral("1 行，1 个点"));
    }
};

QTEST_MAIN(PlotExportTest)
#include "plot_export_test.moc"
