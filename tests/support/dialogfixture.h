// Test fixture: the real main dialog, offscreen, with its port mapped to
// a pseudo-terminal whose other end the test drives.
#pragma once

#include "choosepopup.h"

#include "ctavodlg.h"
#include "mscomm.h"
#include "portmap.h"
#include "ptypair.h"
#include "resource.h"
#include "serialcontrol.h"
#include "services.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

struct Box {
    QString text;
    QString caption;
    fw::UINT type;
};

class DialogFixture {
public:
    DialogFixture()
    {
        PrepareProgram();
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

    // What the program sets up before its dialog: the resources and the
    // serial component's class. Also for a test's child process, which
    // shows the real boxes and so has no fixture.
    static void PrepareProgram()
    {
        InstallResources();
        RegisterSerialControl();
    }

    // Maps COMn to the pty (none for 0) and makes the dialog, not yet
    // created: for a test that runs it modally, as the program does.
    void Build(int port = 15)
    {
        if (port > 0)
            comm::SetPortPath(port, pty.path);
        dlg = std::make_unique<CtavoDlg>();
    }

    // Maps COMn to the pty and shows the dialog.
    void Start(int port = 15)
    {
        Build(port);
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
        Click(IDC_BUTTON_OPENPORT);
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

// Picks item `index` from the list `id`'s drop-down with the mouse.
inline void ChooseFromPopup(DialogFixture& f, int id, int index) { ChooseFromPopup(f.Item(id), index); }
