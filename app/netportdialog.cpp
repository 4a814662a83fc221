/*
 * Asks for a COM number and a network URL and hands the pair on as a port mapping. The constructor
 * builds the form and routes 确定 to accept(), which checks the URL alone and then the mapping as a
 * whole. A failed check shows a warning and leaves the dialog open with its input.
 */
#include "netportdialog.h"

#include "portmap.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

NetPortDialog::NetPortDialog(QWidget* parent)
    : QDialog(parent), m_port(new QComboBox(this)), m_url(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("映射网络端口"));
    for (int n = comm::kFirstPort; n <= comm::kLastPort; ++n)
        m_port->addItem(QStringLiteral("COM%1").arg(n), n);
    // Index 0 is kFirstPort, so this selects the entry of kLastPort - 2.
    m_port->setCurrentIndex(comm::kLastPort - comm::kFirstPort - 2);  // COM13, out of the usual way
    m_url->setPlaceholderText(QStringLiteral("rfc2217://主机:端口 或 tcp://主机:端口"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &NetPortDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NetPortDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("端口："), m_port);
    form->addRow(QStringLiteral("地址："), m_url);
    form->addRow(buttons);
}

void NetPortDialog::accept()
{
    const QString url = m_url->text().trimmed();
    QString error;
    const QString problem = comm::NetworkPathProblem(url);
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("%1：%2").arg(problem, url));
        return;
    }
    // The URL is put in last, so a percent sequence in it is not taken for a place marker.
    if (!comm::ParsePortMapping(QStringLiteral("COM%1=%2").arg(m_port->currentData().toInt()).arg(url), &error)) {
        QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    QDialog::accept();
}
