// A small host for the pages of sent texts and of the quick-send list:
// it sends through a real serial component on a pty, as the main window
// does, and notes what the pages ask of it.
#pragma once

#include "linesendhost.h"
#include "portmap.h"
#include "ptypair.h"
#include "quicklist.h"
#include "sendformat.h"
#include "sendhistory.h"
#include "serialterminal.h"

#include <QStringList>

class ListsHost : public LineSendHost {
public:
    static constexpr int kPort = 9;

    ListsHost()
    {
        comm::SetPortPath(kPort, pty.path);
        terminal.open();
    }
    ~ListsHost() override { comm::ResetPortPaths(); }

    QWidget* ownerWidget() override { return nullptr; }
    SerialControl* serialControl() override { return terminal.control.get(); }
    LineSendEvents* events() override { return &lineEvents; }
    bool chooseBaudRate(qint32) override { return false; }
    qint32 baudRate() override { return 9600; }
    SendOptions sendOptions() override { return options; }
    void setSendOptions(const SendOptions& how) override { options = how; }
    QString sendAreaText() override { return area; }
    void setSendAreaText(const QString& text) override
    {
        area = text;
        areaSets << text;
    }
    // As the send button: refused while closed or for bad hex, else the
    // bytes go out, are noted in the history and told.
    bool sendNow(const QString& text, const SendOptions& how) override
    {
        QByteArray bytes;
        if (!terminal.comm.GetPortOpen() || (how.hex && !ParseHexSend(text, &bytes, nullptr))) {
            ++refused;
            return false;
        }
        if (!how.hex)
            bytes = text.toLatin1();
        terminal.comm.SetOutput(QVariant(bytes + LineEndBytes(how.lineEnd)));
        sends << text;
        sendHistory.add(text);
        emit lineEvents.sent(text, how);
        return true;
    }
    void setInputTap(std::function<void(const QByteArray&)>) override {}
    SendHistory& history() override { return sendHistory; }
    QuickSendList& quickList() override { return list; }

    Pty pty;
    Terminal terminal{kPort};
    LineSendEvents lineEvents;
    SendHistory sendHistory;
    QuickSendList list;
    SendOptions options;
    QString area;
    QStringList areaSets;
    QStringList sends;
    int refused = 0;
};
