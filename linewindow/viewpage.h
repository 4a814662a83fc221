// The page "显示": what the receive area draws around its text (the time
// of arrival, event marks, colour escapes), in step with the system menu's
// switches of the same names both ways.
#pragma once

#include "textcontrol.h"

#include <QWidget>

class LineSendHost;
class QCheckBox;

class ViewPage : public QWidget {
    Q_OBJECT
public:
    explicit ViewPage(LineSendHost* host, QWidget* parent = nullptr);

private:
    void refresh();

    struct Switch {
        fw::ViewOption option;
        QCheckBox* box;
    };
    LineSendHost* m_host;
    Switch m_switches[3];
};
