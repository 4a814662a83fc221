// The toolkit window behind a Dialog: turns key, size, paint and close
// events into the dialog's messages.
#pragma once

#include <QDialog>

namespace fw {

class Dialog;

class DialogHost : public QDialog {
    Q_OBJECT
public:
    explicit DialogHost(Dialog* dialog);
    bool inPaint() const { return m_inPaint; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    Dialog* m_dialog;
    bool m_inPaint = false;
};

} // namespace fw
