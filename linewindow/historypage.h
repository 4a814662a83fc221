// The page of sent texts: every distinct text sent, the newest first,
// following new sends as they go out. Double click or Enter on one puts
// it back into the send area.
#pragma once

#include <QWidget>

class LineSendHost;
class QListWidget;
class QListWidgetItem;

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(LineSendHost* host, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void use(QListWidgetItem* item);

    LineSendHost* m_host;
    QListWidget* m_list;
};
