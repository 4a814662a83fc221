// Keys a dialog's message map takes from one of its edits, on a dialog of
// the main template that knows nothing of the program's handlers: the key
// goes to the handler and not into the edit; the same key in another edit,
// and every other key in this one, reach the edit as before.
#include "dialogfixture.h"

#include <QApplication>
#include <QLineEdit>

namespace {

class KeyCounter : public fw::Dialog {
public:
    KeyCounter() : fw::Dialog(IDD_MAIN_DIALOG) {}
    int pressed = 0;
    void OnKey() { ++pressed; }
    const fw::MessageMap* GetMessageMap() const override
    {
        static const fw::MessageMap map{
            {fw::OnControlKey(IDC_EDIT_INTERVAL, Qt::CTRL | Qt::Key_Down, &KeyCounter::OnKey),
             fw::OnControlKey(IDC_EDIT_INTERVAL, Qt::Key_X, &KeyCounter::OnKey)}};
        return &map;
    }
};

} // namespace

class ControlKeysTest : public QObject {
    Q_OBJECT
private slots:
    void mappedKeysGoToTheHandlerOnly();
};

void ControlKeysTest::mappedKeysGoToTheHandlerOnly()
{
    DialogFixture::PrepareProgram();
    KeyCounter d;
    QVERIFY(d.Create());
    QVERIFY(QTest::qWaitForWindowExposed(d.hostWidget()));
    QWidget* period = d.GetDlgItem(IDC_EDIT_INTERVAL)->widget();
    QWidget* area = d.GetDlgItem(IDC_EDIT_SEND)->widget();
    period->setEnabled(true);
    period->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), period);
    auto* box = qobject_cast<QLineEdit*>(period);
    QVERIFY(box);
    box->clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1x2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier);
    // On the keypad too: the same arrow.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(d.pressed, 3);
    QCOMPARE(box->text(), QStringLiteral("12"));
    // With other modifiers it is another key, the edit's.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::ShiftModifier);
    QCOMPARE(box->text(), QStringLiteral("12x"));
    QCOMPARE(d.pressed, 3);

    area->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), area);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xx"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(d.GetDlgItem(IDC_EDIT_SEND)->GetWindowText(), QStringLiteral("xx"));
    QCOMPARE(d.pressed, 3);
}

QTEST_MAIN(ControlKeysTest)
#include "framework_controlkeys_test.moc"
