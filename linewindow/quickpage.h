// The page of the quick-send list: a table of its entries (text, format,
// line end, tick for the sequence, pause after it) with a send button on
// each; adding, removing and moving entries; running the ticked ones in
// sequence once or in a loop; loading and saving the list as a file.
// Every box refuses what the list cannot hold with a message, and then
// shows the entry as it was.
#pragma once

#include "sendsequence.h"

#include <QWidget>

class LineSendHost;
class QuickSendList;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class QuickPage : public QWidget {
    Q_OBJECT
public:
    enum Column { ColText, ColFormat, ColLineEnd, ColTick, ColDelay, ColSend, ColumnCount };

    explicit QuickPage(LineSendHost* host, QWidget* parent = nullptr);
    ~QuickPage() override;

private:
    void refresh();
    void fillRow(int row);
    void onItemChanged(QTableWidgetItem* item);
    void onFormatChosen(int row, int index);
    void onLineEndChosen(int row, int index);
    bool change(int row, const QuickSendEntry& entry);
    void refuse(const QString& why);
    void sendRow(int row);
    void addEntry();
    void removeEntry();
    void moveEntry(int by);
    void run(bool loop);
    void onSequenceFinished(const QString& reason);
    void showRunning();
    void load();
    void save();

    LineSendHost* m_host;
    QuickSendList& m_list;
    SendSequence m_sequence;
    QTableWidget* m_table;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_up;
    QPushButton* m_down;
    QPushButton* m_runOnce;
    QPushButton* m_runLoop;
    QPushButton* m_stop;
    QPushButton* m_load;
    QPushButton* m_save;
    QLabel* m_state;
    bool m_filling = false;  // set while the table is filled from the list
};
