// The main window as the window "线路与发送" and its pages see it, for
// testing them without the main dialog: a plain owner window, a real
// serial component that reads what comes in as the dialog does (to the
// tap while one is set, else to the receive area), and the calls written
// down. A test that needs the main window's answer to a call of its own
// overrides that call.
#pragma once

#include "commevents.h"
#include "linesendhost.h"
#include "portmap.h"
#include "quicklist.h"
#include "sendformat.h"
#include "sendhistory.h"
#include "serialcontrol.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class FakeLineHost : public LineSendHost {
public:
    // `port` is the component's port number; 0 leaves it unset, for a
    // component that stays closed.
    explicit FakeLineHost(short port = 0)
    {
        if (port > 0)
            control.setCommPort(port);
        control.setInputMode(1);
        control.setInBufferSize(1024);
        control.setRThreshold(1);
        control.setEventSink([this](int id) {
            if (id != comm::kOnCommEvent || control.commEvent() != comm::CommEvReceive)
                return;
            const QByteArray bytes = control.input().toByteArray();
            counted += bytes.size();
            if (tap)
                tap(bytes);
            else
                received += bytes;
        });
    }
    ~FakeLineHost() override
    {
        if (m_mapped)
            comm::ResetPortPaths();
    }

    // The port number's device becomes `path`; then opened and told, as
    // the main window's Open does.
    void open(const QString& path)
    {
        comm::SetPortPath(control.commPort(), path);
        m_mapped = true;
        control.setPortOpen(true);
        emit news.portOpenChanged(true);
    }
    void close()
    {
        control.setPortOpen(false);
        emit news.portOpenChanged(false);
    }

    QWidget* ownerWidget() override { return &owner; }
    SerialControl* serialControl() override { return &control; }
    LineSendEvents* events() override { return &news; }
    bool chooseBaudRate(qint32) override { return false; }
    qint32 baudRate() override { return control.settings().section(QLatin1Char(','), 0, 0).toInt(); }
    SendOptions sendOptions() override { return options; }
    void setSendOptions(const SendOptions& how) override
    {
        options = how;
        ++optionsSet;
        emit news.sendOptionsChanged();
    }
    QString sendAreaText() override { return area; }
    void setSendAreaText(const QString& text) override
    {
        area = text;
        areaSets << text;
    }
    // As the send button: refused while closed or for bad hex, else the
    // bytes go out through the component, are noted in the history and
    // told.
    bool sendNow(const QString& text, const SendOptions& how) override
    {
        QVariant data;
        if (how.hex) {
            QByteArray bytes;
            if (control.portOpen() && ParseHexSend(text, &bytes, nullptr))
                data = QVariant(bytes + LineEndBytes(how.lineEnd));
        } else if (control.portOpen()) {
            data = QVariant(text + QLatin1StringView(LineEndBytes(how.lineEnd)));
        }
        if (!data.isValid()) {
            ++refused;
            return false;
        }
        control.output(data);
        sends << text;
        sentTexts.add(text);
        emit news.sent(text, how);
        return true;
    }
    void setInputTap(std::function<void(const QByteArray&)> t) override
    {
        tap = std::move(t);
        tapChanges << bool(tap);
    }
    SendHistory& history() override { return sentTexts; }
    QuickSendList& quickList() override { return quick; }
    bool viewOption(fw::ViewOption option) override { return viewOptions & (1u << unsigned(option)); }
    void setViewOption(fw::ViewOption option, bool on) override
    {
        const unsigned bit = 1u << unsigned(option);
        viewOptions = on ? viewOptions | bit : viewOptions & ~bit;
        emit news.viewOptionsChanged();
    }

    QWidget owner;
    SerialControl control;
    LineSendEvents news;
    SendHistory sentTexts;
    QuickSendList quick;
    SendOptions options;
    int optionsSet = 0;  // setSendOptions calls
    QString area;        // the send area
    QStringList areaSets;
    QStringList sends;  // texts that went out
    int refused = 0;
    std::function<void(const QByteArray&)> tap;
    QList<bool> tapChanges;  // set (true) or given back (false), in turn
    QByteArray received;     // the receive area
    qint64 counted = 0;      // the receive counter: tapped bytes too
    unsigned viewOptions = 0;  // bits of fw::ViewOption

private:
    bool m_mapped = false;
};
