// The find window of a receive area: a text box, the case, next and
// previous, and where the search stands. Non-modal and owned by the main
// window, one per area; Enter, F3 and Esc act on it alone.
#pragma once

#include <QWidget>

#include <functional>

class FindSession;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace fw {
class TextControl;
}

class FindWindow : public QWidget {
    Q_OBJECT
public:
    FindWindow(fw::TextControl* area, std::function<bool()> hexShown);
    ~FindWindow() override;

    // Shows the area's window, raising it and selecting its text when it
    // is open already.
    static FindWindow* Open(fw::TextControl* area, std::function<bool()> hexShown);
    // The shown window of the area, or null.
    static FindWindow* Find(fw::TextControl* area);

    fw::TextControl* area() const { return m_area; }
    FindSession* session() const { return m_session; }
    QLineEdit* box() const { return m_box; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void patternEdited();
    void showState();
    void showKind();

    fw::TextControl* m_area;
    FindSession* m_session;
    QLabel* m_kind;
    QLineEdit* m_box;
    QCheckBox* m_case;
    QPushButton* m_next;
    QPushButton* m_prev;
    QLabel* m_count;
    QLabel* m_note;
};
