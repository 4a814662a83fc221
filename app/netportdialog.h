// A small dialog of the port manager's: let a COM number stand for a
// network port while the program runs. The URL is checked as --port
// checks it; the mapping holds from the next open of that number.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

class NetPortDialog : public QDialog {
    Q_OBJECT
public:
    explicit NetPortDialog(QWidget* parent);

    QComboBox* portBox() const { return m_port; }
    QLineEdit* urlEdit() const { return m_url; }

    void accept() override;

private:
    QComboBox* m_port;
    QLineEdit* m_url;
};
