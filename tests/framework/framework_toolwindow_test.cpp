// Where a window of its own first stands: beside the main window where the
// screen has room, else where it covers the least of it, and always whole
// on the screen.
#include "toolwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {
// A window of its own whose layout asks for `hint`.
class Tool : public QWidget {
public:
    explicit Tool(QSize hint) : m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};
} // namespace

class ToolWindowTest : public QObject {
    Q_OBJECT
private slots:
    void placed_data();
    void placed();
};

void ToolWindowTest::placed_data()
{
    QTest::addColumn<QRect>("owner");   // in parts of the screen's size, per mille
    QTest::addColumn<QSize>("window");  // the same
    QTest::addColumn<QString>("side");  // where it is to stand
    QTest::newRow("room on the right") << QRect(50, 100, 400, 400) << QSize(300, 300) << "right";
    QTest::newRow("only room on the left") << QRect(550, 100, 400, 400) << QSize(300, 300) << "left";
    QTest::newRow("only room below") << QRect(300, 50, 400, 400) << QSize(500, 300) << "below";
    QTest::newRow("only room above") << QRect(300, 550, 400, 400) << QSize(500, 300) << "above";
    // Wider than the room on either side of a main window in the middle:
    // below it, over its lower edge, covers less than over its side.
    QTest::newRow("no room: least covered") << QRect(260, 200, 480, 480) << QSize(740, 400) << "least";
}

void ToolWindowTest::placed()
{
    QFETCH(QRect, owner);
    QFETCH(QSize, window);
    QFETCH(QString, side);
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    auto scaled = [&](int x, int y) { return QPoint(avail.left() + avail.width() * x / 1000, avail.top() + avail.height() * y / 1000); };
    QWidget main;
    main.setGeometry(QRect(scaled(owner.left(), owner.top()), scaled(owner.right() + 1, owner.bottom() + 1) - QPoint(1, 1)));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QPoint size = scaled(window.width(), window.height()) - avail.topLeft();
    Tool tool(QSize(size.x(), size.y()) - QSize(16, 40));
    fw::PlaceBeside(&tool, &main);

    const QRect frame = main.frameGeometry();
    const QRect placed(tool.pos(), tool.size() + QSize(16, 40));  // with room for its frame
    QVERIFY2(avail.contains(placed), qPrintable(QStringLiteral("off the screen: %1,%2 %3x%4")
                                                    .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
    if (side == QLatin1String("right"))
        QCOMPARE(placed.left(), frame.right() + 1);
    else if (side == QLatin1String("left"))
        QCOMPARE(placed.right(), frame.left() - 1);
    else if (side == QLatin1String("below"))
        QCOMPARE(placed.top(), frame.bottom() + 1);
    else if (side == QLatin1String("above"))
        QCOMPARE(placed.bottom(), frame.top() - 1);
    if (side != QLatin1String("least")) {
        QVERIFY(!placed.intersects(frame));
        return;
    }
    // Every other spot whole on the screen covers at least as much.
    const QRect covered = placed.intersected(frame);
    const qint64 area = qint64(covered.width()) * covered.height();
    QVERIFY(area > 0);
    for (int x = avail.left(); x + placed.width() <= avail.right() + 1; x += 8) {
        for (int y = avail.top(); y + placed.height() <= avail.bottom() + 1; y += 8) {
            const QRect other = QRect(QPoint(x, y), placed.size()).intersected(frame);
            QVERIFY2(qint64(other.width()) * other.height() >= area - 8 * qint64(frame.width() + frame.height()),
                     qPrintable(QStringLiteral("%1,%2 covers less").arg(x).arg(y)));
        }
    }
}

QTEST_MAIN(ToolWindowTest)
#include "framework_toolwindow_test.moc"
