// The log area's refresh pace: a change after a quiet spell is painted at
// once; a steady stream of text is painted at a pace of its own, yet every
// change of it shows within a bounded time, the last one too when nothing
// follows it; and in the real dialog, following a growing end paints only
// the rows that came into view.
#include "dialogfixture.h"
#include "logarea.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <vector>

using fw::LogArea;

namespace {

// What each paint of the area's viewport began with: when, the text's
// length, whether the last row was in view, and the region painted.
class PaintLog : public QObject {
public:
    struct Paint {
        qint64 ms;
        qint64 length;
        bool endInView;
        QRect bounds;
    };
    PaintLog(LogArea* area, const QElapsedTimer& clock) : m_area(area), m_clock(clock)
    {
        area->viewport()->installEventFilter(this);
    }
    std::vector<Paint> paints;

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            const bool inView = m_area->firstVisibleRow() + m_area->visibleRows() >= m_area->model().rowCount();
            paints.push_back({m_clock.elapsed(), m_area->textLength(), inView,
                              static_cast<QPaintEvent*>(e)->region().boundingRect()});
        }
        return false;
    }

private:
    LogArea* m_area;
    const QElapsedTimer& m_clock;
};

QString Chunk(int n, int size)
{
    QString s;
    while (s.size() < size)
        s += QStringLiteral("[%1] I/sensor: sample %2 ok\r\n").arg(n, 6).arg(s.size());
    return s.left(size);
}

} // namespace

class LogPaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;
    LogArea* m_area = nullptr;
    QElapsedTimer m_clock;

    void arrive(const QString& s)
    {
        m_area->appendText(s);
        m_area->scrollToBottom();
    }
    // Runs what is posted now, no timer that is not yet due.
    static void turn()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        m_dialog = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(m_dialog.get());
        m_area = static_cast<LogArea*>(fw::CreateLogArea(m_dialog.get())->widget());
        layout->addWidget(m_area);
        m_dialog->resize(400, 240);
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_clock.start();
    }
    void cleanup() { m_dialog.reset(); }

    // After a quiet spell a change is painted in the turn of the event loop
    // that follows it, without waiting for a timer: single bytes as an echo
    // brings them, a whole chunk, and the first change after a stream.
    void changeAfterQuietIsPaintedAtOnce_data()
    {
        QTest::addColumn<int>("before");   // chunks of a stream first
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("quietMs");
        QTest::newRow("single byte") << 0 << 1 << 120;
        QTest::newRow("chunk") << 0 << 256 << 120;
        QTest::newRow("byte after a stream") << 30 << 1 << 120;
        QTest::newRow("chunk after a stream") << 30 << 256 << 120;
        // Keystrokes echoed in quick succession are no stream of text.
        QTest::newRow("bytes 20 ms apart") << 0 << 1 << 20;
    }
    void changeAfterQuietIsPaintedAtOnce()
    {
        QFETCH(int, before);
        QFETCH(int, size);
        QFETCH(int, quietMs);
        for (int i = 0; i < 40; ++i)
            arrive(QStringLiteral("page line %1\r\n").arg(i));
        for (int i = 0; i < before; ++i) {
            arrive(Chunk(i, 256));
            QTest::qWait(10);
        }
        // What came before is refreshed and painted first, however late a
        // loaded machine runs it: each quiet spell counts from a refresh.
        QTest::qWait(150);
        PaintLog log(m_area, m_clock);
        for (int round = 0; round < 8; ++round) {
            QTest::qWait(quietMs);
            log.paints.clear();
            arrive(size == 1 ? QStringLiteral("x") : Chunk(round, size));
            const qint64 length = m_area->textLength();
            turn();
            QVERIFY2(!log.paints.empty(), qPrintable(QStringLiteral("round %1: no paint").arg(round)));
            QCOMPARE(log.paints.back().length, length);
            QVERIFY(log.paints.back().endInView);
        }
    }

    // Chunks every 10 ms (a port at full speed in pieces): every chunk is
    // painted within a bounded time of its arrival, the last one without
    // another change to bring it, and what is shown equals a full paint.
    void steadyStreamShowsEveryChange()
    {
        for (int i = 0; i < 40; ++i)
            arrive(QStringLiteral("page line %1\r\n").arg(i));
        QTest::qWait(100);
        PaintLog log(m_area, m_clock);
        struct Arrival {
            qint64 ms;
            qint64 length;
        };
        std::vector<Arrival> arrivals;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, this, [&] {
            if (arrivals.size() == 100) {
                feed.stop();
                return;
            }
            arrive(Chunk(int(arrivals.size()), 256));
            arrivals.push_back({m_clock.elapsed(), m_area->textLength()});
        });
        feed.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!feed.isActive(), 20000);
        const qint64 total = m_area->textLength();
        QTRY_VERIFY(!log.paints.empty() && log.paints.back().length == total && log.paints.back().endInView);

        // A generous bound: the pace is a few tens of milliseconds.
        constexpr qint64 kBoundMs = 1000;
        size_t p = 0;
        for (size_t i = 0; i < arrivals.size(); ++i) {
            while (p < log.paints.size() && !(log.paints[p].length >= arrivals[i].length && log.paints[p].endInView))
                ++p;
            QVERIFY2(p < log.paints.size(), qPrintable(QStringLiteral("chunk %1 never painted").arg(i)));
            QVERIFY2(log.paints[p].ms - arrivals[i].ms <= kBoundMs,
                     qPrintable(QStringLiteral("chunk %1 painted after %2 ms").arg(i).arg(log.paints[p].ms - arrivals[i].ms)));
        }
        QVERIFY(log.paints.size() <= arrivals.size() + 1);

        QTest::qWait(100);
        const QImage fresh = m_area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QWidget* vp = m_area->viewport();
        const QPoint at = vp->mapTo(m_dialog.get(), QPoint(0, 0));
        const QImage screen = m_dialog->screen()
                                  ->grabWindow(m_dialog->winId(), at.x(), at.y(), vp->width(), vp->height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(screen.size(), fresh.size());
        for (int y = 0; y < screen.height(); ++y) {
            QVERIFY2(std::memcmp(screen.constScanLine(y), fresh.constScanLine(y), size_t(screen.bytesPerLine())) == 0,
                     qPrintable(QStringLiteral("the screen differs from a full paint from pixel row %1").arg(y)));
        }
    }

    // In the real dialog, lines arriving at a full receive area move what it
    // shows and paint the new rows only, not its whole view again: nothing
    // the dialog holds over the area makes the toolkit repaint instead.
    void realDialogPaintsOnlyNewRows()
    {
        m_dialog.reset();   // one window: no change of the active one repaints the area
        DialogFixture f;
        f.Start();
        f.OpenPort();
        QApplication::setActiveWindow(f.dlg->hostWidget());
        QTRY_VERIFY(f.Item(IDC_EDIT_RECEIVE)->isActiveWindow());
        CtavoDlg& d = *f.dlg;
        auto* area = qobject_cast<LogArea*>(f.Item(IDC_EDIT_RECEIVE));
        QVERIFY(area);
        QByteArray page;
        for (int i = 0; i < 60; ++i)
            page += "a line of the first page " + QByteArray::number(i) + "\r\n";
        f.pty.Write(page);
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == page.size(); }));
        QTest::qWait(100);
        QVERIFY(area->firstVisibleRow() > 0);

        PaintLog log(area, m_clock);
        for (int i = 0; i < 5; ++i) {
            const QByteArray line = "one more " + QByteArray::number(i) + "\r\n";
            const int before = d.m_nReceiveCount;
            f.pty.Write(line);
            QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == before + line.size(); }));
            QTRY_VERIFY(!log.paints.empty() && log.paints.back().length == area->textLength()
                        && log.paints.back().endInView);
            QTest::qWait(60);
        }
        const int viewHeight = area->viewport()->height();
        for (const PaintLog::Paint& p : log.paints)
            QVERIFY2(p.bounds.height() < viewHeight / 2,
                     qPrintable(QStringLiteral("painted %1 of %2 pixel rows").arg(p.bounds.height()).arg(viewHeight)));
    }
};

QTEST_MAIN(LogPaceTest)
#include "textcontrol_logpace.moc"
