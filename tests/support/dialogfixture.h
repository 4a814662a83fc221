// Test fixture: the real main dialog, offscreen, with its port mapped to
// a pseudo-terminal whose other end the test drives.
#pragma once

#include "ctavodlg.h"
#include "mscomm.h"
#include "portmap.h"
#include "resource.h"
#include "serialcontrol.h"
#include "services.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

// One pseudo-terminal pair. The test keeps the slave end open too, so
// that the master never sees a hang-up between the component's opens.
struct Pty {
    int master = -1;
    int slave = -1;
    QString path;

    Pty()
    {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = QString::fromLocal8Bit(name);
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
            // Raw, so that bytes pass unchanged in both directions.
            struct termios t;
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
    }
    ~Pty() { Close(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // What an unplugged adapter is to its port: the line hangs up and the
    // node goes. The slave end stays open here until the pair is closed,
    // so that the kernel cannot give the number to another test's new pty
    // while the port still looks for its device.
    void HangUp()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    void Close()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
    }

    // Writes everything, letting the event loop run while the pty is full.
    void Write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        QElapsedTimer timer;
        timer.start();
        while (done < bytes.size() && timer.elapsed() < 30000) {
            const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;  // the other end is gone: let the test's check fail
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    // The next `count` bytes the program sends, however long a loaded
    // machine takes, and whatever follows them within `quietMs`: compared
    // with what was meant to go out, both a shortfall and an extra show.
    QByteArray ReadExactly(int count, int quietMs = 300)
    {
        QByteArray out = count > 0 ? Read(count) : QByteArray();
        return out + Read(1, quietMs);
    }

    // What the program has sent so far (waits up to `ms` for `atLeast`
    // bytes; the default is generous, so that only a fault runs it out).
    QByteArray Read(int atLeast = 1, int ms = 15000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                continue;
            }
            if (out.size() >= atLeast || timer.elapsed() > ms)
                break;
            QTest::qWait(5);
        }
        return out;
    }
};

struct Box {
    QString text;
    QString caption;
    fw::UINT type;
};

class DialogFixture {
public:
    DialogFixture()
    {
        InstallResources();
        RegisterSerialControl();
        comm::ResetPortPaths();
        fw::testing::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            boxes.push_back({r.text, r.caption, r.type});
            if (whileBoxOpen)
                whileBoxOpen(r);
            return int(fw::IDOK);
        });
    }
    ~DialogFixture()
    {
        dlg.reset();
        fw::testing::SetMessageBoxHook({});
        comm::ResetPortPaths();
    }

    // Maps COMn to the pty and shows the dialog.
    void Start(int port = 15)
    {
        if (port > 0)
            comm::SetPortPath(port, pty.path);
        dlg = std::make_unique<CtavoDlg>();
        QVERIFY(dlg->Create());
        QVERIFY(QTest::qWaitForWindowExposed(dlg->hostWidget()));
    }

    QWidget* Item(int id) const { return dlg->GetDlgItem(id)->widget(); }
    QString Text(int id) const { return dlg->GetDlgItem(id)->GetWindowText(); }
    bool Checked(int id) const
    {
        return dlg->GetDlgItem(id)->SendMessage(fw::BM_GETCHECK) == fw::BST_CHECKED;
    }
    SerialControl* Serial() const { return dlg->m_ctrlComm.control(); }
    bool PortOpen() const { return dlg->m_ctrlComm.GetPortOpen(); }

    // Clicks the port button and expects the port to be open.
    void OpenPort()
    {
        Click(1003);
        QVERIFY2(PortOpen(), qPrintable(boxes.empty() ? QString() : boxes.back().text));
    }
    void Click(int id) { QTest::mouseClick(Item(id), Qt::LeftButton); }

    // Lets the event loop run until `done` holds or `ms` pass. The default
    // is generous: it ends only a wait that a fault makes endless, never
    // one that a loaded machine makes slow.
    static bool WaitFor(const std::function<bool()>& done, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QTest::qWait(2);
        }
        return true;
    }

    Pty pty;
    std::unique_ptr<CtavoDlg> dlg;
    std::vector<Box> boxes;
    std::function<void(const fw::MessageBoxRequest&)> whileBoxOpen;
};

// Picks item `index` from a list's drop-down with the mouse, as a user
// does: one selection change.
inline void ChooseFromPopup(DialogFixture& f, int id, int index)
{
    auto* c = qobject_cast<QComboBox*>(f.Item(id));
    QVERIFY(c);
    c->showPopup();
    QAbstractItemView* view = c->view();
    QTRY_VERIFY(view->isVisible());
    const QRect r = view->visualRect(c->model()->index(index, 0));
    QVERIFY(r.isValid());
    // An item's rectangle may reach beyond the narrow list: aim inside both.
    const QPoint at(view->viewport()->width() / 2, r.center().y());
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(c->currentIndex(), index);
}
