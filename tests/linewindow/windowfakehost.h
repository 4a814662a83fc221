// A small host for the window "线路与发送" and its pages without the main
// dialog: a plain owner window, a real serial component (closed), and the
// calls written down.
#pragma once

#include "linesendhost.h"
#include "quicklist.h"
#include "sendhistory.h"
#include "serialcontrol.h"

#include <QWidget>

class WindowFakeHost : public LineSendHost {
public:
    WindowFakeHost() { owner.show(); }

    QWidget* ownerWidget() override { return &owner; }
    SerialControl* serialControl() override { return &serial; }
    LineSendEvents* events() override { return &news; }
    bool chooseBaudRate(qint32) override { return false; }
    qint32 baudRate() override { return 9600; }
    SendOptions sendOptions() override { return options; }
    void setSendOptions(const SendOptions& how) override
    {
        options = how;
        ++optionsSet;
        emit news.sendOptionsChanged();
    }
    QString sendAreaText() override { return area; }
    void setSendAreaText(const QString& text) override { area = text; }
    bool sendNow(const QString&, const SendOptions&) override { return false; }
    void setInputTap(std::function<void(const QByteArray&)> t) override { tap = std::move(t); }
    SendHistory& history() override { return sentTexts; }
    QuickSendList& quickList() override { return quick; }

    QWidget owner;
    SerialControl serial;
    LineSendEvents news;
    SendHistory sentTexts;
    QuickSendList quick;
    SendOptions options;
    int optionsSet = 0;
    QString area;
    std::function<void(const QByteArray&)> tap;
};
