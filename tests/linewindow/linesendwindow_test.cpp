// The window "线路与发送" over a small host: one per owner, a top-level of
// its own above the owner and not modal, its pages in tabs, Esc closes it
// (and only it), and closing the host's side takes it away at once.
#include "fakelinehost.h"
#include "linesendwindow.h"
#include "sendpage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

namespace {

// The window goes beside its owner, and only a shown one has a place.
class ShownOwnerHost : public FakeLineHost {
public:
    ShownOwnerHost() { owner.show(); }
};

// The page "发送", brought to the front of its window's tabs.
SendPage* ShownSendPage(QWidget* window)
{
    auto* page = window->findChild<SendPage*>();
    if (page)
        window->findChild<QTabWidget*>()->setCurrentWidget(page);
    return page;
}

} // namespace

class LineSendWindowTest : public QObject {
    Q_OBJECT
private slots:
    void oneWindowPerOwner();
    void aTopLevelOfItsOwnThatBlocksNothing();
    void pagesInTabs();
    void escClosesItFromItsPages();
    void goesWithItsHost();
};

void LineSendWindowTest::oneWindowPerOwner()
{
    ShownOwnerHost host, other;
    LineSendWindow* w = LineSendWindow::Open(&host);
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("线路与发送"));
    QCOMPARE(LineSendWindow::Open(&host), w);
    QCOMPARE(LineSendWindow::Find(&host), w);
    LineSendWindow* o = LineSendWindow::Open(&other);
    QVERIFY(o != w);
    // Closed, it is gone: the next one is new, with the options of now.
    QPointer<LineSendWindow> closed = w;
    w->close();
    QVERIFY(!LineSendWindow::Find(&host));
    host.options = {true, LineEnd::Cr};
    LineSendWindow* again = LineSendWindow::Open(&host);
    QVERIFY(again != closed.data() || closed.isNull());
    QVERIFY(again->isVisible());
    QTRY_VERIFY(closed.isNull());
    QVERIFY(ShownSendPage(again)->formatGroup()->button(1)->isChecked());
    QCOMPARE(LineSendWindow::Find(&host), again);
    CloseLineSendWindow(&host);
    CloseLineSendWindow(&other);
}

void LineSendWindowTest::aTopLevelOfItsOwnThatBlocksNothing()
{
    ShownOwnerHost host;
    auto* edit = new QLineEdit(&host.owner);
    edit->show();
    OpenLineSendWindow(&host);
    LineSendWindow* w = LineSendWindow::Find(&host);
    QVERIFY(w);
    QVERIFY(w->isWindow());
    QCOMPARE(w->parentWidget(), &host.owner);
    QVERIFY(!w->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The owner still takes keys, Enter and Esc included, while it is open.
    host.owner.activateWindow();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("ok"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->text(), QStringLiteral("ok"));
    QVERIFY(w->isVisible());
    CloseLineSendWindow(&host);
}

void LineSendWindowTest::pagesInTabs()
{
    ShownOwnerHost host;
    LineSendWindow* w = LineSendWindow::Open(&host);
    const int before = w->tabs()->count();
    QStringList titles;
    for (int i = 0; i < before; ++i)
        titles << w->tabs()->tabText(i);
    QVERIFY(titles.contains(QStringLiteral("发送")));
    w->addPage(new QLabel(QStringLiteral("more"), w), QStringLiteral("另一页"));
    QCOMPARE(w->tabs()->count(), before + 1);
    QCOMPARE(w->tabs()->tabText(before), QStringLiteral("另一页"));
    QCOMPARE(qobject_cast<QLabel*>(w->tabs()->widget(before))->text(), QStringLiteral("more"));
    CloseLineSendWindow(&host);
}

void LineSendWindowTest::escClosesItFromItsPages()
{
    ShownOwnerHost host;
    LineSendWindow* w = LineSendWindow::Open(&host);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto* page = ShownSendPage(w);
    QVERIFY(page);
    QAbstractButton* choice = page->lineEndGroup()->button(int(LineEnd::Lf));
    choice->setFocus();
    QPointer<LineSendWindow> gone = w;
    QTest::keyClick(choice, Qt::Key_Escape);
    QTRY_VERIFY(gone.isNull());
    QVERIFY(host.owner.isVisible());
    QCOMPARE(host.optionsSet, 0);
}

void LineSendWindowTest::goesWithItsHost()
{
    auto host = std::make_unique<ShownOwnerHost>();
    QPointer<LineSendWindow> w = LineSendWindow::Open(host.get());
    // Deleted at once, not when the event loop comes round: its pages
    // hold the host, which goes next.
    CloseLineSendWindow(host.get());
    QVERIFY(w.isNull());
    host.reset();
}

QTEST_MAIN(LineSendWindowTest)
#include "linesendwindow_test.moc"
