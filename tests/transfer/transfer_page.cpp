// The page "文件" on its own, with a small host around a real serial
// component open on a pty: what a user meets at the far end of the line
// and in the receive area.
#include "ci.h"
#include "lrzszpeer.h"
#include "modalscript.h"
#include "ptypair.h"

#include "fakelinehost.h"
#include "filepage.h"
#include "portmap.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Drives the file page by its widgets, looked up by object name, while a pseudo-terminal plays the
// device behind the port. The rig maps the port number to the pty's path, and each test opens the
// port itself if it needs it open. Outgoing bytes are seen at the pty's master, either by the test
// or by an lrzsz receiver behind a bridge; what comes back ends in the host's tap during a
// protocol, else in its received bytes. Page and transfer run in the event loop, so results are
// waited for with the QTRY macros.
constexpr int kPort = 15;

// The same seed gives the same bytes, so a failing run can be repeated. bounded(256) yields 0 to
// 255, control bytes included.
QByteArray RandomBytes(qsizetype n, quint32 seed)
{
    QByteArray b(n, '\0');
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// Member order matters: farEnd comes after pty, so its bridge thread is joined while the pty it
// reads still exists. The page holds a pointer to the host and is reset before all other members
// go.
struct PageRig {
    PageRig()
    {
        host.control.setSettings(QStringLiteral("115200,n,8,1"));
        host.control.setInBufferSize(16384);
        // Has to precede setPortOpen(true) in the tests, since the number leads to the pty only
        // once this mapping stands.
        comm::SetPortPath(kPort, pty.path);
        page = std::make_unique<FilePage>(&host, nullptr);
        page->show();
    }
    ~PageRig()
    {
        page.reset();
    }
    // Gives null when no child has both this type and this name. The callers use the result
    // unchecked, so a renamed widget crashes the test instead of failing it.
    template <typename T> T* Find(const char* name) { return page->findChild<T*>(QString::fromLatin1(name)); }
    // The mode is the position in the combo box: 0 is raw, 3 XMODEM-1K, 4 YMODEM. A reordered list
    // makes the tests send by another mode.
    void Choose(const QString& path, int mode)
    {
        Find<QLineEdit>("filePath")->setText(path);
        Find<QComboBox>("fileMode")->setCurrentIndex(mode);
    }
    QString Status() { return Find<QLabel>("fileStatus")->text(); }
    // From here on the bridge's thread reads the pty's master. A test that wants to read there
    // itself must stop the bridge first, or the two would share out the bytes between them.
    std::pair<int, int> FarTerminal() { return farEnd.Open(pty.master); }

    Pty pty;
    FarEnd farEnd;
    FakeLineHost host{kPort};
    std::unique_ptr<FilePage> page;
};

} // namespace

class TestFilePage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString File(const QString& name, const QByteArray& data)
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() ? f.fileName() : QString();
    }

private slots:
    // The receiver's answers go to the transfer, not into the receive area,
    // and the area has the port back afterwards.
    void xmodemThroughThePage()
    {
        const QString rx = LrzszTool(QStringLiteral("rx"));
        if (rx.isEmpty())
            LUMEO_CANNOT_RUN("lrzsz's rx is not installed");
        const QByteArray data = RandomBytes(50000, 4);
        PageRig rig;
        rig.host.control.setPortOpen(true);
        LrzszPeer peer;
        QVERIFY(peer.Start(rx, {QStringLiteral("-b"), QStringLiteral("-c"), QStringLiteral("got.bin")},
                           rig.FarTerminal()));
        rig.Choose(File(QStringLiteral("fw.bin"), data), 3);  // XMODEM-1K
        QTest::mouseClick(rig.Find<QPushButton>("fileStart"), Qt::LeftButton);
        QVERIFY(rig.page->sending());
        QVERIFY(!rig.Find<QPushButton>("fileStart")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.page->sending(), 60000);
        QTRY_VERIFY2(rig.Status().contains(QStringLiteral("发送完成")), qPrintable(rig.Status()));
        QCOMPARE(rig.Find<QProgressBar>("fileProgress")->value(), 1000);
        // 50000 / 1024 is 48.83, shown as 48.8 on both sides once everything has gone.
        QVERIFY(rig.Find<QLabel>("fileFigures")->text().contains(QStringLiteral("48.8 KB / 48.8 KB")));
        // The tap was set once and taken away once, in that order; a second setting or a missing
        // removal would change the list.
        QCOMPARE(rig.host.tapChanges, (QList<bool>{true, false}));
        QVERIFY(rig.host.counted > 0);
        QCOMPARE(rig.host.received, QByteArray());
        QVERIFY(peer.Wait());
        // XMODEM carries no file size, so the last block arrives filled up: 50000 bytes take 49
        // blocks of 1024, which is 50176, and left() cuts off the 176 bytes of fill.
        QVERIFY(peer.Received(QStringLiteral("got.bin")).left(data.size()) == data);
        // The receive area gets the line again.
        rig.farEnd.bridge->Stop();
        QVERIFY(rig.pty.Write("hello"));
        QTRY_COMPARE(rig.host.received, QByteArray("hello"));
    }

    // As it is: every byte at the far end, and what the far end says
    // meanwhile lands in the receive area.
    void rawKeepsTheReceiveArea()
    {
        const QByteArray data = RandomBytes(3 << 20, 8);
        PageRig rig;
        rig.host.control.setPortOpen(true);
        rig.Choose(File(QStringLiteral("raw.bin"), data), 0);
        QTest::mouseClick(rig.Find<QPushButton>("fileStart"), Qt::LeftButton);
        QVERIFY(rig.page->sending());
        QVERIFY(rig.pty.Write("board says hi"));
        const QByteArray got = rig.pty.Receive(data.size(), 60000);
        QVERIFY(got == data);
        QTRY_VERIFY(!rig.page->sending());
        QTRY_COMPARE(rig.host.received, QByteArray("board says hi"));
        QVERIFY(rig.host.tapChanges.isEmpty());
        // The page hears of the end from the event loop, after the sender is idle.
        QTRY_VERIFY2(rig.Status().contains(QStringLiteral("发送完成")), qPrintable(rig.Status()));
    }

    // Cancel during a protocol send: the receiver is told, the tap is gone.
    void cancelButton()
    {
        PageRig rig;
        rig.host.control.setPortOpen(true);
        rig.Choose(File(QStringLiteral("c.bin"), RandomBytes(10000, 1)), 4);  // YMODEM
        QTest::mouseClick(rig.Find<QPushButton>("fileStart"), Qt::LeftButton);
        QVERIFY(rig.page->sending());
        QVERIFY(rig.host.tap);
        QTest::mouseClick(rig.Find<QPushButton>("fileCancel"), Qt::LeftButton);
        QTRY_VERIFY(!rig.host.tap);
        QVERIFY(!rig.page->sending());
        // 0x18 is CAN. Nobody asked for a block, so the cancel is the first thing on the line,
        // with no file data before it.
        QVERIFY(rig.pty.Drain(300).startsWith(QByteArray(2, 0x18)));
        QVERIFY(rig.Status().contains(QStringLiteral("已取消")));
        QVERIFY(rig.Find<QPushButton>("fileStart")->isEnabled());
    }

    // Refused before anything goes: XON/XOFF, a closed port, no file.
    void refusals_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("xonXoff");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("says");
        // Each row has one fault only, so the message can be put down to it: the XON/XOFF rows
        // have an open port and a good file, and the closed port has a good file too.
        QTest::newRow("XON/XOFF, raw") << 0 << true << true << true << QStringLiteral("XON/XOFF");
        QTest::newRow("XON/XOFF, YMODEM") << 4 << true << true << true << QStringLiteral("XON/XOFF");
        QTest::newRow("port closed") << 2 << false << false << true << QStringLiteral("串口未打开");
        QTest::newRow("no such file") << 2 << false << true << false << QStringLiteral("无法打开文件");
    }
    void refusals()
    {
        QFETCH(int, mode);
        QFETCH(bool, xonXoff);
        QFETCH(bool, open);
        QFETCH(bool, file);
        QFETCH(QString, says);
        PageRig rig;
        if (open)
            rig.host.control.setPortOpen(true);
        if (xonXoff)
            rig.host.control.setHandshaking(SerialControl::HandshakeXonXoff);
        rig.Choose(file ? File(QStringLiteral("r.bin"), "abc") : m_dir.filePath(QStringLiteral("none")), mode);
        QString shown;
        // Made before the click, because a modal box may keep the click from returning until
        // something closes it. A QVERIFY that fails in here leaves the lambda only, not the test.
        ModalScript script({[&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            shown = box->text();
            box->accept();
        }});
        QTest::mouseClick(rig.Find<QPushButton>("fileStart"), Qt::LeftButton);
        QTRY_VERIFY(script.Finished());
        QVERIFY2(shown.contains(says), qPrintable(shown));
        QVERIFY(!rig.page->sending());
        QVERIFY(!rig.host.tap);
        if (open)
            QCOMPARE(rig.pty.Drain(200), QByteArray());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestFilePage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_page.moc"
