// The page "线路" of the window "线路与发送": the rate (any the driver
// takes, and the one it actually runs), flow control, DTR and RTS, a
// break of a chosen length, and the modem lines CTS, DSR, DCD and RI.
// It works on the main window's serial component through the host; the
// rate goes through the host, as if chosen in the baud box.
#pragma once

#include <QWidget>

class LineSendHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class LinePage : public QWidget {
    Q_OBJECT
public:
    explicit LinePage(LineSendHost* host, QWidget* parent = nullptr);

    // The rates a user may type, as the baud box takes them.
    static constexpr qint32 kMinRate = 50;
    static constexpr qint32 kMaxRate = 12000000;
    static constexpr int kDefaultBreakMs = 250;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // The modem lines are followed only while the page shows.
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void applyRate();
    void chooseFlow(int index);
    void setLine(QCheckBox* box, bool dtr);
    void sendBreak();
    void showChosenRate();
    void showRate();
    void showFlowAndLines();
    void showModemLines();
    void refuse(const QString& caption, const QString& text);

    LineSendHost* m_host;
    QComboBox* m_rate = nullptr;
    QPushButton* m_applyRate = nullptr;
    QLabel* m_actualRate = nullptr;
    QComboBox* m_flow = nullptr;
    QCheckBox* m_dtr = nullptr;
    QCheckBox* m_rts = nullptr;
    QSpinBox* m_breakMs = nullptr;
    QPushButton* m_sendBreak = nullptr;
    QLabel* m_lamps[4] = {};
    QMetaObject::Connection m_watching;
};
