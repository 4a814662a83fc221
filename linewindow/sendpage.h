// The page "发送": how the send area's text goes out, as typed or read as
// hex bytes, and what ends every send. It sets the main window's send
// options, which the send button, the timer and the other pages use, and
// follows them when they change elsewhere (the command line, another page).
#pragma once

#include "sendoptions.h"

#include <QWidget>

class LineSendHost;
class QButtonGroup;

class SendPage : public QWidget {
    Q_OBJECT
public:
    SendPage(LineSendHost* host, QWidget* parent);

    QButtonGroup* formatGroup() const { return m_format; }    // ids: 0 text, 1 hex
    QButtonGroup* lineEndGroup() const { return m_lineEnd; }  // ids: LineEnd's values

private:
    void showOptions();
    void takeChoice();

    LineSendHost* m_host;
    QButtonGroup* m_format;
    QButtonGroup* m_lineEnd;
    bool m_showing = false;
};
