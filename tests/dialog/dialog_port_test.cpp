// The main window's port handling: composing the settings, probing, opening
// and closing, reconfiguring an open port and the pause that goes with it.
#include "ci.h"
#include "dialogfixture.h"

#include "portprobe.h"
#include "templates.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <atomic>
#include <thread>

namespace {

QImage Bitmap(int id) { return fw::LoadBitmap(id).toImage(); }

QImage ShownPicture(const DialogFixture& f)
{
    return qobject_cast<QLabel*>(f.Item(IDC_PICTURE_PORTSTATE))->pixmap().toImage();
}

// Picks item `index` of a closed list with the keyboard, as a user does:
// every key press that moves the selection is one selection change.
void ChooseByKeys(DialogFixture& f, int id, int index)
{
    auto* c = qobject_cast<QComboBox*>(f.Item(id));
    QVERIFY(c);
    c->setFocus();
    if (index == c->currentIndex())
        return;
    if (index == 0) {
        QTest::keyClick(c, Qt::Key_Home);
    } else if (index == c->count() - 1) {
        QTest::keyClick(c, Qt::Key_End);
    } else {
        while (c->currentIndex() != index) {
            const int before = c->currentIndex();
            QTest::keyClick(c, index > before ? Qt::Key_Down : Qt::Key_Up);
            QVERIFY(c->currentIndex() != before);
        }
    }
    QCOMPARE(c->currentIndex(), index);
}

speed_t LineSpeed(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return speed_t(-1);
    return cfgetospeed(&t);
}

// The rate a tty holds as a number, custom rates included: the kernel's
// second termios layout, which the C library's header does not offer.
struct KernelTermios2 {
    unsigned c_iflag, c_oflag, c_cflag, c_lflag;
    unsigned char c_line;
    unsigned char c_cc[19];
    unsigned c_ispeed, c_ospeed;
};
static_assert(sizeof(KernelTermios2) == 44, "the kernel's termios2 layout");

unsigned LineRate(int fd)
{
    KernelTermios2 t{};
    if (::ioctl(fd, _IOR('T', 0x2A, KernelTermios2), &t) != 0)
        return 0;
    return t.c_ospeed;
}

tcflag_t ControlFlags(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    return t.c_cflag;
}

// Descriptors this process has open.
int OpenDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++n;
    return n;
}

// Whoever holds a device outside the dialog, and how to let it go.
struct Holder {
    std::function<void()> release;
    ~Holder()
    {
        if (release)
            release();
    }
};

enum class Hold {
    FlockOtherDescription,  // this process, another open of the device
    FlockForkedChild,       // another process
    SecondInstance,         // another serial component with the port open
    LiveLockFile,           // a lock file naming a running process
};

// Takes hold of `path` (COMn `port`); false if the holder could not get it.
bool TakeHold(Hold how, const QString& path, int port, Holder& h)
{
    const QByteArray native = QFile::encodeName(path);
    switch (how) {
    case Hold::FlockOtherDescription: {
        const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return false;
        h.release = [fd] { ::close(fd); };
        return true;
    }
    case Hold::FlockForkedChild: {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // Only plain system calls in the child. It holds nothing it
            // inherited (the dialog's own pty), or that port is busy too.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != ready[1] && fd != done[0])
                    ::close(fd);
            }
            const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(1);
            char c;
            while (::read(done[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char ok = 0;
        const bool got = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        h.release = [pid, fd = done[1]] {
            ::close(fd);
            ::waitpid(pid, nullptr, 0);
        };
        return got;
    }
    case Hold::SecondInstance: {
        auto other = std::make_shared<SerialControl>();
        other->setCommPort(short(port));
        other->setSettings(QStringLiteral("9600,n,8,1"));
        try {
            other->setPortOpen(true);
        } catch (const std::exception&) {
            return false;
        }
        h.release = [other]() mutable { other.reset(); };
        return other->portOpen();
    }
    case Hold::LiveLockFile: {
        // A lock file in the temporary directory, naming this (live) process.
        const QString tmp = QDir(QDir::tempPath()).canonicalPath();
        for (const QString& file : comm::LockFileCandidates(path)) {
            if (!file.startsWith(tmp + QLatin1Char('/')))
                continue;
            QFile lock(file);
            if (!lock.open(QIODevice::WriteOnly | QIODevice::Truncate))
                continue;
            lock.write(QByteArray::number(qint64(::getpid())).rightJustified(10) + '\n');
            lock.close();
            h.release = [file] { QFile::remove(file); };
            return true;
        }
        return false;
    }
    }
    return false;
}

} // namespace

class DialogPortTest : public QObject {
    Q_OBJECT

private slots:
    void defaultSelectionsOpen();
    void composedSettings_data();
    void composedSettings();
    void unusablePortIsRefused_data();
    void unusablePortIsRefused();
    void refusedOpenIsReported();
    void openCloseOpen();
    void changeWhileClosedDoesNothing();
    void reconfigureOwnPort_data();
    void reconfigureOwnPort();
    void reconfigureOntoUnusablePort_data();
    void reconfigureOntoUnusablePort();
    void newLineSettingsInForce();
    void everyRateIsInForce_data();
    void everyRateIsInForce();
    void pauseBlocksEverything();
};

void DialogPortTest::defaultSelectionsOpen()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    QCOMPARE(d.m_nPort, 15);
    QCOMPARE(d.m_strSettings, QStringLiteral("19200,n,8,1"));
    SerialControl* s = f.Serial();
    QCOMPARE(s->settings(), QStringLiteral("19200,n,8,1"));
    QCOMPARE(s->commPort(), short(15));
    QCOMPARE(s->inBufferSize(), short(1024));
    QCOMPARE(s->outBufferSize(), short(1024));
    QCOMPARE(s->inputLen(), short(0));
    QCOMPARE(s->inputMode(), 1L);
    QCOMPARE(s->rThreshold(), short(1));
    QCOMPARE(s->devicePath(), f.pty.path);
    QVERIFY(f.PortOpen());
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_OPEN));
    QCOMPARE(LineSpeed(f.pty.slave), speed_t(B19200));
    QVERIFY(f.boxes.empty());
    // While the dialog holds it, nobody else gets the device.
    QVERIFY(!comm::ProbePath(f.pty.path));
}

void DialogPortTest::composedSettings_data()
{
    QTest::addColumn<int>("port");    // index in IDC_COMBO_PORT
    QTest::addColumn<int>("baud");    // index in IDC_COMBO_BAUD
    QTest::addColumn<int>("data");    // index in IDC_COMBO_DATABITS
    QTest::addColumn<int>("stop");    // index in IDC_COMBO_STOPBITS
    QTest::addColumn<int>("parity");  // index in IDC_COMBO_PARITY
    QTest::addColumn<bool>("device"); // a usable device behind the port
    QTest::addColumn<QString>("settings");

    QTest::newRow("defaults") << 14 << 5 << 4 << 0 << 0 << true << "19200,n,8,1";
    QTest::newRow("115200 odd 4 data 2 stop") << 14 << 9 << 0 << 1 << 1 << true << "115200,o,4,2";
    QTest::newRow("9600 even 7 data 2 stop") << 14 << 3 << 3 << 1 << 2 << true << "9600,e,7,2";
    QTest::newRow("first of each list, COM1") << 0 << 0 << 0 << 0 << 0 << true << "1200,n,4,1";
    QTest::newRow("56000 odd 6 data, COM7") << 6 << 7 << 2 << 0 << 1 << true << "56000,o,6,1";
    QTest::newRow("14400 even 5 data, COM10") << 9 << 4 << 1 << 0 << 2 << true << "14400,e,5,1";
    QTest::newRow("no device behind the port") << 2 << 8 << 4 << 1 << 0 << false << "57600,n,8,2";
}

void DialogPortTest::composedSettings()
{
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(int, data);
    QFETCH(int, stop);
    QFETCH(int, parity);
    QFETCH(bool, device);
    QFETCH(QString, settings);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    comm::SetPortPath(port + 1, device ? f.pty.path : tmp.filePath(QStringLiteral("absent")));

    // A first call with other selections: the second must not build on it.
    d.m_comboBaud.SetCurSel(baud == 0 ? 1 : 0);
    d.m_comboParity.SetCurSel(parity == 0 ? 1 : 0);
    d.ConfigurePort();

    d.m_comboPort.SetCurSel(port);
    d.m_comboBaud.SetCurSel(baud);
    d.m_comboDataBits.SetCurSel(data);
    d.m_comboStopBits.SetCurSel(stop);
    d.m_comboParity.SetCurSel(parity);
    for (int call = 0; call < 2; ++call) {
        QCOMPARE(d.ConfigurePort(), device);
        QCOMPARE(d.m_nPort, port + 1);
        QCOMPARE(d.m_strSettings, settings);
        // Written to the component whatever the probe says.
        QCOMPARE(f.Serial()->settings(), settings);
        QCOMPARE(f.Serial()->commPort(), short(port + 1));
        QCOMPARE(f.Serial()->rThreshold(), short(1));
        QCOMPARE(f.Serial()->inputMode(), 1L);
    }
    // Only a probe: nothing is opened, nothing is said.
    QVERIFY(!f.PortOpen());
    QVERIFY(f.boxes.empty());
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("打开串口"));
}

void DialogPortTest::unusablePortIsRefused_data()
{
    QTest::addColumn<int>("kind");  // -1 absent, -2 not a terminal, else a Hold
    QTest::newRow("absent device") << -1;
    QTest::newRow("regular file") << -2;
    QTest::newRow("flock by another open of the device") << int(Hold::FlockOtherDescription);
    QTest::newRow("flock by another process") << int(Hold::FlockForkedChild);
    QTest::newRow("second instance holds it") << int(Hold::SecondInstance);
    QTest::newRow("live lock file") << int(Hold::LiveLockFile);
}

void DialogPortTest::unusablePortIsRefused()
{
    QFETCH(int, kind);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    Holder holder;
    if (kind == -1) {
        comm::SetPortPath(15, tmp.filePath(QStringLiteral("absent")));
    } else if (kind == -2) {
        QFile plain(tmp.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        comm::SetPortPath(15, plain.fileName());
    } else {
        QVERIFY(TakeHold(Hold(kind), f.pty.path, 15, holder));
    }

    f.Click(IDC_BUTTON_OPENPORT);
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].text, QStringLiteral("此串口无效"));
    QCOMPARE(f.boxes[0].caption, QStringLiteral("提示"));
    QCOMPARE(f.boxes[0].type, fw::UINT(fw::MB_OK));
    QVERIFY(!f.PortOpen());
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("打开串口"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_CLOSED));
    // The members were composed all the same.
    QCOMPARE(d.m_nPort, 15);
    QCOMPARE(d.m_strSettings, QStringLiteral("19200,n,8,1"));

    // Once the device is there and free, the same button opens it.
    if (holder.release) {
        holder.release();
        holder.release = nullptr;
    }
    comm::SetPortPath(15, f.pty.path);
    f.boxes.clear();
    f.OpenPort();
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_OPEN));
    QVERIFY(f.boxes.empty());
}

void DialogPortTest::refusedOpenIsReported()
{
    // The multiplexer device is a terminal that is not a pty slave, so the
    // component treats it as a UART, which has no 4-bit characters: the probe
    // passes and the open is refused.
    const QString uartLike = QStringLiteral("/dev/ptmx");
    if (!comm::ProbePath(uartLike))
        LUMEO_CANNOT_RUN("no terminal device here that passes the probe but refuses 4 data bits");

    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    ChooseByKeys(f, IDC_COMBO_DATABITS, 0);  // 4 data bits; closed, so nothing happens yet
    QVERIFY(f.boxes.empty());

    // From the button.
    comm::SetPortPath(15, uartLike);
    f.Click(IDC_BUTTON_OPENPORT);
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].type & fw::MB_ICONMASK, fw::UINT(fw::MB_ICONERROR));
    QVERIFY(f.boxes[0].text.contains(QStringLiteral("19200,n,4,1")));
    QVERIFY(!f.PortOpen());
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("打开串口"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_CLOSED));

    // From a reconfiguration: the pty takes 4 data bits, the other port not.
    comm::SetPortPath(15, f.pty.path);
    comm::SetPortPath(14, uartLike);
    f.boxes.clear();
    f.OpenPort();
    QCOMPARE(f.Serial()->settings(), QStringLiteral("19200,n,4,1"));
    ChooseByKeys(f, IDC_COMBO_PORT, 13);
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].type & fw::MB_ICONMASK, fw::UINT(fw::MB_ICONERROR));
    QCOMPARE(d.m_nPort, 14);
    QVERIFY(!f.PortOpen());
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_OPEN));
    // The own device was given back before the other one was tried.
    QVERIFY(comm::ProbePath(f.pty.path));
}

void DialogPortTest::openCloseOpen()
{
    DialogFixture f;
    f.Start();
    struct Step {
        bool open;
        const char16_t* caption;
        int picture;
    };
    const Step steps[] = {
        {true, u"串口已打开", IDB_PORT_OPEN},
        {false, u"串口已关闭", IDB_PORT_CLOSED},
        {true, u"串口已打开", IDB_PORT_OPEN},
        {false, u"串口已关闭", IDB_PORT_CLOSED},
    };
    for (const Step& s : steps) {
        f.Click(IDC_BUTTON_OPENPORT);
        QCOMPARE(f.PortOpen(), s.open);
        QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QString::fromUtf16(s.caption));
        QCOMPARE(ShownPicture(f), Bitmap(s.picture));
        // Closing gives the device back at once.
        QCOMPARE(comm::ProbePath(f.pty.path), !s.open);
    }
    QVERIFY(f.boxes.empty());

    // Many rounds, refusals and reconfigurations among them, keep no
    // descriptor behind.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    comm::SetPortPath(14, tmp.filePath(QStringLiteral("absent")));
    const int before = OpenDescriptors();
    for (int round = 0; round < 20; ++round) {
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(f.PortOpen());
        if (round % 5 == 0)
            f.dlg->OnCbnSelchangeSettings();
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(!f.PortOpen());
    }
    f.dlg->m_comboPort.SetCurSel(13);
    f.Click(IDC_BUTTON_OPENPORT);
    QVERIFY(!f.PortOpen());
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(OpenDescriptors(), before);
}

void DialogPortTest::changeWhileClosedDoesNothing()
{
    Pty other;
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    comm::SetPortPath(14, other.path);
    const QString before = f.Serial()->settings();
    const short portBefore = f.Serial()->commPort();

    ChooseByKeys(f, IDC_COMBO_BAUD, 6);   // 38400
    ChooseByKeys(f, IDC_COMBO_DATABITS, 3);   // 7 data bits
    ChooseByKeys(f, IDC_COMBO_STOPBITS, 1);   // 2 stop bits
    ChooseByKeys(f, IDC_COMBO_PARITY, 2);   // even
    ChooseByKeys(f, IDC_COMBO_PORT, 13);  // COM14
    ChooseFromPopup(f, IDC_COMBO_BAUD, 9);  // 115200, the other way a user picks
    QVERIFY(f.boxes.empty());
    QCOMPARE(d.m_nPort, 0);
    QVERIFY(d.m_strSettings.isEmpty());
    QCOMPARE(f.Serial()->settings(), before);
    QCOMPARE(f.Serial()->commPort(), portBefore);
    QVERIFY(!f.PortOpen());
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("打开串口"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_CLOSED));

    // The choices count at the next open.
    f.OpenPort();
    QCOMPARE(d.m_nPort, 14);
    QCOMPARE(d.m_strSettings, QStringLiteral("115200,e,7,2"));
    QCOMPARE(f.Serial()->devicePath(), other.path);
}

void DialogPortTest::reconfigureOwnPort_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("otherDevice");
    QTest::newRow("baud") << int(IDC_COMBO_BAUD) << 6 << false << "38400,n,8,1" << false;
    QTest::newRow("baud from the drop-down") << int(IDC_COMBO_BAUD) << 0 << true << "1200,n,8,1" << false;
    QTest::newRow("data bits") << int(IDC_COMBO_DATABITS) << 3 << false << "19200,n,7,1" << false;
    QTest::newRow("stop bits") << int(IDC_COMBO_STOPBITS) << 1 << false << "19200,n,8,2" << false;
    QTest::newRow("parity") << int(IDC_COMBO_PARITY) << 1 << false << "19200,o,8,1" << false;
    QTest::newRow("parity from the drop-down") << int(IDC_COMBO_PARITY) << 2 << true << "19200,e,8,1" << false;
    QTest::newRow("port") << int(IDC_COMBO_PORT) << 13 << false << "19200,n,8,1" << true;
}

void DialogPortTest::reconfigureOwnPort()
{
    QFETCH(int, id);
    QFETCH(int, index);
    QFETCH(bool, popup);
    QFETCH(QString, settings);
    QFETCH(bool, otherDevice);

    Pty other;
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    comm::SetPortPath(14, other.path);
    f.OpenPort();

    QElapsedTimer took;
    took.start();
    if (popup)
        ChooseFromPopup(f, id, index);
    else
        ChooseByKeys(f, id, index);
    const qint64 ms = took.elapsed();

    QVERIFY2(f.boxes.empty(), qPrintable(f.boxes.empty() ? QString() : f.boxes[0].text));
    QVERIFY(f.PortOpen());
    QCOMPARE(d.m_strSettings, settings);
    QCOMPARE(f.Serial()->settings(), settings);
    QCOMPARE(d.m_nPort, otherDevice ? 14 : 15);
    QCOMPARE(f.Serial()->devicePath(), otherDevice ? other.path : f.pty.path);
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_OPEN));
    QVERIFY2(ms >= 290, qPrintable(QStringLiteral("took %1 ms").arg(ms)));
    if (otherDevice)
        QVERIFY(comm::ProbePath(f.pty.path));  // the old device is free again
}

void DialogPortTest::reconfigureOntoUnusablePort_data()
{
    QTest::addColumn<int>("kind");  // -1 absent, else a Hold
    QTest::newRow("absent device") << -1;
    QTest::newRow("flock by another open of the device") << int(Hold::FlockOtherDescription);
    QTest::newRow("flock by another process") << int(Hold::FlockForkedChild);
    QTest::newRow("second instance holds it") << int(Hold::SecondInstance);
}

void DialogPortTest::reconfigureOntoUnusablePort()
{
    QFETCH(int, kind);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    Pty other;
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    Holder holder;
    if (kind == -1) {
        comm::SetPortPath(14, tmp.filePath(QStringLiteral("absent")));
    } else {
        comm::SetPortPath(14, other.path);
        QVERIFY(TakeHold(Hold(kind), other.path, 14, holder));
    }
    f.OpenPort();

    // The message comes first; the caption and the picture change after it.
    QString captionAtBox;
    QImage pictureAtBox;
    f.whileBoxOpen = [&](const fw::MessageBoxRequest&) {
        captionAtBox = f.Text(IDC_BUTTON_OPENPORT);
        pictureAtBox = ShownPicture(f);
    };
    ChooseByKeys(f, IDC_COMBO_PORT, 13);
    QCOMPARE(captionAtBox, QStringLiteral("串口已打开"));
    QCOMPARE(pictureAtBox, Bitmap(IDB_PORT_OPEN));
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].text, QStringLiteral("此串口不能用"));
    QCOMPARE(f.boxes[0].caption, QStringLiteral("关串口"));
    QCOMPARE(f.boxes[0].type, fw::UINT(fw::MB_OK));
    QVERIFY(!f.PortOpen());
    QCOMPARE(d.m_nPort, 14);
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已关闭"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_CLOSED));
    // The port that was open has been given back.
    QVERIFY(comm::ProbePath(f.pty.path));

    // Going back to the working port while closed changes nothing; the
    // button then opens it.
    f.boxes.clear();
    ChooseByKeys(f, IDC_COMBO_PORT, 14);
    QVERIFY(!f.PortOpen());
    QVERIFY(f.boxes.empty());
    f.OpenPort();
    QCOMPARE(d.m_nPort, 15);
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
    QCOMPARE(ShownPicture(f), Bitmap(IDB_PORT_OPEN));
}

void DialogPortTest::newLineSettingsInForce()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    QCOMPARE(LineSpeed(f.pty.slave), speed_t(B19200));
    QVERIFY(!(ControlFlags(f.pty.slave) & CSTOPB));

    ChooseByKeys(f, IDC_COMBO_BAUD, 9);  // 115200
    ChooseByKeys(f, IDC_COMBO_STOPBITS, 1);  // 2 stop bits
    ChooseByKeys(f, IDC_COMBO_DATABITS, 3);  // 7 data bits
    ChooseByKeys(f, IDC_COMBO_PARITY, 2);  // even
    QVERIFY(f.boxes.empty());
    QVERIFY(f.PortOpen());
    QCOMPARE(d.m_strSettings, QStringLiteral("115200,e,7,2"));
    QCOMPARE(f.Serial()->settings(), QStringLiteral("115200,e,7,2"));

    // A pty keeps the rate and the stop bits; it has no physical line and
    // stays at 8 data bits without parity.
    QCOMPARE(LineSpeed(f.pty.slave), speed_t(B115200));
    const tcflag_t c = ControlFlags(f.pty.slave);
    QVERIFY(c & CSTOPB);
    QCOMPARE(c & CSIZE, tcflag_t(CS8));
    QVERIFY(!(c & PARENB));

    // Bytes still flow both ways.
    f.pty.Write(QByteArray("after\x01\xfe", 7));
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 7; }));
    QCOMPARE(d.m_strReceive.str(), QString::fromLatin1("after\x01\xfe", 7));
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("back"));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.Read(4), QByteArray("back"));

    // And once more, down to the slowest rate with one stop bit.
    ChooseByKeys(f, IDC_COMBO_BAUD, 0);
    ChooseByKeys(f, IDC_COMBO_STOPBITS, 0);
    QCOMPARE(LineSpeed(f.pty.slave), speed_t(B1200));
    QVERIFY(!(ControlFlags(f.pty.slave) & CSTOPB));
    f.pty.Write("more");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 11; }));
    QVERIFY(d.m_strReceive.str().endsWith(QStringLiteral("more")));
}

void DialogPortTest::everyRateIsInForce_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<unsigned>("rate");
    const unsigned rates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    for (int i = 0; i < 10; ++i)
        QTest::addRow("%u", rates[i]) << i << rates[i];
}

void DialogPortTest::everyRateIsInForce()
{
    QFETCH(int, index);
    QFETCH(unsigned, rate);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    if (index == 5) {
        // The default: in force from the open.
        f.OpenPort();
    } else {
        // Chosen while open, in one selection change.
        f.OpenPort();
        ChooseFromPopup(f, IDC_COMBO_BAUD, index);
    }
    QVERIFY2(f.boxes.empty(), qPrintable(f.boxes.empty() ? QString() : f.boxes[0].text));
    QVERIFY(f.PortOpen());
    QCOMPARE(d.m_strSettings, QStringLiteral("%1,n,8,1").arg(rate));
    QCOMPARE(LineRate(f.pty.slave), rate);
    f.pty.Write("r");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 1; }));

    // Opened afresh with that rate chosen while closed.
    f.Click(IDC_BUTTON_OPENPORT);
    QVERIFY(!f.PortOpen());
    ChooseByKeys(f, IDC_COMBO_BAUD, index == 0 ? 9 : 0);
    ChooseFromPopup(f, IDC_COMBO_BAUD, index);
    f.OpenPort();
    QCOMPARE(LineRate(f.pty.slave), rate);
    QVERIFY(f.boxes.empty());
}

void DialogPortTest::pauseBlocksEverything()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("t"));
    f.OpenPort();
    // Timed sending every 50 ms.
    f.Click(IDC_CHECK_TIMEDSEND);
    auto* period = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    period->setFocus();
    period->selectAll();
    QTest::keyClicks(period, QStringLiteral("50"));
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 50);
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nSendCount >= 2; }));
    f.pty.Read(1, 50);

    // During the pause: a tick falls due, the peer sends, a timer of the
    // test falls due. None of them may run before the handler returns.
    const int sentBefore = d.m_nSendCount;
    QString captionSeen;
    qint64 timerRanAt = -1;
    QElapsedTimer clock;
    QTimer::singleShot(20, [&] {
        timerRanAt = clock.elapsed();
        captionSeen = f.Text(IDC_BUTTON_OPENPORT);
    });
    std::atomic<bool> peerWrote{false};
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const char bytes[] = "peer";
        peerWrote = ::write(f.pty.master, bytes, 4) == 4;
    });
    clock.start();
    ChooseByKeys(f, IDC_COMBO_BAUD, 6);
    const qint64 took = clock.elapsed();
    peer.join();

    QVERIFY2(took >= 290, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    QVERIFY2(took < 5000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    QVERIFY(peerWrote);
    QCOMPARE(d.m_nSendCount, sentBefore);
    QCOMPARE(d.m_strReceive.str(), QString());
    QCOMPARE(timerRanAt, qint64(-1));
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));

    // Afterwards all of them run.
    QVERIFY(DialogFixture::WaitFor([&] { return timerRanAt >= 0; }));
    QVERIFY(timerRanAt >= 290);
    QCOMPARE(captionSeen, QStringLiteral("串口已打开"));
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_strReceive.str() == QStringLiteral("peer"); }));
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nSendCount > sentBefore; }));
    QVERIFY(f.pty.Read(1).startsWith('t'));
    QVERIFY(f.boxes.empty());
    f.Click(IDC_CHECK_TIMEDSEND);
}

QTEST_MAIN(DialogPortTest)
#include "dialog_port_test.moc"
