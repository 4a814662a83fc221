/*
 * Shows a table with the watcher's serial devices first and then a row for each COM number mapped
 * to a network path. Changes from the watcher, changes from NetStatus() and an accepted mapping
 * dialog all lead to fill(), which writes every cell again from the current state instead of
 * applying differences. Open() finds an existing window among the children of the owner's
 * top-level window, and InstallPortManager() registers a shell command that calls it.
 */
#include "portmanager.h"

#include "ctavodlg.h"
#include "netaddress.h"
#include "netmessage.h"
#include "netportdialog.h"
#include "netstatus.h"
#include "portmap.h"
#include "serialwatcher.h"
#include "services.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The header labels and the device array in fill() are matched to these by position, so a new
// column goes into all three at the same place, before kColumns, which serves as the count.
enum Column {
    kDevice, kPorts, kLabel, kStable, kDriver, kUsb, kMaker, kProduct, kSerial, kState, kHint,
    kColumns
};

// {3, 5} gives "COM3, COM5"; an empty list gives an empty cell.
QString Ports(const QList<int>& ports)
{
    QStringList names;
    for (int n : ports)
        names << QStringLiteral("COM%1").arg(n);
    return names.join(QStringLiteral(", "));
}

} // namespace

PortManagerWindow::PortManagerWindow(QWidget* owner, const comm::DeviceRoots& roots)
    : QWidget(owner, Qt::Window),
      m_watcher(new comm::SerialDeviceWatcher(roots, this)),
      m_table(new QTableWidget(0, kColumns, this)),
      m_status(new QLabel(this))
{
    setWindowTitle(QStringLiteral("串口管理"));
    // Closing destroys the window together with its child watcher, so the next Open() finds
    // nothing to raise and builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    m_table->setHorizontalHeaderLabels({QStringLiteral("设备"), QStringLiteral("端口"),
                                        QStringLiteral("标签"), QStringLiteral("固定名称"),
                                        QStringLiteral("驱动"), QStringLiteral("USB 标识"),
                                        QStringLiteral("制造商"), QStringLiteral("产品"),
                                        QStringLiteral("序列号"), QStringLiteral("状态"),
                                        QStringLiteral("说明")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    // Every column as wide as its widest cell and its caption, measured
    // again whenever a cell, the font or the style changes, so that a path
    // or a name never shows cut. The last one is not stretched to the
    // window's edge either: stretched, it would shrink to what is left
    // and cut a long hint; a wide table scrolls instead.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
#if defined(_WIN32)
    m_status->setText(m_watcher->followsUdev()
                          ? QStringLiteral("设备插拔由系统即时通知；占用情况每秒刷新。")
                          : QStringLiteral("每秒重新读取系统的串口列表。"));
#else
    m_status->setText(m_watcher->followsUdev()
                          ? QStringLiteral("设备插拔由 udev 即时通知；占用情况每秒刷新。")
                          : QStringLiteral("未运行 udev：每秒重新读取 /sys 与 /dev。"));
#endif
    m_mapNetwork = new QPushButton(QStringLiteral("映射网络端口..."), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_mapNetwork);
    layout->addLayout(bottom);
    resize(960, 320);
    connect(m_watcher, &comm::SerialDeviceWatcher::changed, this, &PortManagerWindow::fill);
    // Network ports are rows of their own, their state as it changes.
    connect(&comm::NetStatus(), &comm::NetStatusBoard::changed, this, &PortManagerWindow::fill);
    // The dialog runs a nested event loop, so fill() can also run from the signals above while it
    // is open. Once it is accepted, the table is filled directly and shows the new row without
    // waiting for a signal.
    connect(m_mapNetwork, &QPushButton::clicked, this, [this] {
        NetPortDialog dialog(this);
        if (dialog.exec() == QDialog::Accepted)
            fill();
    });
    fill();
}

void PortManagerWindow::fill()
{
    const QList<comm::SerialDevice>& list = m_watcher->devices();
    QList<int> network;
    for (int n = comm::kFirstPort; n <= comm::kLastPort; ++n) {
        if (comm::IsNetworkPath(comm::PortPath(n)))
            network << n;
    }
    // Removed rows take their items with them; added rows start without items, which the inner
    // loop creates.
    m_table->setRowCount(int(list.size() + network.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // Made anew for each row: columns a network row leaves unset are written as empty text,
        // which clears what a device row showed there before.
        QString cells[kColumns];
        if (row < list.size()) {
            const comm::SerialDevice& d = list[row];
            const QString device[kColumns] = {
                d.path,         Ports(d.ports), d.label,           d.stableName,
                d.driver,       d.usbId,        d.manufacturer,    d.product,
                d.serialNumber, comm::StateText(d), comm::StateHint(d)};
            std::copy(std::begin(device), std::end(device), std::begin(cells));
        } else {
            // Network rows follow the devices: with 3 devices, row 3 is network[0] and row 4 is
            // network[1].
            const int n = network[row - list.size()];
            const QString url = comm::PortPath(n);
            cells[kDevice] = url;
            cells[kPorts] = QStringLiteral("COM%1").arg(n);
            cells[kDriver] = url.startsWith(QLatin1String("rfc2217")) ? QStringLiteral("RFC 2217")
                                                                       : QStringLiteral("TCP");
            // Looked up by URL, so two COM numbers mapped to the same URL show the same state.
            cells[kState] = comm::NetStateText(comm::NetStatus().state(url));
        }
        for (int c = 0; c < kColumns; ++c) {
            QTableWidgetItem* item = m_table->item(row, c);
            // Existing items are kept and only their text changes, so a refresh does not drop the
            // selection. The selection stays with the row number, not with the device shown there.
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(row, c, item);
            }
            item->setText(cells[c]);
        }
    }
}

PortManagerWindow* PortManagerWindow::Open(QWidget* owner)
{
    // Any widget inside a window leads to the same top-level parent, and so to the same port
    // manager. Without an owner there is nothing to search, and a new window is made.
    QWidget* top = owner ? owner->window() : nullptr;
    PortManagerWindow* w = top ? top->findChild<PortManagerWindow*>(QString(), Qt::FindDirectChildrenOnly)
                               : nullptr;
    if (!w)
        w = new PortManagerWindow(top);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void InstallPortManager()
{
#if defined(_WIN32)
    // The system's device manager answers "串口管理" there; ours is the
    // system menu's "端口列表...".
    const QString target = QString::fromLatin1(CtavoDlg::kPortListTarget);
#else
    const QString target = QStringLiteral("devmgmt.msc");
#endif
    fw::RegisterShellCommand(target, [](QWidget* owner) {
        PortManagerWindow::Open(owner);
        return true;
    });
}
