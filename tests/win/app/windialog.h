// The real main dialog under Wine, offscreen, as a user meets it: what
// tests/support/dialogfixture.h is on Linux, without the pty of its own
// (a test maps COM ports itself: a pty of the pty host, the demo board).
#pragma once

#include "choosepopup.h"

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

#include <functional>
#include <memory>
#include <vector>

// Runs a helper that checks as it goes, and ends the test function when
// one of its checks failed (a check in a helper ends only the helper).
#define CHECKED(call)                       \
    do {                                    \
        call;                               \
        if (QTest::currentTestFailed())     \
            return;                         \
    } while (false)

struct Box {
    QString text;
    QString caption;
};

class WinDialog {
public:
    // `answerBoxes`: boxes are taken down by a hook and kept in `boxes`;
    // otherwise they show for real (a modal script answers them).
    explicit WinDialog(bool answerBoxes = true)
    {
        InstallResources();
        RegisterSerialControl();
        comm::ResetPortPaths();
        if (answerBoxes) {
            fw::testing::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
                boxes.push_back({r.text, r.caption});
                return int(fw::IDOK);
            });
        }
    }
    ~WinDialog()
    {
        dlg.reset();
        fw::testing::SetMessageBoxHook({});
        comm::ResetPortPaths();
    }

    void Start()
    {
        dlg = std::make_unique<CtavoDlg>();
        QVERIFY(dlg->Create());
        QVERIFY(QTest::qWaitForWindowExposed(dlg->hostWidget()));
    }

    QWidget* Item(int id) const { return dlg->GetDlgItem(id)->widget(); }
    QString Text(int id) const { return dlg->GetDlgItem(id)->GetWindowText(); }
    bool Checked(int id) const { return dlg->GetDlgItem(id)->SendMessage(fw::BM_GETCHECK) == fw::BST_CHECKED; }
    SerialControl* Serial() const { return dlg->m_ctrlComm.control(); }
    bool PortOpen() const { return dlg->m_ctrlComm.GetPortOpen(); }
    QString Received() const { return dlg->m_strReceive.str(); }

    void OpenPort()
    {
        Click(IDC_BUTTON_OPENPORT);
        QVERIFY2(PortOpen(), qPrintable(boxes.empty() ? QString() : boxes.back().text));
    }
    void Click(int id) { QTest::mouseClick(Item(id), Qt::LeftButton); }
    void Menu(fw::UINT id) { dlg->Dispatch(fw::WM_SYSCOMMAND, id); }

    void Type(int id, const QString& text)
    {
        QWidget* w = Item(id);
        w->setFocus();
        QTest::keyClicks(w, text);
    }

    // Lets the event loop run until `done` holds or `ms` pass; generous,
    // so that only a fault runs it out, never a slow machine.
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

    std::unique_ptr<CtavoDlg> dlg;
    std::vector<Box> boxes;
};

// Picks item `index` from the list `id`'s drop-down with the mouse.
inline void ChooseFromPopup(WinDialog& f, int id, int index) { ChooseFromPopup(f.Item(id), index); }

// The processes this one started whose program is `exe`
// (children.cpp: windows.h stays out of the dialog's names).
std::vector<unsigned long> ChildrenNamed(const wchar_t* exe);
// Ends a process at once, as a crash would; true when it has ended.
bool KillProcess(unsigned long pid);
