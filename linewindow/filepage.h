// The page "文件": sends a file over the main window's port, as it is
// (as fast as the port takes it, or paced to the line's rate), by XMODEM
// or XMODEM-1K, or by YMODEM, with progress, rate and time left, and a
// cancel. While a protocol runs, the receiver's bytes go to the transfer
// instead of the receive area.
#pragma once

#include "devicelinks.h"
#include "filesender.h"

#include <QWidget>

#include <memory>

class LineSendHost;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class FilePage : public QWidget {
    Q_OBJECT
public:
    FilePage(LineSendHost* host, QWidget* parent);
    ~FilePage() override;  // a running transfer is cancelled

    bool sending() const { return m_sender->running(); }

private:
    void browse();
    void start();
    void cancel();
    void showProgress(const transfer::Progress& p);
    void onFinished(transfer::Outcome outcome, const QString& message);
    void setRunning(bool running);
    void refuse(const QString& message);

    LineSendHost* m_host;
    transfer::SerialControlLink m_link;
    std::unique_ptr<transfer::FileSender> m_sender;
    bool m_tapped = false;

    QLineEdit* m_path = nullptr;
    QPushButton* m_browse = nullptr;
    QComboBox* m_mode = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_figures = nullptr;
    QLabel* m_status = nullptr;
};
