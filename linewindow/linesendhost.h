// What the window "线路与发送" and its pages need of the main window, and
// what the main window tells them. The main dialog implements the host;
// tests put in a small one of their own. Nothing here is a widget of the
// main window: the pages reach the port through the serial component and
// the send area only through these calls.
#pragma once

#include "sendoptions.h"
#include "textcontrol.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class SerialControl;
class SendHistory;
class QuickSendList;

// News from the main window, for the pages to follow.
class LineSendEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A text went out (send button, timer, a quick-send entry), as typed,
    // with the options it went out with.
    void sent(const QString& text, const SendOptions& how);
    // The port was opened or closed (also by a loss or a return).
    void portOpenChanged(bool open);
    // The line's settings changed (the baud box, a chosen rate).
    void settingsChanged();
    // The send options changed (command line or a page).
    void sendOptionsChanged();
    // What the receive area draws around its text changed (menu or a page).
    void viewOptionsChanged();
};

class LineSendHost {
public:
    virtual ~LineSendHost() = default;

    // The main window: the tool window's owner and the parent of boxes.
    virtual QWidget* ownerWidget() = 0;
    // The serial component of the main window (never null).
    virtual SerialControl* serialControl() = 0;
    virtual LineSendEvents* events() = 0;

    // A rate as if chosen in the baud box: an item of the list, or the one
    // added item; reconfigures an open port. False, with the message shown,
    // when the rate is out of range or the driver refuses it.
    virtual bool chooseBaudRate(qint32 baud) = 0;
    // The rate the baud box holds now: the open port's, or the next open's.
    virtual qint32 baudRate() = 0;

    virtual SendOptions sendOptions() = 0;
    virtual void setSendOptions(const SendOptions& how) = 0;

    // The send area's text, and putting one back into it.
    virtual QString sendAreaText() = 0;
    virtual void setSendAreaText(const QString& text) = 0;

    // Sends `text` the way the send button does, with `how` instead of
    // the send options: counted, noted in the history, refused with a
    // message (hex that does not parse, a closed port). False when
    // nothing went out.
    virtual bool sendNow(const QString& text, const SendOptions& how) = 0;

    // While set, received bytes go to `tap` instead of the receive area;
    // the receive counter and the capture file still count them. An empty
    // function gives them back to the receive area.
    virtual void setInputTap(std::function<void(const QByteArray&)> tap) = 0;

    // The texts sent, newest first, and the quick-send list: the main
    // window's, kept while it lives, whether the window shows or not.
    virtual SendHistory& history() = 0;
    virtual QuickSendList& quickList() = 0;

    // What the receive area draws around its text (the system menu's
    // switches of the same names stay in step).
    virtual bool viewOption(fw::ViewOption option) = 0;
    virtual void setViewOption(fw::ViewOption option, bool on) = 0;
};
