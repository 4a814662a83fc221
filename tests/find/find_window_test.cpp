// The find window of the real dialog: Ctrl+F in the main window opens it
// beside the main window, Enter finds the next match in the receive area
// and selects it for a copy, the hex display turns the box into bytes,
// and Esc closes only the find window.
#include "dialogfixture.h"

#include "findsession.h"
#include "findwindow.h"
#include "logarea.h"
#include "textcontrol.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

// Drives the find window of a live dialog with synthetic keys and reads the outcome from the
// receive area's selection and the window's labels. Each test starts its own fixture, opens the
// port, feeds bytes through the pty and waits until they are counted before it searches, because
// the expected offsets and totals depend on the whole text being there. The static helpers find
// the window among the host's children, read its labels and send Ctrl+F. Both tests end by
// checking that the window object is really destroyed, once by Esc and once along with the dialog.
class FindWindowTest : public QObject {
    Q_OBJECT

    static QList<FindWindow*> Windows(QWidget* host)
    {
        QList<FindWindow*> shown;
        // Direct children only, and hidden ones skipped, so a closed window that still awaits
        // deletion does not count as open.
        for (FindWindow* w : host->findChildren<FindWindow*>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                shown << w;
        return shown;
    }
    static QString CountLabel(FindWindow* w)
    {
        // The count label is recognised by its wording, such as "共 2 个" or "1 / 2", and the first
        // hit wins; another label containing a slash could be taken for it. An empty string means
        // no label matched.
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->text().contains(QLatin1Char('/')) || l->text().contains(QStringLiteral("个"))
                || l->text() == QStringLiteral("无匹配") || l->text() == QStringLiteral("计数中…"))
                return l->text();
        return QString();
    }
    static QStringList Labels(FindWindow* w)
    {
        QStringList texts;
        for (QLabel* l : w->findChildren<QLabel*>())
            texts << l->text();
        return texts;
    }
    // Ctrl+F to the focused main window.
    static FindWindow* PressCtrlF(DialogFixture& f)
    {
        QWidget* host = f.dlg->hostWidget();
        host->activateWindow();
        // Activation is asynchronous, and the shortcut is sent only once the main window is
        // active.
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == host; }))
            return nullptr;
        QWidget* focused = f.Item(IDC_EDIT_SEND);
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_F, Qt::ControlModifier);
        const QList<FindWindow*> shown = Windows(host);
        // Exactly one window must be showing: a second Ctrl+F that opened another would give
        // nullptr here.
        return shown.size() == 1 ? shown[0] : nullptr;
    }
    static void Receive(DialogFixture& f, const QByteArray& bytes)
    {
        // The counter is cumulative, so the wait is for the old value plus this write, which lets
        // a test call this repeatedly.
        const int before = f.dlg->m_nReceiveCount;
        f.pty.Write(bytes);
        QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_nReceiveCount == before + bytes.size(); }));
        QCoreApplication::processEvents();
    }

private slots:
    void ctrlFOpensTheWindowAndEnterFindsNext()
    {
        DialogFixture f;
        f.Start();
        f.OpenPort();
        Receive(f, "boot ok\r\nkernel panic: bus\r\nretry\r\nsecond panic\r\n");
        QWidget* host = f.dlg->hostWidget();
        auto* area = qobject_cast<fw::LogArea*>(f.Item(IDC_EDIT_RECEIVE));
        QVERIFY(area);

        FindWindow* w = PressCtrlF(f);
        QVERIFY(w);
        // Owned by the main window yet a top-level window of its own, and not modal.
        QCOMPARE(w->parentWidget(), host);
        QVERIFY(w->isWindow());
        QVERIFY(!w->isModal());
        QVERIFY(host->screen()->availableGeometry().contains(w->geometry()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->box()));

        QTest::keyClicks(w->box(), QStringLiteral("PANIC"));
        // Compared without waiting, so the count has to be finished when the last key returns;
        // "计数中…" would fail.
        QCOMPARE(CountLabel(w), QStringLiteral("共 2 个"));
        QTest::keyClick(w->box(), Qt::Key_Return);
        QCOMPARE(area->selectedText(), QStringLiteral("panic"));
        // Each CR LF takes two positions: "boot ok" and its line end fill 0 to 8, "kernel " fills
        // 9 to 15, so the match starts at 16. The second one starts at 42.
        QCOMPARE(area->selectionStart(), qint64(16));
        QCOMPARE(CountLabel(w), QStringLiteral("1 / 2"));
        QTest::keyClick(w->box(), Qt::Key_F3);
        QCOMPARE(area->selectionStart(), qint64(42));
        QCOMPARE(CountLabel(w), QStringLiteral("2 / 2"));
        QTest::keyClick(w->box(), Qt::Key_Return);
        QCOMPARE(area->selectionStart(), qint64(16));
        QVERIFY(Labels(w).contains(QStringLiteral("已从头开始")));
        // Backwards from the first match wraps to the last one.
        QTest::keyClick(w->box(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(area->selectionStart(), qint64(42));
        QTest::keyClick(w->box(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(area->selectionStart(), qint64(16));
        // The case box.
        w->findChild<QCheckBox*>()->click();
        QCOMPARE(CountLabel(w), QStringLiteral("无匹配"));
        w->findChild<QCheckBox*>()->click();
        QTest::keyClick(w->box(), Qt::Key_Return);

        // Ctrl+C in the area copies the match.
        QApplication::clipboard()->clear();
        // The find window holds the focus until now, so the main window must be active before the
        // area can get Ctrl+C.
        host->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), host);
        area->setFocus();
        QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("panic"));

        // A second Ctrl+F raises the same window with its text selected.
        QCOMPARE(PressCtrlF(f), w);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->box()));
        QCOMPARE(w->box()->selectedText(), QStringLiteral("PANIC"));

        // Esc closes it alone; the main window goes on and follows its end.
        QPointer<FindWindow> gone = w;
        QTest::keyClick(w->box(), Qt::Key_Escape);
        // Once this turns null, w dangles and must not be used again.
        QTRY_VERIFY(gone.isNull());
        QVERIFY(!f.dlg->IsEnded());
        QVERIFY(host->isVisible());
        QVERIFY(area->followsEnd());
        QVERIFY(!area->highlight());
        Receive(f, "after\r\n");
        QVERIFY(f.boxes.empty());
    }

    void hexDisplayMakesTheBoxBytes()
    {
        DialogFixture f;
        f.Start();
        f.OpenPort();
        f.dlg->GetDlgItem(IDC_CHECK_HEXDISPLAY)->SendMessage(fw::BM_SETCHECK, fw::BST_CHECKED);
        // The length is explicit because the data holds a zero byte, at which a plain C string
        // would end.
        Receive(f, QByteArray("\x31\x0d\x0a\xad\x0a\x00\x0d\x0a", 8));
        QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("31 d a ad a 0 d a "));
        auto* area = qobject_cast<fw::LogArea*>(f.Item(IDC_EDIT_RECEIVE));
        FindWindow* w = PressCtrlF(f);
        QVERIFY(w);
        QTest::keyClicks(w->box(), QStringLiteral("0d 0a"));
        // Matching goes by whole bytes: the text "d a" also occurs at 8, inside "ad a", but that
        // is bytes ad 0a and is not counted.
        QCOMPARE(CountLabel(w), QStringLiteral("共 2 个"));
        QTest::keyClick(w->box(), Qt::Key_Return);
        QCOMPARE(area->selectedText(), QStringLiteral("d a"));
        QCOMPARE(area->selectionStart(), qint64(3));
        QTest::keyClick(w->box(), Qt::Key_Return);
        // Bytes are shown without zero padding, each followed by a space, so the last 0d 0a starts
        // at 14.
        QCOMPARE(area->selectionStart(), qint64(14));
        // A pattern that is no byte sequence: told in the window, no box.
        w->box()->setText(QStringLiteral("zz"));
        QVERIFY(Labels(w).join(QLatin1Char('\n')).contains(QStringLiteral("HEX格式不对")));
        QTest::keyClick(w->box(), Qt::Key_Return);
        QVERIFY(f.boxes.empty());
        // A single digit is a complete byte: "0" finds the one 00.
        w->box()->setText(QStringLiteral("0"));
        QCOMPARE(CountLabel(w), QStringLiteral("共 1 个"));
        // Back to text: the box reads as text again.
        f.dlg->GetDlgItem(IDC_CHECK_HEXDISPLAY)->SendMessage(fw::BM_SETCHECK, fw::BST_UNCHECKED);
        w->box()->setText(QStringLiteral("d a"));
        QTRY_VERIFY(!w->session()->hex());
        // The area still shows the hex digits, now searched as plain text, so "d a" matches at 3,
        // 8 and 14.
        QCOMPARE(CountLabel(w), QStringLiteral("共 3 个"));
        // The dialog going takes the window with it.
        QPointer<FindWindow> second = w;
        f.dlg.reset();
        // No waiting here: the window must be gone by the time reset() returns.
        QVERIFY(second.isNull());
    }
};

QTEST_MAIN(FindWindowTest)
#include "find_window_test.moc"
