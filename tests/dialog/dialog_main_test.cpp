// The main window: starting state, keys, layout, the window layer's
// exchange, notifications, timers, reports and system menu.
#include "dialogfixture.h"

#include "aboutdlg.h"
#include "dialog.h"
#include "errors.h"
#include "hosted.h"
#include "templates.h"
#include "textcontrol.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWindow>
#include <climits>

// Drives the main dialog the way a user or the window layer would and compares what comes out.
// Most slots build their own DialogFixture, call Start, act through key events, Dispatch or direct
// calls, then check widgets, dialog members and the message boxes collected in f.boxes. That list
// keeps growing within a slot, so it is cleared before a step whose boxes are counted. Slots
// ending in _data feed rows to the slot of the same name. Port paths and control classes are
// registered outside the fixture, so the slots that alter them put them back at their end.
class DialogMainTest : public QObject {
    Q_OBJECT

private slots:
    void startingState();
    void noTimerRunsAfterStart();
    void enterAndEscape_data();
    void enterAndEscape();
    void enterOnListWithBadPeriodKeepsDialog();
    void keystrokeInSendAreaValidatesPeriod();
    void failedExchangeKeepsWhatItDid();
    void resizeMovesOnlyTheTextAreas();
    void sizeAtEmptyClientArea();
    void iconOrigin();
    void layoutFollowsTemplate();
    void overlapsDoNotSteal();
    void accessibleNames();
    void scanInt_data();
    void scanInt();
    void getDlgItemInt_data();
    void getDlgItemInt();
    void timerClampAndRestart();
    void notificationsSynchronousAndDroppedInExchange();
    void exceptionIsReportedOnce();
    void systemMenuAndAbout();
    void commandLine();
    void enterOnFocusedButtonPressesIt();
    void systemMenuPopup();
    void missingSerialComponentEndsAtOnce();
    void counterDisplayIsExactAtOnce();
    void selectionChangeOnlyWhenThePickChanges();
};

void DialogMainTest::startingState()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QCOMPARE(d.hostWidget()->windowTitle(), QStringLiteral("Lumeo-V1.07"));
    QCOMPARE(d.m_comboPort.GetCount(), 15);
    QString s;
    for (int i = 0; i < 15; ++i) {
        d.m_comboPort.GetLBText(i, s);
        QCOMPARE(s, QStringLiteral("COM%1").arg(i + 1));
    }
    // Index 14 is the last of the 15 entries, so the list starts on COM15.
    QCOMPARE(d.m_comboPort.GetCurSel(), 14);
    QCOMPARE(f.Text(IDC_COMBO_BAUD), QStringLiteral("19200"));
    QCOMPARE(f.Text(IDC_COMBO_DATABITS), QStringLiteral("8"));
    QCOMPARE(f.Text(IDC_COMBO_STOPBITS), QStringLiteral("1"));
    QCOMPARE(f.Text(IDC_COMBO_PARITY), QStringLiteral("不校验"));
    QCOMPARE(d.m_comboBaud.GetCount(), 10);
    QCOMPARE(d.m_comboDataBits.GetCount(), 5);
    QCOMPARE(d.m_comboStopBits.GetCount(), 2);
    QCOMPARE(d.m_comboParity.GetCount(), 3);
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), QStringLiteral("1000"));
    QVERIFY(!f.Item(IDC_EDIT_INTERVAL)->isEnabled());
    QVERIFY(f.Item(IDC_BUTTON_SEND)->isEnabled());
    QCOMPARE(d.m_nInterval, 1000);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("0"));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("0"));
    QVERIFY(f.Checked(IDC_CHECK_BYTECOUNTER));
    QVERIFY(!f.Checked(IDC_CHECK_TIMEDSEND));
    QVERIFY(!f.Checked(IDC_CHECK_HEXDISPLAY));
    QCOMPARE(f.Text(IDC_EDIT_SEND), QString());
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QString());
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("打开串口"));
    const QPixmap closed = fw::LoadBitmap(IDB_PORT_CLOSED);
    const QPixmap shown = qobject_cast<QLabel*>(f.Item(IDC_PICTURE_PORTSTATE))->pixmap();
    // Both pictures are turned into images so that their pixels are compared, whichever pixmap
    // object the label holds.
    QCOMPARE(shown.toImage(), closed.toImage());
    QCOMPARE(f.Item(IDC_PICTURE_PORTSTATE)->size(), QSize(32, 32));
    QCOMPARE(f.Item(IDC_PICTURE_LOGO)->size(), QSize(200, 15));
    QCOMPARE(QApplication::focusWidget(), f.Item(IDC_COMBO_PORT));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    // The list already shows COM15, yet the port number and the settings string stay blank: they
    // are composed when a port is opened, not at start-up.
    QCOMPARE(d.m_nPort, 0);
    QVERIFY(d.m_strSettings.isEmpty());
    QVERIFY(!f.PortOpen());
    QVERIFY(f.boxes.empty());
    // No button is made the default one.
    for (QAbstractButton* b : d.hostWidget()->findChildren<QAbstractButton*>())
        if (auto* pb = qobject_cast<QPushButton*>(b))
            QVERIFY(!pb->isDefault() && !pb->autoDefault());
}

void DialogMainTest::noTimerRunsAfterStart()
{
    // The start-up sequence starts timer 1 and kills it again: with the
    // port open nothing may go out on its own.
    DialogFixture f;
    f.Start();
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("ping"));
    f.OpenPort();
    // The wait outlasts the default period of 1000 ms, so a send timer left running would fire at
    // least once and put "ping" on the line.
    QTest::qWait(1500);
    QCOMPARE(f.pty.Read(1, 50), QByteArray());
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("0"));
}

void DialogMainTest::enterAndEscape_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("key");
    // The column does double duty: a nonzero value means the dialog must have ended, and it is
    // then also the expected result.
    QTest::addColumn<int>("result");  // 0: dialog stays
    // The casts make the stored values exactly int. Qt Test checks a row's types against the
    // declared columns and would reject an enumerator's own type.
    QTest::newRow("Enter on port list") << int(IDC_COMBO_PORT) << int(Qt::Key_Return) << int(fw::IDOK);
    QTest::newRow("keypad Enter on parity list") << int(IDC_COMBO_PARITY) << int(Qt::Key_Enter) << int(fw::IDOK);
    QTest::newRow("Enter on check box") << int(IDC_CHECK_HEXDISPLAY) << int(Qt::Key_Return) << int(fw::IDOK);
    QTest::newRow("Enter on counter display") << int(IDC_EDIT_SENDCOUNT) << int(Qt::Key_Return) << int(fw::IDOK);
    QTest::newRow("Enter on send area") << int(IDC_EDIT_SEND) << int(Qt::Key_Return) << 0;
    QTest::newRow("Enter on receive area") << int(IDC_EDIT_RECEIVE) << int(Qt::Key_Return) << 0;
    QTest::newRow("Esc on send area") << int(IDC_EDIT_SEND) << int(Qt::Key_Escape) << int(fw::IDCANCEL);
    QTest::newRow("Esc on port list") << int(IDC_COMBO_PORT) << int(Qt::Key_Escape) << int(fw::IDCANCEL);
}

void DialogMainTest::enterAndEscape()
{
    QFETCH(int, id);
    QFETCH(int, key);
    QFETCH(int, result);
    DialogFixture f;
    f.Start();
    f.Item(id)->setFocus();
    // Key_Enter is the key on the numeric pad, so it is sent with the keypad modifier that a real
    // press carries.
    QTest::keyClick(f.Item(id), Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(f.dlg->IsEnded(), result != 0);
    if (result)
        QCOMPARE(f.dlg->Result(), result);
    // One Return key adds two characters to the stored text, carriage return and line feed,
    // although the dialog stays open.
    if (id == IDC_EDIT_SEND && key == Qt::Key_Return)
        QCOMPARE(f.dlg->m_strSend.str(), QStringLiteral("\r\n"));
    // Return in the receive area neither ends the dialog nor leaves a line break behind.
    if (id == IDC_EDIT_RECEIVE)
        QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QString());
    QVERIFY(f.boxes.empty());
}

void DialogMainTest::enterOnListWithBadPeriodKeepsDialog()
{
    DialogFixture f;
    f.Start();
    // The period box starts disabled, and Qt gives no keyboard focus to a disabled widget. Without
    // this line the focus check further down could not hold.
    f.dlg->GetDlgItem(IDC_EDIT_INTERVAL)->EnableWindow(true);
    f.dlg->SetDlgItemText(IDC_EDIT_INTERVAL, QStringLiteral("0"));
    // Writing the period can raise a box through the change handler. Emptying the list here makes
    // the single box counted below the one that Enter causes.
    f.boxes.clear();
    f.Item(IDC_COMBO_BAUD)->setFocus();
    QTest::keyClick(f.Item(IDC_COMBO_BAUD), Qt::Key_Return);
    QVERIFY(!f.dlg->IsEnded());
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].text, QStringLiteral("请输入一个 1 至 3600000 之间的整数。"));
    // The type value holds button and icon bits together; the mask leaves the icon part for the
    // comparison.
    QCOMPARE(f.boxes[0].type & fw::MB_ICONMASK, fw::UINT(fw::MB_ICONEXCLAMATION));
    // Focus to the period box, its text selected.
    QCOMPARE(QApplication::focusWidget(), f.Item(IDC_EDIT_INTERVAL));
    QCOMPARE(qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL))->selectedText(), QStringLiteral("0"));
    // Esc still ends it, reading nothing.
    f.boxes.clear();
    QTest::keyClick(f.Item(IDC_COMBO_BAUD), Qt::Key_Escape);
    QVERIFY(f.dlg->IsEnded());
    QCOMPARE(f.dlg->Result(), int(fw::IDCANCEL));
    QVERIFY(f.boxes.empty());
}

void DialogMainTest::keystrokeInSendAreaValidatesPeriod()
{
    DialogFixture f;
    f.Start();
    f.dlg->GetDlgItem(IDC_EDIT_INTERVAL)->EnableWindow(true);
    // One above the upper limit of 3600000, so the range check fails while the text is still a
    // well-formed number.
    f.dlg->SetDlgItemText(IDC_EDIT_INTERVAL, QStringLiteral("3600001"));
    f.boxes.clear();
    f.Item(IDC_EDIT_SEND)->setFocus();
    // The keys are delivered to the named widget, not to the focus. So "b" still arrives even if
    // the failed check after "a" has moved the focus to the period box.
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("ab"));
    // Two keystrokes give two boxes, because each change of the send text runs an exchange of its
    // own and the period is still bad.
    QCOMPARE(f.boxes.size(), size_t(2));
    for (const Box& b : f.boxes)
        QCOMPARE(b.text, QStringLiteral("请输入一个 1 至 3600000 之间的整数。"));
    // The send text was stored before the check failed.
    QVERIFY(f.dlg->m_strSend.str().endsWith(QLatin1Char('b')) ||
            f.dlg->m_strSend.str() == QStringLiteral("a"));
}

// Sets an edit's text the way a paste by the user would, without the
// notification (and so without the handler's own exchange).
static void SetQuietly(DialogFixture& f, int id, const QString& text)
{
    // The id must belong to a single-line edit, since the cast gives null for another widget type.
    qobject_cast<QLineEdit*>(f.Item(id))->setText(text);
}

// Pins the order of a storing exchange: send text, then period, then receive text. A failure at
// the period stops it there, and what was stored before is not rolled back.
void DialogMainTest::failedExchangeKeepsWhatItDid()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    d.SetDlgItemText(IDC_EDIT_SEND, QStringLiteral("new send"));
    d.GetDlgItem(IDC_EDIT_RECEIVE)->SetWindowText(QStringLiteral("in the control"));
    d.m_strReceive = u"old";  // the member now differs from its control
    // Range failure: the send text is stored, the scanned value stays, the
    // receive text is not read.
    SetQuietly(f, IDC_EDIT_INTERVAL, QStringLiteral("  -7xyz"));
    f.boxes.clear();
    QVERIFY(!d.UpdateData(true));
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(d.m_strSend.str(), QStringLiteral("new send"));
    QCOMPARE(d.m_nInterval, -7);
    QCOMPARE(d.m_strReceive.str(), QStringLiteral("old"));
    // Scan failure: the old value stays.
    SetQuietly(f, IDC_EDIT_INTERVAL, QStringLiteral("abc"));
    f.boxes.clear();
    QVERIFY(!d.UpdateData(true));
    QCOMPARE(f.boxes.at(0).text, QStringLiteral("请输入一个整数。"));
    QCOMPARE(f.boxes.at(0).type & fw::MB_ICONMASK, fw::UINT(fw::MB_ICONEXCLAMATION));
    QCOMPARE(d.m_nInterval, -7);
    QCOMPARE(d.m_strReceive.str(), QStringLiteral("old"));
    // A good value: everything is read.
    SetQuietly(f, IDC_EDIT_INTERVAL, QStringLiteral("+250 ms"));
    f.boxes.clear();
    QVERIFY(d.UpdateData(true));
    QCOMPARE(d.m_nInterval, 250);
    QCOMPARE(d.m_strReceive.str(), QStringLiteral("in the control"));
    QVERIFY(f.boxes.empty());
}

void DialogMainTest::resizeMovesOnlyTheTextAreas()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QWidget* host = d.hostWidget();
    const QSize start = host->size();
    const QRect send = f.Item(IDC_EDIT_SEND)->geometry();
    const QRect recv = f.Item(IDC_EDIT_RECEIVE)->geometry();
    // Remembers where the remaining direct children stand, to prove later that resizing leaves
    // them alone.
    std::vector<std::pair<QWidget*, QRect>> others;
    for (QWidget* w : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != f.Item(IDC_EDIT_SEND) && w != f.Item(IDC_EDIT_RECEIVE))
            others.push_back({w, w->geometry()});

    // Template margins: 9 units right of both areas, 10 below the receive area.
    QCOMPARE(start.width() - send.right() - 1, d.MapX(342) - d.MapX(138) - d.MapX(195));
    QCOMPARE(send.topLeft(), QPoint(d.MapX(138), d.MapY(12)));
    QCOMPARE(recv.topLeft(), QPoint(d.MapX(138), d.MapY(81)));

    host->resize(start + QSize(300, 200));
    // The window system may apply a new size later, so the test polls until it has arrived before
    // it looks at the children.
    QTRY_COMPARE(host->size(), start + QSize(300, 200));
    // The send area gains width alone. The receive area below it gains width and height, and both
    // keep their top left corner.
    QCOMPARE(f.Item(IDC_EDIT_SEND)->geometry(), send.adjusted(0, 0, 300, 0));
    QCOMPARE(f.Item(IDC_EDIT_RECEIVE)->geometry(), recv.adjusted(0, 0, 300, 200));
    for (auto& [w, g] : others)
        QCOMPARE(w->geometry(), g);

    d.Dispatch(fw::WM_SYSCOMMAND, fw::SC_MAXIMIZE);
    QTRY_VERIFY(host->isMaximized());
    QTRY_VERIFY(host->width() > start.width());
    // The maximised size depends on the screen, so the expected edge comes from the starting
    // margin. Example: with a start width of 500 and a right edge at 484 the margin is 499 - 484 =
    // 15; at a width of 1900 the edge must be at 1899 - 15 = 1884.
    QCOMPARE(f.Item(IDC_EDIT_RECEIVE)->geometry().right(), host->width() - 1 - (start.width() - 1 - recv.right()));
    QCOMPARE(f.Item(IDC_EDIT_RECEIVE)->geometry().bottom(),
             host->height() - 1 - (start.height() - 1 - recv.bottom()));

    d.Dispatch(fw::WM_SYSCOMMAND, fw::SC_RESTORE);
    QTRY_VERIFY(!host->isMaximized());
    // The starting size is set explicitly, so the comparison with the first rectangles does not
    // depend on what size the window manager restores.
    host->resize(start);
    QTRY_COMPARE(host->size(), start);
    QCOMPARE(f.Item(IDC_EDIT_SEND)->geometry(), send);
    QCOMPARE(f.Item(IDC_EDIT_RECEIVE)->geometry(), recv);
}

void DialogMainTest::sizeAtEmptyClientArea()
{
    // Minimising keeps a window's size on X11, so the empty client area of a
    // minimised window is made directly.
    DialogFixture f;
    f.Start();
    QWidget* host = f.dlg->hostWidget();
    const QSize start = host->size();
    const QRect recv = f.Item(IDC_EDIT_RECEIVE)->geometry();
    // Qt does not shrink a widget below its minimum size, so the limit has to go before the window
    // can reach 0 by 0.
    host->setMinimumSize(0, 0);
    host->resize(0, 0);
    QTRY_COMPARE(host->size(), QSize(0, 0));
    QCOMPARE(f.Item(IDC_EDIT_SEND)->size(), QSize(0, recv.isValid() ? f.Item(IDC_EDIT_SEND)->height() : 0));
    // The client area minus the margins would be negative here; the size must stop at 0 in both
    // directions.
    QCOMPARE(f.Item(IDC_EDIT_RECEIVE)->size(), QSize(0, 0));
    host->resize(start);
    QTRY_COMPARE(host->size(), start);
    // Growing back from nothing must restore the same rectangle, so the margins may not be lost
    // while the sizes are held at 0.
    QCOMPARE(f.Item(IDC_EDIT_RECEIVE)->geometry(), recv);
}

void DialogMainTest::iconOrigin()
{
    int x = 0, y = 0;
    CtavoDlg::IconOrigin(100, 50, 32, 32, x, y);
    // The values fit (client - icon + 1) / 2 in whole numbers: (100 - 32 + 1) / 2 = 34 and (50 -
    // 32 + 1) / 2 = 9.
    QCOMPARE(QPoint(x, y), QPoint(34, 9));
    CtavoDlg::IconOrigin(0, 0, 32, 32, x, y);
    // An empty client area gives -31 / 2, which C++ cuts towards zero to -15, not down to -16.
    QCOMPARE(QPoint(x, y), QPoint(-15, -15));
}

void DialogMainTest::layoutFollowsTemplate()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    const fw::DialogTemplate* t = d.dialogTemplate();
    QCOMPARE(int(t->items.size()), 46);
    QCOMPARE(d.hostWidget()->size(), QSize(d.MapX(342), d.MapY(235)));
    for (const fw::ItemTemplate& it : t->items) {
        // IDC_STATIC does not name one particular control, so it cannot be looked up by id. The
        // positions of the two text areas are compared in the resize test.
        if (it.id == fw::IDC_STATIC || it.id == IDC_EDIT_SEND || it.id == IDC_EDIT_RECEIVE)
            continue;
        QWidget* w = f.Item(it.id);
        QCOMPARE(w->pos(), QPoint(d.MapX(it.x), d.MapY(it.y)));
        // Pictures and lists are checked for position alone. In Windows templates the height of a
        // drop-down list also covers its opened part, so it is not the height of the closed box.
        if (it.kind != fw::Kind::Picture && it.kind != fw::Kind::ComboBox)
            QCOMPARE(w->size(), QSize(d.MapX(it.w), d.MapY(it.h)));
    }
    // The short Chinese labels fit their 22 units.
    auto* label = qobject_cast<QLabel*>(f.Item(IDC_STATIC_PORT));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
}

void DialogMainTest::overlapsDoNotSteal()
{
    DialogFixture f;
    f.Start();
    QWidget* host = f.dlg->hostWidget();
    // The serial control lies on the receive area's corner: the click goes
    // through.
    const QRect serial = f.Item(IDC_SERIALCONTROL)->geometry();
    // The middle of the overlap belongs to both rectangles, so the control found there shows which
    // of them receives the click.
    const QPoint corner = serial.intersected(f.Item(IDC_EDIT_RECEIVE)->geometry()).center();
    QWidget* hit = host->childAt(corner);
    QVERIFY(hit);
    // childAt returns the innermost widget, which may be a child of the text area, so a descendant
    // counts as a hit too.
    QVERIFY(hit == f.Item(IDC_EDIT_RECEIVE) || f.Item(IDC_EDIT_RECEIVE)->isAncestorOf(hit));
    // A list inside a group box takes its own clicks.
    QWidget* inGroup = host->childAt(f.Item(IDC_COMBO_BAUD)->geometry().center());
    QVERIFY(inGroup == f.Item(IDC_COMBO_BAUD) || f.Item(IDC_COMBO_BAUD)->isAncestorOf(inGroup));
    // The byte counter check box covers the caption of its group.
    QWidget* atCaption = host->childAt(f.Item(IDC_CHECK_BYTECOUNTER)->geometry().topLeft() + QPoint(2, 2));
    QCOMPARE(atCaption, f.Item(IDC_CHECK_BYTECOUNTER));
    // The box must paint its own background, or the group caption beneath it would show through.
    QVERIFY(f.Item(IDC_CHECK_BYTECOUNTER)->autoFillBackground());
}

void DialogMainTest::accessibleNames()
{
    DialogFixture f;
    f.Start();
    const std::pair<int, const char16_t*> names[] = {
        {IDC_COMBO_PORT, u"串口号"}, {IDC_COMBO_BAUD, u"波特率"},
        {IDC_COMBO_DATABITS, u"数据位"}, {IDC_COMBO_STOPBITS, u"停止位"},
        {IDC_COMBO_PARITY, u"校验位"}, {IDC_EDIT_SEND, u"发送区"},
        {IDC_EDIT_RECEIVE, u"接收区"}, {IDC_EDIT_INTERVAL, u"ms"},
        {IDC_EDIT_SENDCOUNT, u"发送字节"}, {IDC_EDIT_RECEIVECOUNT, u"接收字节"},
        {IDC_PICTURE_PORTSTATE, u"串口状态"}, {IDC_BUTTON_SEND, u"发送"},
        {IDC_CHECK_BYTECOUNTER, u"字节计数器"}, {IDC_BUTTON_OPENPORT, u"打开串口"},
    };
    for (auto [id, name] : names) {
        // What a client reads; a list shows its label as its description.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.Item(id));
        const bool list = qobject_cast<QComboBox*>(f.Item(id));
        QCOMPARE(a->text(list ? QAccessible::Description : QAccessible::Name),
                 QString::fromUtf16(name));
    }
    QCOMPARE(f.Item(IDC_COMBO_PORT)->accessibleDescription(), QStringLiteral("串口号"));

    // The group whose caption the byte counter's box covers is read by
    // that box's caption, not by the one nobody sees.
    QWidget* host = f.dlg->hostWidget();
    QWidget* counterGroup = nullptr;
    for (QWidget* w : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        // The group is found by its accessible role and by sharing its top edge with the check
        // box, not by an id.
        if (a && a->role() == QAccessible::Grouping && w->geometry().top() == f.Item(IDC_CHECK_BYTECOUNTER)->geometry().top())
            counterGroup = w;
    }
    QVERIFY(counterGroup);
    QCOMPARE(QAccessible::queryAccessibleInterface(counterGroup)->text(QAccessible::Name),
             QStringLiteral("字节计数器"));
}

void DialogMainTest::scanInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "1000" << true << 1000;
    QTest::newRow("blanks and sign") << " \t+42" << true << 42;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("trailing text") << "12abc" << true << 12;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("blank between sign and digits") << "- 5" << false << 0;
    // Values out of range are held at the nearest int and still count as a successful scan.
    QTest::newRow("too large") << "99999999999999999999" << true << INT_MAX;
    QTest::newRow("too small") << "-99999999999999999999" << true << INT_MIN;
    QTest::newRow("int min") << "-2147483648" << true << INT_MIN;
    // Together with the next row this pins how far the scan looks. After 63 blanks the digit is
    // the 64th unit and is not seen; after 62 it is the 63rd and is read.
    QTest::newRow("beyond 63 units") << QString(63, QLatin1Char(' ')) + "7" << false << 0;
    QTest::newRow("within 63 units") << QString(62, QLatin1Char(' ')) + "7" << true << 7;
    // This character is a digit in Unicode, but the scan must accept the ASCII digits alone.
    QTest::newRow("full-width digit") << QString::fromUtf16(u"\uff11") << false << 0;
}

void DialogMainTest::scanInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    int v = 0;
    QCOMPARE(fw::ScanInt(text, v), ok);
    // After a failed scan the value is left unchecked, so the rows carry 0 there as a mere filler.
    if (ok)
        QCOMPARE(v, value);
}

void DialogMainTest::getDlgItemInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<fw::UINT>("value");
    QTest::newRow("empty") << "" << true << false << 0u;
    // The result type is unsigned, so -5 comes back as its 32-bit pattern, 4294967291; the caller
    // casts it to int to get -5 again.
    QTest::newRow("negative") << "-5" << true << true << fw::UINT(-5);
    QTest::newRow("negative unsigned") << "-5" << false << false << 0u;
    QTest::newRow("largest int") << "2147483647" << true << true << 2147483647u;
    QTest::newRow("least int") << "-2147483648" << true << true << 0x80000000u;
    // Outside the range of the result: 0, as for text that is no number
    // (the exchange's own scan saturates instead).
    QTest::newRow("past int") << "2147483648" << true << false << 0u;
    QTest::newRow("below int") << "-2147483649" << true << false << 0u;
    QTest::newRow("far past") << "99999999999" << true << false << 0u;
    QTest::newRow("past 64 bits") << "99999999999999999999999" << true << false << 0u;
    QTest::newRow("largest unsigned") << "4294967295" << false << true << 4294967295u;
    QTest::newRow("past unsigned") << "4294967296" << false << false << 0u;
}

void DialogMainTest::getDlgItemInt()
{
    QFETCH(QString, text);
    QFETCH(bool, isSigned);
    QFETCH(bool, ok);
    QFETCH(fw::UINT, value);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    // Starts as the opposite of the expected answer, so the test also fails if the call never
    // writes the flag.
    bool translated = !ok;
    SetQuietly(f, IDC_EDIT_INTERVAL, text);
    QCOMPARE(d.GetDlgItemInt(IDC_EDIT_INTERVAL, &translated, isSigned), value);
    QCOMPARE(translated, ok);
    // The same bits are written twice: as a signed number they read -3, as an unsigned one
    // 4294967293. The last argument chooses between them.
    d.SetDlgItemInt(IDC_EDIT_SENDCOUNT, fw::UINT(-3), true);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("-3"));
    d.SetDlgItemInt(IDC_EDIT_SENDCOUNT, fw::UINT(-3), false);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("4294967293"));
}

void DialogMainTest::timerClampAndRestart()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    // Short periods run as asked: no floor but for 0.
    const std::pair<fw::UINT, int> cases[] = {
        {0u, 10}, {1u, 1}, {5u, 5}, {9u, 9}, {10u, 10}, {1000u, 1000}, {3600000u, 3600000},
        {0x7FFFFFFFu, 0x7FFFFFFF}, {0x80000000u, 0x7FFFFFFF}, {fw::UINT(-5), 0x7FFFFFFF},
    };
    for (auto [asked, used] : cases) {
        // The same timer id is set again on every pass without a kill in between, so the new
        // period must replace the old one.
        d.SetTimer(7, asked);
        QCOMPARE(d.TimerInterval(7), used);
        QVERIFY(d.IsTimerPrecise(7));
    }
    QVERIFY(d.KillTimer(7));
    // Killing a timer that no longer runs reports false, and its period then reads as -1.
    QVERIFY(!d.KillTimer(7));
    QCOMPARE(d.TimerInterval(7), -1);
    QVERIFY(!d.IsTimerPrecise(7));
}

void DialogMainTest::notificationsSynchronousAndDroppedInExchange()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    // SetDlgItemInt on the period box runs OnEnChangeInterval at once.
    d.SetDlgItemInt(IDC_EDIT_INTERVAL, 250, true);
    // No event loop has run since the call, so the handler must have stored the value and started
    // the timer before SetDlgItemInt returned.
    QCOMPARE(d.m_nInterval, 250);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 250);
    // Stopped here so that a timer found running later could only come from the loading exchange
    // below.
    d.KillTimer(CtavoDlg::TIMER_AUTOSEND);
    // A loading exchange that changes the box does not.
    d.m_nInterval = 400;
    d.UpdateData(false);
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), QStringLiteral("400"));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    // Selecting a list item by program raises nothing.
    d.m_comboPort.SetCurSel(2);
    QVERIFY(f.boxes.empty());
}

namespace {
// A dialog whose tick handler always fails.
class ThrowingDlg : public fw::Dialog {
public:
    // Borrows the About box's template, so the test needs no dialog resource of its own.
    ThrowingDlg() : fw::Dialog(IDD_ABOUTBOX) {}
    int ticks = 0;
    // Counts before it throws, so the number shows how often the handler ran even though it never
    // finishes.
    void OnTimer(fw::UINT_PTR) { ++ticks; throw fw::DispatchError(QStringLiteral("tick failed")); }
    void OnBnClickedOk() { throw fw::DispatchError(QStringLiteral("click failed")); }
    const fw::MessageMap* GetMessageMap() const override
    {
        // The caller receives a pointer to the map, so it has to outlive the call; being static,
        // it is built once and kept.
        static const fw::MessageMap map{{
            fw::OnTimerMessage(&ThrowingDlg::OnTimer),
            fw::OnClicked(fw::IDOK, &ThrowingDlg::OnBnClickedOk),
        }};
        return &map;
    }
};
} // namespace

void DialogMainTest::exceptionIsReportedOnce()
{
    // Declared before the dialog and therefore destroyed after it, so what it sets up lasts for
    // the dialog's whole life. Start is not called, as the main window is not needed.
    DialogFixture f;  // resources and message box hook
    ThrowingDlg d;
    QVERIFY(d.Create());
    // Runs the event loop for 200 ms while a box is open. A timer of 10 ms could tick about 20
    // times in that span; the check below asks for more than 5 to allow for a slow machine.
    f.whileBoxOpen = [&](const fw::MessageBoxRequest&) { QTest::qWait(200); };
    d.SetTimer(1, 10);
    d.Dispatch(fw::WM_COMMAND, fw::MAKEWPARAM(fw::IDOK, fw::BN_CLICKED));
    // Ticks went on while the click's report was open, failing each time,
    // without a box of their own.
    QVERIFY(d.ticks > 5);
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].text, QStringLiteral("click failed"));
    QCOMPARE(f.boxes[0].type & fw::MB_ICONMASK, fw::UINT(fw::MB_ICONERROR));
    // Once it is closed, the next failure is reported again.
    QVERIFY(DialogFixture::WaitFor([&] { return f.boxes.size() >= 2; }));
    d.KillTimer(1);
    QCOMPARE(f.boxes[1].text, QStringLiteral("tick failed"));
    QVERIFY(!d.IsEnded());
}

void DialogMainTest::systemMenuAndAbout()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    const auto& items = d.GetSystemMenu(false)->items();
    // The program's entries end with a separator and the About entry.
    QVERIFY(items.size() >= size_t(2));
    // The size is unsigned, so the check for two entries has to come first; with fewer, last - 1
    // would wrap round to a huge index.
    const size_t last = items.size() - 1;
    QVERIFY(items[last - 1].flags & fw::MF_SEPARATOR);
    QCOMPARE(items[last].text, QStringLiteral("关于 tavo(&A)..."));
    QCOMPARE(items[last].id, fw::UINT(IDM_ABOUTBOX));
    // Commands 16 to 31 open the About box; it runs modally, so close it
    // from inside its loop.
    for (fw::UINT cmd : {16u, 17u, 31u}) {
        bool seen = false;
        // Armed before the command is sent, because Dispatch does not return until the modal box
        // has closed. The flag then shows that the box really appeared.
        QTimer::singleShot(50, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->windowTitle() == QStringLiteral("关于Lumeo")) {
                    seen = true;
                    QVERIFY(w->isModal());
                    QTest::keyClick(w, Qt::Key_Escape);
                }
            }
        });
        d.Dispatch(fw::WM_SYSCOMMAND, cmd);
        QVERIFY(seen);
    }
    QVERIFY(!d.IsEnded());
    // Close from the system menu ends the dialog like Esc.
    d.Dispatch(fw::WM_SYSCOMMAND, fw::SC_CLOSE);
    QVERIFY(d.IsEnded());
    QCOMPARE(d.Result(), int(fw::IDCANCEL));
}

void DialogMainTest::commandLine()
{
    // The mapping syntax that --port takes.
    QString error;
    QVERIFY(comm::ParsePortMapping(QStringLiteral("COM3=/dev/pts/4"), &error));
    QCOMPARE(comm::PortPath(3), QStringLiteral("/dev/pts/4"));
    QVERIFY(comm::PortMapDescription().contains(QStringLiteral("/dev/pts/4")));
    // The list ends at COM15, so a mapping for port 16 is refused.
    QVERIFY(!comm::ParsePortMapping(QStringLiteral("COM16=/dev/x"), &error));
    QVERIFY(!comm::ParsePortMapping(QStringLiteral("COM3="), &error));
    // The mapping is not tied to a fixture, so it would carry over into the tests that follow.
    comm::ResetPortPaths();
}

void DialogMainTest::enterOnFocusedButtonPressesIt()
{
    DialogFixture f;
    f.Start();
    // On a list Return ends the dialog, but on a focused button it has to press that button, just
    // as Space does. The port is closed, so a press shows up as one reminder box.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        f.boxes.clear();
        f.Item(IDC_BUTTON_SEND)->setFocus();
        QTest::keyClick(f.Item(IDC_BUTTON_SEND), key);
        QVERIFY(!f.dlg->IsEnded());
        QCOMPARE(f.boxes.size(), size_t(1));
        QCOMPARE(f.boxes[0].text, QStringLiteral("串口还未打开"));
        QCOMPARE(f.boxes[0].caption, QStringLiteral("提醒你"));
    }
}

void DialogMainTest::systemMenuPopup()
{
    DialogFixture f;
    f.Start();
    QWidget* host = f.dlg->hostWidget();
    QStringList seen;
    // Armed before the key is sent, as the menu has to be handled while it is open. The list of
    // entries is compared right after the key call, so it must be filled by then.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                seen << a->text();
        // The entry is found by the command number stored in the action, which does not depend on
        // the wording or order of the menu.
        for (QAction* a : menu->actions())
            if (a->data().toUInt() == fw::SC_MAXIMIZE)
                a->trigger();
        menu->close();
    });
    QTest::keyClick(host, Qt::Key_Space, Qt::AltModifier);
    // Restore, move, size, minimise, maximise, close, the program's own
    // entries, About last.
    QCOMPARE(seen.size(), 6 + int(f.dlg->GetSystemMenu(false)->items().size()) - 1);
    QCOMPARE(seen.last(), QStringLiteral("关于 tavo(&A)..."));
    QTRY_VERIFY(host->isMaximized());
}

void DialogMainTest::missingSerialComponentEndsAtOnce()
{
    DialogFixture f;
    // Replaces the registered serial control with an empty entry, so the dialog cannot create that
    // item. DoModal must then return -1 and leave no window behind.
    fw::RegisterControlClass(QString::fromUtf16(kSerialControlClass), {});
    f.Build(0);
    CtavoDlg& d = *f.dlg;
    QCOMPARE(d.DoModal(), -1);
    QVERIFY(!d.hostWidget());
    // The registration is shared by the whole process, and the tests that run after this one need
    // the control again.
    RegisterSerialControl();
}

void DialogMainTest::counterDisplayIsExactAtOnce()
{
    // A counter may change thousands of times a second: what the control
    // holds is exact at once, the widget catches up shortly after.
    DialogFixture f;
    f.Start();
    for (int i = 1; i <= 500; ++i) {
        f.dlg->SetDlgItemInt(IDC_EDIT_RECEIVECOUNT, fw::UINT(i * 1024), true);
        // Reads back within the same pass, before any event has been handled, so the control's own
        // text must already be right. The last pass gives 500 * 1024 = 512000, which the visible
        // widget reaches later.
        QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QString::number(i * 1024));
    }
    auto* shown = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_RECEIVECOUNT));
    QTRY_COMPARE(shown->text(), QStringLiteral("512000"));
    QVERIFY(shown->isReadOnly());
}

void DialogMainTest::selectionChangeOnlyWhenThePickChanges()
{
    // Counted through the port's reconfiguration: each real change while
    // open closes and reopens the port once.
    DialogFixture f;
    f.Start();
    f.OpenPort();
    auto* baud = qobject_cast<QComboBox*>(f.Item(IDC_COMBO_BAUD));
    int reopened = 0;
    // Detects a reconfiguration by a marker: reopening composes the settings string afresh and so
    // overwrites it. If the marker survives, nothing happened and the earlier string is put back.
    auto pick = [&](int index) {
        const QString before = f.dlg->m_strSettings;
        f.dlg->m_strSettings = QStringLiteral("marker");
        emit baud->activated(index);  // what a pick in the list raises
        if (f.dlg->m_strSettings != QStringLiteral("marker"))
            ++reopened;
        else
            f.dlg->m_strSettings = before;
    };
    pick(baud->currentIndex());  // the item already shown
    QCOMPARE(reopened, 0);
    // The signal alone does not move the selection, so the index is set first, as the list itself
    // does for a real pick.
    baud->setCurrentIndex(3);  // as the list does when the user picks "9600"
    pick(3);
    QCOMPARE(reopened, 1);
    QCOMPARE(f.dlg->m_strSettings, QStringLiteral("9600,n,8,1"));
    pick(3);
    QCOMPARE(reopened, 1);
    // A selection made by the program is no change of the user's.
    f.dlg->m_comboBaud.SetCurSel(4);
    // SetCurSel must also update the remembered choice; otherwise this signal for index 4 would
    // look like a change away from index 3 and reopen the port.
    pick(4);
    QCOMPARE(reopened, 1);
    QVERIFY(f.PortOpen());
}

// Supplies main with a QApplication, which widgets need. The class is declared in a source file,
// so its generated moc code has to be included after it.
QTEST_MAIN(DialogMainTest)
#include "dialog_main_test.moc"
