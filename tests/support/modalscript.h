// Driving the modal windows a handler opens (file dialogs, message boxes)
// as a user would, from timers that run inside their modal loops.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

// Acts on the modal windows that open while a handler runs: each step gets
// the next modal window that shows (a window shown again after a nested
// one closes counts as a new one). A step runs from its own zero timer, so
// that the script goes on inside a modal loop the step starts. A window
// that no running step is for is rejected after 2 s, and any after 30 s,
// so that a failing test ends instead of hanging.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    explicit ModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_poll, &QTimer::timeout, this, &ModalScript::Poll);
        m_poll.start(10);
        m_clock.start();
    }
    bool Finished() const { return m_next == m_steps.size() && m_targets.empty(); }
    bool RejectedAny() const { return m_rejected; }

private:
    void Poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (w != m_last && m_next < m_steps.size() && m_clock.elapsed() < 30000) {
            m_last = w;
            m_targets.push_back(w);
            QPointer<QWidget> target(w);
            QTimer::singleShot(0, this, [this, target, k = m_next++] {
                if (target && QTest::qWaitForWindowExposed(target))
                    m_steps[k](target);
                m_targets.pop_back();
            });
            return;
        }
        // A window a running step is for (its own or one it returns to).
        if (std::find(m_targets.begin(), m_targets.end(), w) != m_targets.end() &&
            m_clock.elapsed() < 30000)
            return;
        if (w != m_untaken) {
            m_untaken = w;
            m_untakenClock.start();
        } else if (m_untakenClock.elapsed() > 2000 || m_clock.elapsed() > 30000) {
            m_rejected = true;
            if (auto* dlg = qobject_cast<QDialog*>(w))
                dlg->reject();
        }
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    std::vector<QWidget*> m_targets;  // of the steps running, innermost last
    bool m_rejected = false;
    QWidget* m_last = nullptr;
    QWidget* m_untaken = nullptr;
    QTimer m_poll;
    QElapsedTimer m_clock;
    QElapsedTimer m_untakenClock;
};

// What the file list of a file dialog shows.
inline QStringList Listed(QFileDialog* dlg)
{
    auto* view = dlg->findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model())
        return {QStringLiteral("<no list>")};
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < view->model()->rowCount(root); ++r)
        if (!view->isRowHidden(r))
            names << view->model()->index(r, 0, root).data().toString();
    names.sort();
    return names;
}

// Types into the control that has the focus in the dialog (its name box
// when it opens), replacing what it holds.
inline void Type(QWidget* dlg, const QString& text)
{
    QWidget* focus = dlg->focusWidget();
    QVERIFY2(qobject_cast<QLineEdit*>(focus), "the name box has the focus");
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus, text);
}

inline void TypeAndEnter(QWidget* dlg, const QString& text)
{
    Type(dlg, text);
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
}

// In the file dialog: goes to the folder (typed, as a user can), then
// waits until its list shows.
inline void GoTo(QWidget* w, const QString& folder, const QString& expectListed)
{
    auto* dlg = qobject_cast<QFileDialog*>(w);
    QVERIFY(dlg);
    TypeAndEnter(dlg, folder);
    QVERIFY2(QTest::qWaitFor([&] { return Listed(dlg).contains(expectListed); }, 5000),
             qPrintable(Listed(dlg).join(u',')));
}

// Presses a key in a box's window, as a user does (input that modality
// would refuse elsewhere reaches it).
inline void KeyToWindow(QWidget* w, Qt::Key key)
{
    QTest::keyClick(w->windowHandle(), key);
}
