// The window "线路与发送": the line's settings and ways of sending beyond
// the main window's send area, one page a tab. Non-modal and owned by the
// main window: receiving goes on and the main window stays usable while it
// is open. One per main window; Esc closes it.
#pragma once

#include <QWidget>

class LineSendHost;
class QTabWidget;

class LineSendWindow : public QWidget {
    Q_OBJECT
public:
    // With its pages; its Qt parent is the host's owner widget.
    explicit LineSendWindow(LineSendHost* host);
    ~LineSendWindow() override;

    // Shows the one window of the host's main window, raising it when it
    // is open already.
    static LineSendWindow* Open(LineSendHost* host);
    // The shown window of the host's main window, or null.
    static LineSendWindow* Find(LineSendHost* host);

    void addPage(QWidget* page, const QString& title);
    QTabWidget* tabs() const { return m_tabs; }
    LineSendHost* host() const { return m_host; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    LineSendHost* m_host;
    QTabWidget* m_tabs;
};

// Puts the window's pages into it, in the order of their tabs.
void AddLineSendPages(LineSendWindow* window, LineSendHost* host);

// For the main dialog, which knows no widget: opens (or raises) the window,
// and closes it at once, before the host goes.
void OpenLineSendWindow(LineSendHost* host);
void CloseLineSendWindow(LineSendHost* host);
