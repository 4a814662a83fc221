// Picks an item from a list's drop-down with the mouse, as a user does:
// one selection change.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <QWidget>

inline void ChooseFromPopup(QWidget* list, int index)
{
    auto* c = qobject_cast<QComboBox*>(list);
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
