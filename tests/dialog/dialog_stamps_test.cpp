// The receive area's time of arrival and event marks in the real dialog:
// marks where the port opens, closes, is lost and comes back and where the
// display switches, none of them in the text, the member, the plain copy
// or what assistive tools read; the stamped copy and save against a fake
// clock; the page "显示" in step with the system menu both ways.
#include "dialogfixture.h"
#include "linkedport.h"

#include "arrivals.h"
#include "logarea.h"
#include "services.h"
#include "textcontrol.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr qint64 kBase = 1790000000000;

QString Stamp(qint64 ms) { return QLatin1Char('[') + fw::ArrivalDateTime(kBase + ms) + QLatin1String("] "); }

fw::LogArea* Area(DialogFixture& f) { return qobject_cast<fw::LogArea*>(f.Item(IDC_EDIT_RECEIVE)); }

QStringList Labels(fw::LogArea* area)
{
    QStringList out;
    for (qint64 i = 0; i < area->marks().size(); ++i)
        out << area->marks().at(i).label;
    return out;
}

bool MenuChecked(DialogFixture& f, fw::UINT id)
{
    for (const fw::Menu::Item& item : f.dlg->GetSystemMenu(false)->items())
        if (item.id == id)
            return item.flags & fw::MF_CHECKED;
    return false;
}

void Feed(DialogFixture& f, const QByteArray& bytes)
{
    const int before = f.dlg->m_nReceiveCount;
    f.pty.Write(bytes);
    QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_nReceiveCount == before + bytes.size(); }));
    QCoreApplication::processEvents();
}

// What must not change by a mark: the text shown, the member, the plain
// copy and what assistive tools read.
void ExpectTextUnmarked(DialogFixture& f)
{
    fw::LogArea* area = Area(f);
    const QString member = f.dlg->m_strReceive.str();
    QCOMPARE(area->text(), member);
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(area);
    QVERIFY(acc && acc->textInterface());
    QCOMPARE(acc->textInterface()->text(0, acc->textInterface()->characterCount()), member);
    f.Click(IDC_BUTTON_COPYALL);
    QCOMPARE(QGuiApplication::clipboard()->text(), member);
}

} // namespace

class DialogStampsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        fw::SetArrivalClock({});
        comm::SetReconnectByDefault(true);
    }
    void marksOfTheLineAndTheDisplay();
    void copyAndSaveWithStamps();
    void failedStampedSaveIsReported();
    void pageFollowsTheMenuAndBack();
    void commandLineSwitchesAtStart();
};

void DialogStampsTest::marksOfTheLineAndTheDisplay()
{
    comm::SetReconnectByDefault(true);
    DialogFixture f;
    LinkedPort port(f.pty.path);
    f.Start(0);
    fw::LogArea* area = Area(f);
    QVERIFY(area);
    f.dlg->SetViewOption(fw::ViewOption::EventMarks, true);
    f.OpenPort();
    const QString line = QStringLiteral("COM15 ") + f.dlg->m_strSettings;
    QCOMPARE(Labels(area), QStringList{QStringLiteral("打开 ") + line});
    Feed(f, "boot\r\nhalf");
    // A switch to hex in the middle of a line: marked there.
    f.Click(IDC_CHECK_HEXDISPLAY);
    Feed(f, "\x01\x02");
    f.Click(IDC_CHECK_HEXDISPLAY);
    Feed(f, "text\r\n");
    QCOMPARE(Labels(area).mid(1), (QStringList{QStringLiteral("十六进制显示"), QStringLiteral("文本显示")}));
    QCOMPARE(area->marks().at(1).pos, qint64(10));
    QCOMPARE(area->marks().at(2).pos, qint64(14));
    ExpectTextUnmarked(f);

    // Lost and back.
    Pty board;  // made before the old one goes: pty numbers are reused
    f.pty.HangUp();
    QVERIFY(DialogFixture::WaitFor([&] { return Labels(area).size() == 4; }));
    QCOMPARE(Labels(area).last(), QStringLiteral("设备断开 ") + line);
    QVERIFY(port.pointAt(board.path));
    QVERIFY(DialogFixture::WaitFor([&] { return Labels(area).size() == 5; }, 10000));
    QCOMPARE(Labels(area).last(), QStringLiteral("重新连接 ") + line);
    board.Write("again");
    QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_strReceive.str().endsWith(QLatin1String("again")); }));
    f.Click(IDC_BUTTON_OPENPORT);
    QVERIFY(!f.PortOpen());
    QCOMPARE(Labels(area).last(), QStringLiteral("关闭 ") + line);
    QCOMPARE(area->marks().at(5).pos, qint64(area->textLength()));
    ExpectTextUnmarked(f);

    // Drawn: the text after the marks stands lower by their bands; off,
    // the rows are the text's alone.
    const qint64 again = area->text().indexOf(QLatin1String("again"));
    const int rh = area->rowHeight();
    const int shown = area->characterRect(again).top();
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_EVENTMARKS);
    QVERIFY(!area->viewOption(fw::ViewOption::EventMarks));
    QCOMPARE(area->characterRect(again).top(), shown - 5 * rh);   // open, two switches, loss, return
    // Clearing the area clears the marks.
    f.Click(IDC_BUTTON_CLEARRECEIVE);
    QCOMPARE(area->marks().size(), 0);
    QVERIFY(f.boxes.empty());
}

void DialogStampsTest::copyAndSaveWithStamps()
{
    qint64 now = 0;
    fw::SetArrivalClock([&] { return kBase + now; });
    DialogFixture f;
    f.Start();
    f.OpenPort();
    now = 1000;
    Feed(f, "one\r\n");
    now = 2500;
    Feed(f, "caf\xe9 ");
    now = 2600;
    Feed(f, "two\r\nthr");
    QString expected = Stamp(1000) + QStringLiteral("one\r\n") + Stamp(2500) + QStringLiteral("café two\r\n")
                             + Stamp(2600) + QStringLiteral("thr");
    // Whether or not the gutter shows.
    for (const bool gutter : {false, true}) {
        f.dlg->SetViewOption(fw::ViewOption::ArrivalTimes, gutter);
        QGuiApplication::clipboard()->clear();
        f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_COPYSTAMPED);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stamped.txt"));
        fw::testing::SetFileDialogHook([&](const fw::FileDialogRequest&) { return path; });
        f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_SAVESTAMPED);
        fw::testing::SetFileDialogHook({});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected.toUtf8());
        file.close();

        // Over a file of another mode, reached through a link: as the plain
        // save, the file keeps its mode and the link stays a link to it.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString link = dir.filePath(QStringLiteral("latest.txt"));
        QVERIFY(QFile::link(path, link));
        fw::testing::SetFileDialogHook([&](const fw::FileDialogRequest&) { return link; });
        Feed(f, "!");
        f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_SAVESTAMPED);
        fw::testing::SetFileDialogHook({});
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                               | QFileDevice::WriteUser);
        QVERIFY(file.open(QIODevice::ReadOnly));
        expected += QStringLiteral("!");
        QCOMPARE(file.readAll(), expected.toUtf8());
    }
    // The plain copy stays the text alone.
    f.Click(IDC_BUTTON_COPYALL);
    QCOMPARE(QGuiApplication::clipboard()->text(), f.dlg->m_strReceive.str());
    QVERIFY(f.boxes.empty());
}

void DialogStampsTest::failedStampedSaveIsReported()
{
    DialogFixture f;
    f.Start();
    f.dlg->m_strReceive = QStringLiteral("data\r\n");
    f.dlg->UpdateData(false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no such folder/stamped.txt"));
    fw::testing::SetFileDialogHook([&](const fw::FileDialogRequest&) { return path; });
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_SAVESTAMPED);
    fw::testing::SetFileDialogHook({});
    QCOMPARE(int(f.boxes.size()), 1);
    QVERIFY2(f.boxes[0].text.contains(path), qPrintable(f.boxes[0].text));
    QVERIFY2(f.boxes[0].text.startsWith(QStringLiteral("无法保存文件")), qPrintable(f.boxes[0].text));
    QCOMPARE(f.boxes[0].type & fw::MB_ICONMASK, fw::UINT(fw::MB_ICONERROR));
    QVERIFY(!QFile::exists(path));
}

void DialogStampsTest::pageFollowsTheMenuAndBack()
{
    DialogFixture f;
    f.Start();
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_LINESEND);
    QWidget* window = nullptr;
    QVERIFY(DialogFixture::WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("线路与发送"))
                window = w;
        return window != nullptr;
    }));
    auto* times = window->findChild<QCheckBox*>(QStringLiteral("arrivalTimes"));
    auto* marks = window->findChild<QCheckBox*>(QStringLiteral("eventMarks"));
    auto* colours = window->findChild<QCheckBox*>(QStringLiteral("colourEscapes"));
    QVERIFY(times && marks && colours);
    QVERIFY(!times->isChecked() && !marks->isChecked() && !colours->isChecked());
    fw::LogArea* area = Area(f);
    const struct {
        fw::UINT menu;
        fw::ViewOption option;
        QCheckBox* box;
    } cases[] = {
        {CtavoDlg::IDM_ARRIVALTIMES, fw::ViewOption::ArrivalTimes, times},
        {CtavoDlg::IDM_EVENTMARKS, fw::ViewOption::EventMarks, marks},
        {CtavoDlg::IDM_COLOURS, fw::ViewOption::ColourEscapes, colours},
    };
    for (const auto& c : cases) {
        f.dlg->Dispatch(fw::WM_SYSCOMMAND, c.menu);   // the menu ticks the box
        QVERIFY(area->viewOption(c.option));
        QVERIFY(c.box->isChecked());
        c.box->click();                                // and the box the menu
        QVERIFY(!area->viewOption(c.option));
        QVERIFY(!MenuChecked(f, c.menu));
        c.box->click();
        QVERIFY(area->viewOption(c.option));
        QVERIFY(MenuChecked(f, c.menu));
    }
    // The gutter took columns from the text.
    QVERIFY(area->textLeft() > fw::LogArea().textLeft());
    window->close();
}

void DialogStampsTest::commandLineSwitchesAtStart()
{
    DialogFixture f;
    f.Build();
    f.dlg->m_nStartViewOptions = 1u << unsigned(fw::ViewOption::ArrivalTimes) | 1u << unsigned(fw::ViewOption::EventMarks);
    QVERIFY(f.dlg->Create());
    fw::LogArea* area = Area(f);
    QVERIFY(area->viewOption(fw::ViewOption::ArrivalTimes));
    QVERIFY(area->viewOption(fw::ViewOption::EventMarks));
    QVERIFY(!area->viewOption(fw::ViewOption::ColourEscapes));
    QVERIFY(MenuChecked(f, CtavoDlg::IDM_ARRIVALTIMES));
    QVERIFY(MenuChecked(f, CtavoDlg::IDM_EVENTMARKS));
}

QTEST_MAIN(DialogStampsTest)
#include "dialog_stamps_test.moc"
