// The About box and its system-menu entry: the entry, the commands that
// open the box, the box's look, its link as configured by the dialog's
// initialisation record, and how it ends.
#include "dialogfixture.h"

#include "aboutdlg.h"
#include "dialog.h"
#include "dlginit.h"
#include "templates.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QtEndian>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

namespace {

// VisibleAboutBox() finds the box by exactly this window title, so a changed title makes
// RunSysCommand() report that no box was seen.
const QString kAboutTitle = QStringLiteral("关于Lumeo");
// Compared with the raw action text, so the ampersand that marks the mnemonic belongs to the
// string.
const QString kAboutEntry = QStringLiteral("关于 tavo(&A)...");
const QString kAddress = QStringLiteral("https://lumeo.example/");

// ---- records ---------------------------------------------------------------

QByteArray Entry(unsigned id, unsigned message, const QByteArray& data, qint64 length = -1)
{
    // A negative `length` means the true size of the data. A test passes another value to state a
    // length that the data does not have, up to 0xFFFFFFFF, which is why the parameter is 64 bits
    // wide.
    const quint32 n = quint32(length < 0 ? data.size() : length);
    QByteArray b;
    // Both 16-bit fields go low byte first: id 1031 is 0x0407 and becomes 07 04, and message
    // 0x037C becomes 7C 03. The 32-bit length follows in the same order, which makes a header of
    // eight bytes in front of the data.
    b.append(char(id & 0xFF)).append(char(id >> 8));
    b.append(char(message & 0xFF)).append(char(message >> 8));
    for (int i = 0; i < 4; ++i)
        b.append(char((n >> (8 * i)) & 0xFF));
    return b + data;
}
// The size is given because the bytes are zeros: taken as a C string the literal would be empty.
const QByteArray kEnd("\0\0", 2);

// Values are pasted in without any escaping, so an address with an ampersand goes in as it is. The
// malformed rows of recordConfiguresTheLink_data() cut or alter this exact text with replace(), so
// a tag spelled differently here would turn those rows into well-formed ones.
QByteArray LinkData(const QByteArray& url, const QByteArray& prefix = {},
                    const QByteArray& tip = {}, const QByteArray& fullText = "FALSE")
{
    return "<MFCLink_Url>" + url + "</MFCLink_Url><MFCLink_UrlPrefix>" + prefix +
           "</MFCLink_UrlPrefix><MFCLink_Tooltip>" + tip + "</MFCLink_Tooltip><MFCLink_FullTextTooltip>" +
           fullText + "</MFCLink_FullTextTooltip>";
}

// Resources as installed, with the About box's record and, when given,
// its template replaced. Restores the installed table when it goes.
class Substitute {
public:
    // The `about` template is kept by pointer, not copied, so it must outlive this object. The
    // state behind the replaced table is static, so a second Substitute made while one is alive
    // would overwrite what the first one serves.
    explicit Substitute(const QByteArray& record, const fw::DialogTemplate* about = nullptr)
        : m_saved(fw::Resources())
    {
        // The lambdas below capture nothing and can reach their data only through statics. These
        // are filled before SetResources() so that a lookup through the new table finds them
        // ready.
        s_record = record;
        s_about = about;
        s_templates = m_saved.dialog;
        fw::ResourceTable t = m_saved;
        // Other dialogs get an empty record while the substitute is in place, whatever the saved
        // table holds for them.
        t.dialogInit = [](int id) { return id == IDD_ABOUTBOX ? s_record : QByteArray(); };
        // Without a template of its own the About box falls through to the saved lookup, as do the
        // other ids.
        t.dialog = [](int id) { return id == IDD_ABOUTBOX && s_about ? s_about : s_templates(id); };
        fw::SetResources(t);
    }
    ~Substitute() { fw::SetResources(m_saved); }

private:
    // A whole copy of the table, taken before the replacement, from which the destructor puts
    // everything back.
    fw::ResourceTable m_saved;
    static inline QByteArray s_record;
    static inline const fw::DialogTemplate* s_about = nullptr;
    static inline const fw::DialogTemplate* (*s_templates)(int) = nullptr;
};

// ---- the box on screen -------------------------------------------------------

QWidget* VisibleAboutBox()
{
    // Hidden windows are passed over, so a box that has ended but is not yet destroyed does not
    // count. Null means that no box is on the screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == kAboutTitle)
            return w;
    return nullptr;
}

// Controls are found by object name, "ctl" followed by the control id. The link's id is 1030
// (bytes 06 04 in the record), so the name is "ctl1030". The result is null when the box has no
// such child.
QWidget* Link(QWidget* box) { return box->findChild<QWidget*>(QStringLiteral("ctl%1").arg(IDC_LINK_WEBSITE)); }

// A click where a user's would land: on the box's window, through modality.
void ClickOnWindow(QWidget* control)
{
    // The position is mapped into the top-level window because the event goes to the QWindow. Qt
    // then picks the widget under the point itself and drops the click if a modal dialog blocks
    // that window; a click sent straight to the widget would skip both steps.
    QWidget* top = control->window();
    const QPoint at = control->mapTo(top, control->rect().center());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// How many painted pixels have exactly this colour (an underline is solid).
int PixelsOf(QWidget* w, const QColor& c)
{
    // One fixed format makes the pixel values comparable with QColor::rgb(), and the mask below
    // drops the alpha byte. Smoothed glyph edges are blends of two colours and are not counted, so
    // the callers test for zero or more than zero and not for an exact number.
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFFu) == (c.rgb() & 0xFFFFFFu);
    return n;
}

// Runs a system command on the dialog. Each About box that shows meanwhile
// is handed to `whileOpen`, which must end it; a box still open a while
// later is ended by force and counted as stuck. Returns the boxes seen.
struct Opening {
    // Boxes that appeared, each counted once however many polls find it.
    int seen = 0;
    // Stays 0 when the callback ended the box in time; tests that expect a clean end compare it
    // with 0.
    int stuck = 0;
};
// The command blocks for as long as a modal box is open, so the box is watched by a timer that
// fires inside the box's own event loop. `whileOpen` runs there too, with Dispatch() still on the
// stack.
Opening RunSysCommand(fw::Dialog& d, fw::UINT cmd, const std::function<void(QWidget*)>& whileOpen)
{
    Opening o;
    // A QPointer turns null when its box is destroyed, so a second box counts as new even if it is
    // created at the same address.
    QPointer<QWidget> current;
    QElapsedTimer since;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = VisibleAboutBox();
        if (box && box != current) {
            // Recorded before the callback runs, so that a later tick that still finds this box
            // goes to the time check instead of calling `whileOpen` again.
            current = box;
            ++o.seen;
            since.start();
            whileOpen(box);
        } else if (box && since.elapsed() > 2000) {
            // The time runs from when the box was first seen. A callback that returns early, for
            // instance on a failed QVERIFY, leaves the box open, and without this limit the modal
            // loop would keep the test from going on.
            ++o.stuck;
            if (auto* dlg = qobject_cast<QDialog*>(box))
                dlg->done(0);
        }
    });
    // Must be running before Dispatch(), which does not return while a modal box is open.
    poll.start(10);
    d.Dispatch(fw::WM_SYSCOMMAND, cmd);
    // A box that did not run modally would show up now.
    QTest::qWait(50);
    return o;
}

// Sent to the window, not to a child, so the key takes the path of a real key press through the
// focus handling.
void PressEsc(QWidget* box) { QTest::keyClick(box->windowHandle(), Qt::Key_Escape); }

// What of the main window a user or the port can see.
struct MainState {
    // A new field has to be added to the comparison below and, at the same position, to the list
    // in Snapshot(); left out of the comparison, a change in it would go unnoticed.
    bool portOpen, ended;
    int port, sent, received;
    QString settings, send, receive, sentShown, receivedShown, portButton;
    bool operator==(const MainState& o) const
    {
        return portOpen == o.portOpen && ended == o.ended && port == o.port && sent == o.sent &&
               received == o.received && settings == o.settings && send == o.send &&
               receive == o.receive && sentShown == o.sentShown &&
               receivedShown == o.receivedShown && portButton == o.portButton;
    }
};
MainState Snapshot(const DialogFixture& f)
{
    // The counts are taken twice, as the dialog's numbers and as the text on the screen, so that a
    // difference in either one shows up.
    const CtavoDlg& d = *f.dlg;
    // Filled by position: the values must stand in the order in which MainState declares its
    // fields. Swapping two of the same type, such as the sent and received counts, would still
    // compile.
    return {f.PortOpen(),      d.IsEnded(),    d.m_nPort,      d.m_nSendCount,
            d.m_nReceiveCount, d.m_strSettings, f.Text(IDC_EDIT_SEND),   f.Text(IDC_EDIT_RECEIVE),
            f.Text(IDC_EDIT_SENDCOUNT),      f.Text(IDC_EDIT_RECEIVECOUNT),    f.Text(IDC_BUTTON_OPENPORT)};
}

} // namespace

// QTest calls init() and cleanup() around every test function and around every data row, so each
// row starts with an empty list of opened addresses and a shell hook of its own. No test here
// reaches a real browser through that hook.
class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordHoldsTheLinksProperties();
    void systemMenuEndsWithTheEntry();
    void noEntry_data();
    void noEntry();
    void sysCommands_data();
    void sysCommands();
    void boxLayout();
    void linkOpensItsAddressAndShowsVisited();
    void linkForAssistiveTechnology();
    void recordConfiguresTheLink_data();
    void recordConfiguresTheLink();
    void tooltip_data();
    void tooltip();
    void endingLeavesTheMainWindowAlone_data();
    void endingLeavesTheMainWindowAlone();
    void twoOpeningsAreIndependent();

private:
    // Targets that reached the shell hook, in order and with repeats, so that a double opening is
    // visible.
    QStringList m_opened;
    // What the hook answers. It is read at the time of the call, so a test can change it after
    // init() has installed the hook.
    bool m_openResult = true;
};

void AboutTest::init()
{
    m_opened.clear();
    m_openResult = true;
    fw::testing::SetShellHook([this](const QString& target) {
        m_opened << target;
        return m_openResult;
    });
}

void AboutTest::cleanup()
{
    // The hook captures this object, and the tooltip belongs to the whole application; neither may
    // reach into the next test.
    fw::testing::SetShellHook({});
    QToolTip::hideText();
}

void AboutTest::recordHoldsTheLinksProperties()
{
    InstallResources();
    const QByteArray r = fw::LoadDialogInit(IDD_ABOUTBOX);
    // With the defaults of LinkData() the prefix and the tooltip are empty and the full-text flag
    // is FALSE.
    const QByteArray text = LinkData(kAddress.toUtf8());
    // Control IDC_LINK_WEBSITE, message 0x037C, the length, the text, the end mark.
    QCOMPARE(r, Entry(IDC_LINK_WEBSITE, 0x037C, text) + kEnd);
    // Written out as literal bytes, independently of Entry(), so that a byte-order mistake in the
    // helper cannot hide the same mistake in the record. 06 04 is 0x0406, which is 1030, and 7c 03
    // is 0x037C.
    QCOMPARE(r.left(4), QByteArray::fromHex("06047c03"));
    QCOMPARE(qFromLittleEndian<quint32>(r.constData() + 4), quint32(text.size()));
    // Eight bytes of header, the text, and two bytes of end mark: there is a single entry and
    // nothing after it.
    QCOMPARE(r.size(), 8 + text.size() + 2);
    fw::TaggedProperties props;
    QVERIFY(fw::ParseTaggedProperties(fw::DialogInitData(r, IDC_LINK_WEBSITE, fw::WM_INITCONTROL), props));
    // The whole map is compared, so an extra property fails the test just as a missing one does.
    const fw::TaggedProperties expected{{"MFCLink_Url", kAddress},
                                        {"MFCLink_UrlPrefix", ""},
                                        {"MFCLink_Tooltip", ""},
                                        {"MFCLink_FullTextTooltip", "FALSE"}};
    QCOMPARE(props, expected);
    QVERIFY(fw::LoadDialogInit(IDD_MAIN_DIALOG).isEmpty());
}

void AboutTest::systemMenuEndsWithTheEntry()
{
    // PopupSystemMenu() blocks while the menu is open, so the look at the menu is scheduled before
    // it is called. The timers then run in nested loops: the first inside the menu, the second
    // inside the About box that the triggered entry opens.
    DialogFixture f;
    f.Start();
    // What the system menu shows, read from the menu itself (which goes
    // when it closes).
    QStringList texts;
    std::vector<bool> separators;
    int opened = 0;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failure here leaves only the lambda. The lists then stay empty, and the size check
        // after the popup stops the test before `separators` is indexed.
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        for (QAction* a : actions) {
            texts << a->text();
            separators.push_back(a->isSeparator());
        }
        // Choosing the entry opens the box (closed from its own loop).
        QTimer::singleShot(50, [&] {
            // This shot has to be scheduled before trigger() below, which returns only after the
            // box is closed.
            if (QWidget* box = VisibleAboutBox()) {
                ++opened;
                PressEsc(box);
            }
        });
        actions.last()->trigger();
        menu->close();
    });
    f.dlg->PopupSystemMenu(0, 0);
    // At least one item of the menu's own, the separator and the entry. It also keeps the index
    // size() - 2 below within range.
    QVERIFY(texts.size() >= 3);
    QCOMPARE(texts.last(), kAboutEntry);
    QCOMPARE(texts.count(kAboutEntry), 1);
    QVERIFY(separators[separators.size() - 2]);
    // The added separator has to divide the entry from items above it, so the menu cannot begin
    // with one.
    QVERIFY(!separators.front());
    QCOMPARE(opened, 1);
    QVERIFY(!f.dlg->IsEnded());
}

void AboutTest::noEntry_data()
{
    // Each row takes away one of the two things the entry depends on and leaves the other in
    // place.
    QTest::addColumn<bool>("withString");
    QTest::addColumn<bool>("withSystemMenu");
    QTest::newRow("string 101 missing") << false << true;
    QTest::newRow("window without system menu") << true << false;
}

void AboutTest::noEntry()
{
    QFETCH(bool, withString);
    QFETCH(bool, withSystemMenu);
    DialogFixture f;
    // Static because the lambdas that serve it capture nothing. The template is copied afresh for
    // each row, while `installed` is taken once, on the first row, when the table is still
    // unaltered.
    static fw::DialogTemplate noMenu;
    noMenu = *fw::FindDialogTemplate(IDD_MAIN_DIALOG);
    noMenu.style &= ~fw::DLG_SYSMENU;
    static const fw::ResourceTable installed = fw::Resources();
    fw::ResourceTable t = installed;
    if (!withString)
        t.string = [](int id) { return id == IDS_ABOUTBOX ? QString() : installed.string(id); };
    if (!withSystemMenu)
        t.dialog = [](int id) { return id == IDD_MAIN_DIALOG ? &noMenu : installed.dialog(id); };
    // The altered table is in force only while the dialog starts. It is put back before the first
    // check, since a failing check returns at once and would otherwise leave it in place for later
    // tests.
    fw::SetResources(t);
    f.Start();
    fw::SetResources(installed);
    fw::Menu* menu = f.dlg->GetSystemMenu(false);
    if (!withSystemMenu) {
        // With the style bit cleared there is no menu object at all, so the rest of the test does
        // not apply to that row.
        QVERIFY(!menu);
        return;
    }
    // Neither the separator nor the entry: the menu ends with its own items.
    QVERIFY(menu);
    // Both the id and the text are checked, so an entry added under another id would be found as
    // well.
    for (const fw::Menu::Item& item : menu->items())
        QVERIFY(item.id != IDM_ABOUTBOX && item.text != kAboutEntry);
    QVERIFY(menu->items().empty() || !(menu->items().back().flags & fw::MF_SEPARATOR));
    QStringList texts;
    // Starts with the failing value, so that a popup that never appeared cannot pass for a correct
    // menu.
    bool lastIsSeparator = true;
    QTimer::singleShot(50, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(popup);
        for (QAction* a : popup->actions())
            texts << a->text();
        lastIsSeparator = popup->actions().last()->isSeparator();
        popup->close();
    });
    f.dlg->PopupSystemMenu(0, 0);
    QVERIFY(!texts.isEmpty());
    QVERIFY(!texts.contains(kAboutEntry));
    QVERIFY(!lastIsSeparator);
}

void AboutTest::sysCommands_data()
{
    QTest::addColumn<uint>("cmd");
    QTest::addColumn<bool>("opens");
    // The opening rows agree with comparing cmd & 0xFFF0 with 16: 17 (0x11), 31 (0x1F) and 0x10013
    // all give 0x10, while 15 gives 0 and 32 gives 0x20. The low four bits and those above the
    // sixteenth therefore do not matter.
    QTest::newRow("16, the entry") << 16u << true;
    QTest::newRow("17") << 17u << true;
    QTest::newRow("31") << 31u << true;
    QTest::newRow("16 with high bits") << 0x10013u << true;
    QTest::newRow("15") << 15u << false;
    QTest::newRow("32") << 32u << false;
    QTest::newRow("minimise") << uint(fw::SC_MINIMIZE) << false;
    QTest::newRow("maximise") << uint(fw::SC_MAXIMIZE) << false;
    QTest::newRow("restore") << uint(fw::SC_RESTORE) << false;
    QTest::newRow("close") << uint(fw::SC_CLOSE) << false;
}

void AboutTest::sysCommands()
{
    QFETCH(uint, cmd);
    QFETCH(bool, opens);
    DialogFixture f;
    f.Start();
    QWidget* main = f.dlg->hostWidget();
    // Restoring a window of normal size would change nothing, so the window is maximised first.
    // The state change comes from the window system with a delay, hence the wait.
    if (cmd == fw::SC_RESTORE) {
        main->showMaximized();
        QTRY_VERIFY(main->isMaximized());
    }
    // For commands that open nothing PressEsc is never called, and `seen` stays 0.
    const Opening o = RunSysCommand(*f.dlg, cmd, PressEsc);
    QCOMPARE(o.seen, opens ? 1 : 0);
    QCOMPARE(o.stuck, 0);
    QVERIFY(!VisibleAboutBox());
    // The standard commands keep their own effect.
    switch (cmd) {
    case fw::SC_MINIMIZE:
        QTRY_VERIFY(f.dlg->IsIconic());
        break;
    case fw::SC_MAXIMIZE:
        QTRY_VERIFY(main->isMaximized());
        break;
    case fw::SC_RESTORE:
        QTRY_VERIFY(!main->isMaximized() && !main->isMinimized());
        break;
    case fw::SC_CLOSE:
        QVERIFY(f.dlg->IsEnded());
        QCOMPARE(f.dlg->Result(), int(fw::IDCANCEL));
        break;
    // Covers the opening commands as well as 15 and 32: neither showing the box nor ignoring the
    // command may end the main dialog.
    default:
        QVERIFY(!f.dlg->IsEnded());
        break;
    }
}

void AboutTest::boxLayout()
{
    InstallResources();
    // Created without a modal loop, so the checks can run in sequence; the box goes when this
    // object leaves scope.
    CAboutDlg box;
    QVERIFY(box.Create());
    QWidget* host = box.hostWidget();
    QVERIFY(QTest::qWaitForWindowExposed(host));
    QCOMPARE(host->windowTitle(), kAboutTitle);

    // Fixed at the template's size: the window manager is told so, and
    // there is no maximise box.
    const QSize client(box.MapX(171), box.MapY(72));
    // Equal minimum, maximum and current sizes are what make the window fixed. The template's 171
    // by 72 dialog units depend on the font, so they are mapped to pixels by the box itself.
    QCOMPARE(host->size(), client);
    QCOMPARE(host->windowHandle()->minimumSize(), client);
    QCOMPARE(host->windowHandle()->maximumSize(), client);
    QVERIFY(!(host->windowHandle()->flags() & Qt::WindowMaximizeButtonHint));

    // The picture takes its bitmap's size at the template's position, and
    // shows the bitmap there.
    const QPixmap bitmap = fw::LoadBitmap(IDB_ABOUT_PICTURE);
    QCOMPARE(bitmap.size(), QSize(48, 48));
    QLabel* picture = nullptr;
    // Text labels have a null pixmap, which leaves the picture as the label that matches.
    for (QLabel* l : host->findChildren<QLabel*>())
        if (!l->pixmap().isNull())
            picture = l;
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), QRect(box.MapX(18), box.MapY(16), 48, 48));
    // The bitmap may have transparent parts, so the expected image is the bitmap drawn over the
    // window's background colour. The temporary painter ends with its statement, before the image
    // is compared.
    QImage expected(48, 48, QImage::Format_RGB32);
    expected.fill(host->palette().color(QPalette::Window));
    QPainter(&expected).drawPixmap(0, 0, bitmap);
    const QImage shown =
        host->grab(picture->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, expected);

    // The link takes no Tab stop and holds its template rectangle.
    QWidget* link = Link(host);
    QVERIFY(link);
    QCOMPARE(link->geometry(), QRect(box.MapX(51), box.MapY(26), box.MapX(94), box.MapY(9)));
    // With NoFocus neither Tab nor a click moves the focus to the link, so the keys of the box
    // keep their target.
    QCOMPARE(link->focusPolicy(), Qt::NoFocus);
}

void AboutTest::linkOpensItsAddressAndShowsVisited()
{
    DialogFixture f;
    f.Start();
    int linkColour = 0, visitedColour = 0, linkAfter = 0, visitedAfter = 0;
    bool stillOpen = false;
    m_openResult = false;  // the desktop cannot open it: still no message
    // The colours are counted before and after one click, inside the open box. The hook answers
    // false, and the link must still turn to the visited colour, the box stay open and no message
    // box appear.
    const Opening o = RunSysCommand(*f.dlg, IDM_ABOUTBOX, [&](QWidget* box) {
        QWidget* link = Link(box);
        const QColor unvisited = link->palette().color(QPalette::Link);
        const QColor visited = link->palette().color(QPalette::LinkVisited);
        // If both colours were the same, the counts could not tell the two states apart. A failure
        // leaves the callback before PressEsc(), and RunSysCommand() then closes the box by its
        // time limit.
        QVERIFY(unvisited != visited);
        linkColour = PixelsOf(link, unvisited);
        visitedColour = PixelsOf(link, visited);
        ClickOnWindow(link);
        // Read directly after the click with no wait, so the link has to change its state within
        // the click itself.
        linkAfter = PixelsOf(link, unvisited);
        visitedAfter = PixelsOf(link, visited);
        stillOpen = VisibleAboutBox() == box;
        PressEsc(box);
    });
    QCOMPARE(o.seen, 1);
    QCOMPARE(m_opened, QStringList{kAddress});
    QVERIFY(linkColour > 0);
    QCOMPARE(visitedColour, 0);
    QCOMPARE(linkAfter, 0);
    QVERIFY(visitedAfter > 0);
    QVERIFY(stillOpen);
    QVERIFY(f.boxes.empty());
}

void AboutTest::linkForAssistiveTechnology()
{
    InstallResources();
    CAboutDlg box;
    QVERIFY(box.Create());
    QVERIFY(QTest::qWaitForWindowExposed(box.hostWidget()));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Link(box.hostWidget()));
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Link);
    // The accessible name is the link's full text, the same string that the tooltip test expects
    // for a link that is cut off.
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Lumeo 工作室 lumeo.example"));
    QVERIFY(!a->state().traversed);
    QAccessibleActionInterface* act = a->actionInterface();
    QVERIFY(act);
    QCOMPARE(act->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The action must return before the address is opened: the list is still empty right after the
    // call and fills once the event loop runs, which QTRY_COMPARE lets happen.
    act->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(m_opened.isEmpty());  // after the call has returned
    QTRY_COMPARE(m_opened, QStringList{kAddress});
    QVERIFY(a->state().traversed);
}

void AboutTest::recordConfiguresTheLink_data()
{
    const QByteArray link = LinkData(kAddress.toUtf8());
    const QByteArray good = Entry(IDC_LINK_WEBSITE, 0x037C, link) + kEnd;
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("opens");  // empty: the link has no target

    QTest::newRow("as installed") << good << kAddress;
    // Prefix and address are joined as they stand, and the ampersand in the query needs no
    // escaping in the record.
    QTest::newRow("prefix and address")
        << Entry(IDC_LINK_WEBSITE, 0x037C, LinkData("lumeo.example/x?a=1&b=2", "https://")) + kEnd
        << QStringLiteral("https://lumeo.example/x?a=1&b=2");
    QTest::newRow("UTF-8 address")
        << Entry(IDC_LINK_WEBSITE, 0x037C, LinkData(QStringLiteral("https://例子.example/串口").toUtf8())) + kEnd
        << QStringLiteral("https://例子.example/串口");
    QTest::newRow("no scheme: a web address, not a program")
        << Entry(IDC_LINK_WEBSITE, 0x037C, LinkData("lumeo.example/about")) + kEnd
        << QStringLiteral("http://lumeo.example/about");
    // The reader has to step over the first entry by its stated length to reach the one for the
    // link.
    QTest::newRow("after another control's entry")
        << Entry(1031, 0x037C, "<X>y</X>") + Entry(IDC_LINK_WEBSITE, 0x037C, link) + kEnd << kAddress;

    QTest::newRow("no record") << QByteArray() << QString();
    QTest::newRow("wrong control id") << Entry(1031, 0x037C, link) + kEnd << QString();
    QTest::newRow("wrong message") << Entry(IDC_LINK_WEBSITE, 0x0401, link) + kEnd << QString();
    // After the text come only the two bytes of the end mark, so ten more bytes than the text run
    // past the end of the record.
    QTest::newRow("length past the end")
        << Entry(IDC_LINK_WEBSITE, 0x037C, link, link.size() + 10) + kEnd << QString();
    // Added to the eight header bytes in 32 bits, 0xFFFFFFFF wraps round to 7 and would look as if
    // it fitted; the row holds the reader to a check that does not wrap.
    QTest::newRow("huge length") << Entry(IDC_LINK_WEBSITE, 0x037C, link, 0xFFFFFFFFll) + kEnd << QString();
    // The entry itself is whole, yet a record without its end mark gives the link no target.
    QTest::newRow("no end mark") << Entry(IDC_LINK_WEBSITE, 0x037C, link) << QString();
    // Five bytes hold the id and the message but only one byte of the length.
    QTest::newRow("cut in the header") << good.left(5) << QString();
    QTest::newRow("one byte") << good.left(1) << QString();
    QTest::newRow("missing closing tag")
        << Entry(IDC_LINK_WEBSITE, 0x037C, QByteArray(link).replace("</MFCLink_Url>", "")) + kEnd << QString();
    // The address comes before the fault and could be read, but one malformed property makes the
    // link lose them all.
    QTest::newRow("later closing tag missing")
        << Entry(IDC_LINK_WEBSITE, 0x037C, QByteArray(link).replace("</MFCLink_Tooltip>", "")) + kEnd
        << QString();
    QTest::newRow("text between properties")
        << Entry(IDC_LINK_WEBSITE, 0x037C, QByteArray(link).replace("</MFCLink_Url>", "</MFCLink_Url>x"))
               + kEnd
        << QString();
    QTest::newRow("unclosed opening tag")
        << Entry(IDC_LINK_WEBSITE, 0x037C, "<MFCLink_Url") + kEnd << QString();
    QTest::newRow("empty address")
        << Entry(IDC_LINK_WEBSITE, 0x037C, LinkData("", "https://")) + kEnd << QString();
}

void AboutTest::recordConfiguresTheLink()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, opens);
    InstallResources();
    // Placed after InstallResources(), which would otherwise replace it, and before the box, so
    // that it is still in force when the box is created and goes only after the box has gone.
    Substitute s(record);
    CAboutDlg box;
    QVERIFY(box.Create());
    QVERIFY(QTest::qWaitForWindowExposed(box.hostWidget()));
    QWidget* link = Link(box.hostWidget());
    QVERIFY(link);
    ClickOnWindow(link);
    QCOMPARE(m_opened, opens.isEmpty() ? QStringList() : QStringList{opens});
    // The box stays usable either way.
    QVERIFY(link->isVisible());
    QVERIFY(!box.IsEnded());
}

void AboutTest::tooltip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("linkWidth");  // dialog units
    QTest::addColumn<QString>("shown");  // empty: no tooltip
    const QByteArray url = kAddress.toUtf8();
    // 94 dialog units is the template's own width, as boxLayout() checks.
    QTest::newRow("as installed") << LinkData(url) << 94 << QString();
    QTest::newRow("tooltip text") << LinkData(url, {}, "访问网站") << 94 << QStringLiteral("访问网站");
    // At 20 units the text no longer fits, and only then does the TRUE flag show the full text; at
    // 200 units the same flag shows nothing.
    QTest::newRow("full text, cut off")
        << LinkData(url, {}, {}, "TRUE") << 20 << QStringLiteral("Lumeo 工作室 lumeo.example");
    QTest::newRow("full text, fits") << LinkData(url, {}, {}, "TRUE") << 200 << QString();
    QTest::newRow("cut off, no full text") << LinkData(url) << 20 << QString();
    QTest::newRow("tooltip text wins")
        << LinkData(url, {}, "访问网站", "TRUE") << 20 << QStringLiteral("访问网站");
}

void AboutTest::tooltip()
{
    QFETCH(QByteArray, data);
    QFETCH(int, linkWidth);
    QFETCH(QString, shown);
    InstallResources();
    // A copy, so that the changed width does not touch the installed template. It is declared
    // before the Substitute that points to it and therefore outlives it.
    fw::DialogTemplate about = *fw::FindDialogTemplate(IDD_ABOUTBOX);
    for (fw::ItemTemplate& it : about.items)
        if (it.id == IDC_LINK_WEBSITE)
            it.w = linkWidth;
    Substitute s(Entry(IDC_LINK_WEBSITE, 0x037C, data) + kEnd, &about);
    CAboutDlg box;
    QVERIFY(box.Create());
    QVERIFY(QTest::qWaitForWindowExposed(box.hostWidget()));
    QWidget* link = Link(box.hostWidget());
    // What hovering shows.
    QToolTip::hideText();
    const QPoint at = link->rect().center();
    // Built by hand, since a real tooltip would wait for the pointer to rest. sendEvent() returns
    // after the link has handled it, so the result can be read at once.
    QHelpEvent help(QEvent::ToolTip, at, link->mapToGlobal(at));
    QApplication::sendEvent(link, &help);
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), shown);
}

void AboutTest::endingLeavesTheMainWindowAlone_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK clicked") << QStringLiteral("ok");
    QTest::newRow("Enter") << QStringLiteral("enter");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("close box") << QStringLiteral("close");
}

void AboutTest::endingLeavesTheMainWindowAlone()
{
    QFETCH(QString, how);
    DialogFixture f;
    f.Start();
    // A main window with something in every part of its state.
    f.OpenPort();
    // The four characters also stay in the send box, so the snapshot covers unsent text as well as
    // traffic.
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("ping"));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.Read(4), QByteArray("ping"));
    f.pty.Write("pong");
    QVERIFY(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE) == QStringLiteral("pong"); }));
    // Taken after the wait for "pong", when the received text and count have settled; earlier,
    // late data would look like a change made by the box.
    const MainState before = Snapshot(f);
    // Counts other than zero are needed here: a reset to zero by the box would not show if they
    // were zero already.
    QCOMPARE(before.sent, 4);
    QCOMPARE(before.received, 4);

    QPointer<QWidget> shown;
    const Opening o = RunSysCommand(*f.dlg, IDM_ABOUTBOX, [&](QWidget* box) {
        shown = box;
        QWindow* win = box->windowHandle();
        if (how == QLatin1String("ok")) {
            // The object name is "ctl" plus the id, and IDOK is 1.
            QWidget* ok = box->findChild<QWidget*>(QStringLiteral("ctl1"));
            ClickOnWindow(ok);
        } else if (how == QLatin1String("enter")) {
            QTest::keyClick(win, Qt::Key_Return);
        } else if (how == QLatin1String("esc")) {
            PressEsc(box);
        } else {
            // What the window manager's close box sends.
            QCloseEvent close;
            QApplication::sendEvent(win, &close);
        }
    });
    QCOMPARE(o.seen, 1);
    QCOMPARE(o.stuck, 0);
    QVERIFY(!shown);  // the box is gone with its object
    QVERIFY(Snapshot(f) == before);
    QVERIFY(f.boxes.empty());
    // The port still carries data both ways.
    f.pty.Write("!");
    // The new character is appended to the earlier "pong", which shows that the received text
    // survived the box and that reading goes on.
    QVERIFY(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE) == QStringLiteral("pong!"); }));
}

void AboutTest::twoOpeningsAreIndependent()
{
    DialogFixture f;
    f.Start();
    QPointer<QWidget> first;
    Opening o = RunSysCommand(*f.dlg, IDM_ABOUTBOX, [&](QWidget* box) {
        first = box;
        ClickOnWindow(Link(box));
        PressEsc(box);
    });
    QCOMPARE(o.seen, 1);
    QVERIFY(!first);
    QCOMPARE(m_opened.size(), 1);

    // The second box starts afresh: its link is not visited and opens again.
    int visitedBefore = -1, unvisitedBefore = -1;
    o = RunSysCommand(*f.dlg, IDM_ABOUTBOX, [&](QWidget* box) {
        QWidget* link = Link(box);
        visitedBefore = PixelsOf(link, link->palette().color(QPalette::LinkVisited));
        unvisitedBefore = PixelsOf(link, link->palette().color(QPalette::Link));
        ClickOnWindow(link);
        PressEsc(box);
    });
    QCOMPARE(o.seen, 1);
    QCOMPARE(o.stuck, 0);
    QCOMPARE(visitedBefore, 0);
    QVERIFY(unvisitedBefore > 0);
    // One entry for each box: the first visit neither blocks the second opening nor adds another.
    QCOMPARE(m_opened, (QStringList{kAddress, kAddress}));
}

QTEST_MAIN(AboutTest)
#include "about_test.moc"
