// Receiving while the port is reconfigured or the device is lost: what the
// board wrote reaches the receive area exactly once, unchanged and in
// order, the capture file holds the same bytes, and nothing goes back to
// the board. The board is a pty whose line starts cooked, as a fresh tty
// does, so that a close that hands the tty back its settings would echo
// and translate.
#include "dialogfixture.h"

#include "capture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <termios.h>
#include <thread>

namespace {

// The settings a new pty starts with (echo, ICRNL, canonical input).
void MakeCooked(int slave)
{
    termios fresh;
    QVERIFY(Pty::FreshLine(&fresh));
    QVERIFY(fresh.c_lflag & ECHO);
    QVERIFY(fresh.c_iflag & ICRNL);
    QCOMPARE(::tcsetattr(slave, TCSANOW, &fresh), 0);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A board on its own thread: writes numbered CR LF lines to the master
// every millisecond and keeps whatever comes back from the port.
class StreamingBoard {
public:
    explicit StreamingBoard(int master) : m_master(master)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~StreamingBoard() { stop(); }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
    }
    QByteArray written() const { return m_written; }  // after stop()
    QByteArray came() const { return m_came; }        // after stop()

private:
    void run()
    {
        int n = 0;
        QByteArray pending;
        while (!m_stop) {
            if (pending.isEmpty())
                pending = QByteArray("line ") + QByteArray::number(n++).rightJustified(5, '0') + "\r\n";
            const ssize_t w = ::write(m_master, pending.constData(), size_t(pending.size()));
            if (w > 0) {
                m_written += pending.left(w);
                pending.remove(0, w);
            }
            drain();
            ::usleep(1000);
        }
        // Whatever an echo or a send would still bring.
        for (int i = 0; i < 100; ++i) {
            drain();
            ::usleep(1000);
        }
    }
    void drain()
    {
        char buf[4096];
        for (;;) {
            const ssize_t r = ::read(m_master, buf, sizeof buf);
            if (r <= 0)
                break;
            m_came.append(buf, r);
        }
    }

    int m_master;
    std::atomic<bool> m_stop{false};
    QByteArray m_written;
    QByteArray m_came;
    std::thread m_thread;
};

} // namespace

class DialogStreamTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        comm::SetCapturePattern({});
        comm::SetCaptureTimestamps(false);
    }
    void cleanup() { init(); }

    // Five baud rate changes while the board streams: nothing echoed, the
    // window shows exactly what was written, CR and LF as they were, and
    // the capture file holds the window's bytes.
    void reconfigurationKeepsEveryByteAndEchoesNone()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("capture.log"));
        comm::SetCapturePattern(file);
        DialogFixture f;
        MakeCooked(f.pty.slave);
        f.Start();
        CtavoDlg& d = *f.dlg;
        f.OpenPort();

        StreamingBoard board(f.pty.master);
        QTest::qWait(100);
        for (const int baud : {3, 8, 2, 9, 5}) {  // 9600, 57600, 4800, 115200, 19200
            ChooseFromPopup(f, IDC_COMBO_BAUD, baud);
            QVERIFY(f.boxes.empty());
            QVERIFY(f.PortOpen());
            QTest::qWait(100);
        }
        board.stop();
        const QByteArray written = board.written();
        QVERIFY(written.size() > 1000);
        // Compared below whatever came: a shortfall shows in the texts.
        DialogFixture::WaitFor([&] { return d.m_nReceiveCount >= written.size(); }, 10000);
        QTest::qWait(50);  // nothing more may come
        QCOMPARE(board.came(), QByteArray());
        QCOMPARE(d.m_nSendCount, 0);

        const QString shown = f.Text(IDC_EDIT_RECEIVE);
        QCOMPARE(shown.size(), written.size());
        QCOMPARE(shown, QString::fromLatin1(written));
        QCOMPARE(d.m_nReceiveCount, written.size());

        f.Click(IDC_BUTTON_OPENPORT);  // closed: the capture file is complete
        QVERIFY(!f.PortOpen());
        QCOMPARE(ReadFile(file), written);
    }

    // Closed by the user: what the board writes meanwhile is neither echoed
    // nor changed, and comes exactly, after what came before, at the next
    // open.
    void closedPortNeitherEchoesNorChanges()
    {
        DialogFixture f;
        MakeCooked(f.pty.slave);
        f.Start();
        CtavoDlg& d = *f.dlg;
        f.OpenPort();
        f.pty.Write("before\r\n");
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 8; }));
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(!f.PortOpen());
        f.pty.Write("while closed\r\n");
        QCOMPARE(f.pty.Read(1, 300), QByteArray());  // no echo
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(f.PortOpen());
        f.pty.Write("after\r\n");
        const QString all = QStringLiteral("before\r\nwhile closed\r\nafter\r\n");
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount >= all.size(); }));
        QTest::qWait(50);
        QCOMPARE(f.Text(IDC_EDIT_RECEIVE), all);
        QCOMPARE(f.pty.Read(1, 100), QByteArray());
    }

    // More is read ahead than a turn of the event loop delivers (16 bytes an
    // Input) when the board is unplugged: all of it still reaches the
    // window and the capture file, then the port shows closed.
    void unplugDeliversWhatWasReadAhead()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("capture.log"));
        comm::SetCapturePattern(file);
        DialogFixture f;
        f.Start();
        CtavoDlg& d = *f.dlg;
        f.OpenPort();
        SerialControl* s = f.Serial();
        s->setInBufferSize(16);

        QByteArray data;
        for (int i = 0; data.size() < 32 * 1024; ++i)
            data += QByteArray("record ") + QByteArray::number(i) + "\r\n";
        // Written and read ahead without the event loop running: nothing is
        // delivered before the loss.
        qsizetype done = 0;
        QElapsedTimer t;
        t.start();
        while (done < data.size() && t.elapsed() < 10000) {
            const ssize_t n = ::write(f.pty.master, data.constData() + done, size_t(data.size() - done));
            if (n > 0)
                done += n;
            else
                ::usleep(1000);
        }
        QCOMPARE(done, data.size());
        while (s->bytesWaiting() < data.size() && t.elapsed() < 10000)
            ::usleep(1000);
        QCOMPARE(s->bytesWaiting(), qint64(data.size()));
        ::close(f.pty.master);  // unplugged
        f.pty.master = -1;

        QVERIFY(DialogFixture::WaitFor([&] { return !f.PortOpen(); }, 20000));
        QCOMPARE(d.m_nReceiveCount, data.size());
        QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QString::fromLatin1(data));
        // A bare pty path never comes back: closed, and not waiting either.
        QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已关闭"));
        QVERIFY(!s->waitingForDevice());
        QVERIFY(DialogFixture::WaitFor([&] { return ReadFile(file).size() >= data.size(); }));
        QCOMPARE(ReadFile(file), data);
    }
};

QTEST_MAIN(DialogStreamTest)
#include "dialog_stream_test.moc"
