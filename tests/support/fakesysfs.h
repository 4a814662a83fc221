// A sysfs and /dev tree in a temporary folder, shaped like the kernel's:
// USB adapters (usb-serial and CDC-ACM), UARTs behind the serial-base bus
// (one a phantom), a virtual terminal and by-id links.
#pragma once

#include "serialdevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// A sysfs and /dev tree shaped like the kernel's.
class FakeTree {
public:
    // QTemporaryDir makes its folder accessible to its owner only, so without the wider mode a run
    // under another user could not reach anything below it.
    FakeTree()
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);  // for "nobody"
        Mkdir(QStringLiteral("sys/class/tty"));
        Mkdir(QStringLiteral("dev/serial/by-id"));
        // Driver folders stand here even while no device is bound to them; Link makes others on
        // demand, such as usbserial_generic.
        for (const char* d : {"bus/usb-serial/drivers/ftdi_sio", "bus/usb/drivers/cdc_acm",
                              "bus/serial-base/drivers/port", "bus/serial-base/drivers/ctrl",
                              "bus/platform/drivers/serial8250"})
            Mkdir(QStringLiteral("sys/") + QLatin1String(d));
    }

    QString sys() const { return m_dir.filePath(QStringLiteral("sys")); }
    QString dev() const { return m_dir.filePath(QStringLiteral("dev")); }
    comm::DeviceRoots roots() const { return {sys(), dev()}; }

    // A USB adapter: usb device `usb` with its attributes; the tty below
    // interface `usb`:1.0, under a usb-serial port when `usbSerial`.
    void AddUsb(const QString& tty, const QString& usb, const QString& driver, bool usbSerial,
                const QStringList& attributes /* vendor, product, maker, name, serial */)
    {
        const QString device = QStringLiteral("sys/devices/pci0000:00/usb1/") + usb;
        // The order fixes what each entry of `attributes` means, and five is the most it may hold.
        // A shorter list leaves the later files absent, not empty: two entries write only idVendor
        // and idProduct.
        const char* names[] = {"idVendor", "idProduct", "manufacturer", "product", "serial"};
        for (int i = 0; i < attributes.size(); ++i)
            Write(device + QLatin1Char('/') + QLatin1String(names[i]), attributes[i] + QLatin1Char('\n'));
        QString port = device + QLatin1Char('/') + usb + QStringLiteral(":1.0");
        // A usb-serial adapter has one more level than CDC-ACM, with a driver on each: for ttyUSB0
        // on 1-1, 1-1/1-1:1.0 links to usbserial_generic and 1-1/1-1:1.0/ttyUSB0 to ftdi_sio. The
        // tty's device link thus leads to the inner one.
        if (usbSerial) {
            Mkdir(port);
            Link(port + QStringLiteral("/driver"), QStringLiteral("sys/bus/usb/drivers/usbserial_generic"));
            port += QLatin1Char('/') + tty;
            Link(port + QStringLiteral("/driver"), QStringLiteral("sys/bus/usb-serial/drivers/") + driver);
        } else {
            Link(port + QStringLiteral("/driver"), QStringLiteral("sys/bus/usb/drivers/") + driver);
        }
        AddTty(tty, port, {});
    }

    // A UART as kernels from 6.5 show it: port and controller devices of
    // the serial-base bus between the tty and the platform driver.
    void AddUart(const QString& tty, int index, int type)
    {
        const QString platform = QStringLiteral("sys/devices/platform/serial8250");
        Mkdir(platform);
        // Every UART shares this platform folder, so from the second call on the link already
        // exists and the failed attempt is ignored.
        Link(platform + QStringLiteral("/driver"), QStringLiteral("sys/bus/platform/drivers/serial8250"));
        const QString ctrl = platform + QStringLiteral("/serial8250:%1").arg(index);
        Mkdir(ctrl);
        Link(ctrl + QStringLiteral("/driver"), QStringLiteral("sys/bus/serial-base/drivers/ctrl"));
        // Index 1 gives serial8250/serial8250:1/serial8250:1.0, with the tty folder below that.
        const QString port = ctrl + QStringLiteral("/serial8250:%1.0").arg(index);
        Mkdir(port);
        Link(port + QStringLiteral("/driver"), QStringLiteral("sys/bus/serial-base/drivers/port"));
        AddTty(tty, port, QString::number(type));
    }

    // Unlike AddTty, this writes neither a device link nor a type file, so nothing leads from the
    // tty to a driver.
    void AddVirtual(const QString& tty)
    {
        const QString dir = QStringLiteral("sys/devices/virtual/tty/") + tty;
        Write(dir + QStringLiteral("/dev"), QStringLiteral("4:0\n"));
        Link(QStringLiteral("sys/class/tty/") + tty, dir);
        Write(QStringLiteral("dev/") + tty, {});
    }

    void AddById(const QString& name, const QString& tty)
    {
        // The target is relative to the link's own folder: from dev/serial/by-id, two levels up is
        // dev. The link can be made before the node exists.
        QVERIFY(QFile::link(QStringLiteral("../../") + tty,
                            m_dir.filePath(QStringLiteral("dev/serial/by-id/") + name)));
    }

    // Takes away only the class link and the node. The folders under sys/devices stay, and a by-id
    // link to the tty is left dangling.
    void Remove(const QString& tty)
    {
        QFile::remove(m_dir.filePath(QStringLiteral("sys/class/tty/") + tty));
        QFile::remove(m_dir.filePath(QStringLiteral("dev/") + tty));
    }

    // The node must exist already. Giving it to user 0 needs privilege; without it the owner and
    // group stay as they were, and only the mode changes.
    void Chmod(const QString& tty, mode_t mode, gid_t gid)
    {
        const QByteArray p = QFile::encodeName(m_dir.filePath(QStringLiteral("dev/") + tty));
        ::chmod(p.constData(), mode);
        (void)!::chown(p.constData(), 0, gid);
    }

private:
    // `device` is the folder the tty hangs under. An empty `type` writes no type file, as for USB,
    // while a UART of type 0 still gets one holding "0".
    void AddTty(const QString& tty, const QString& device, const QString& type)
    {
        const QString dir = device + QStringLiteral("/tty/") + tty;
        Write(dir + QStringLiteral("/dev"), QStringLiteral("188:0\n"));
        if (!type.isEmpty())
            Write(dir + QStringLiteral("/type"), type + QLatin1Char('\n'));
        Link(dir + QStringLiteral("/device"), device);
        // Comes after the writes above, which create `dir`, so the link resolves as soon as it
        // appears.
        Link(QStringLiteral("sys/class/tty/") + tty, dir);
        // The node is an empty regular file, not a character device.
        Write(QStringLiteral("dev/") + tty, {});
    }
    void Mkdir(const QString& rel) { QDir().mkpath(m_dir.filePath(rel)); }
    // Paths are relative to the temporary folder. Missing parents are made, and an existing file
    // is overwritten.
    void Write(const QString& rel, const QString& text)
    {
        Mkdir(QFileInfo(rel).path());
        QFile f(m_dir.filePath(rel));
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
        ::chmod(QFile::encodeName(f.fileName()).constData(), 0666);
    }
    void Link(const QString& rel, const QString& target)
    {
        Mkdir(QFileInfo(rel).path());
        // Only driver targets are created here; for any other target the caller makes the folder,
        // or the link dangles.
        if (target.contains(QLatin1String("/drivers/")))
            Mkdir(target);
        // The link holds the absolute path of the target, so its depth in the tree does not
        // matter. An existing link is kept.
        QFile::link(m_dir.filePath(target), m_dir.filePath(rel));
    }

    // Deletes the whole tree when the object goes, so paths from sys() and dev() are good only
    // while it lives.
    QTemporaryDir m_dir;
};

inline void Populate(FakeTree& t)
{
    t.AddUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"), QStringLiteral("ftdi_sio"), true,
             {QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("FTDI"),
              QStringLiteral("FT232R USB UART"), QStringLiteral("A10KZP45")});
    // With two attributes this adapter has no maker, product name or serial, and it gets no by-id
    // link either.
    t.AddUsb(QStringLiteral("ttyACM0"), QStringLiteral("1-2"), QStringLiteral("cdc_acm"), false,
             {QStringLiteral("2e8a"), QStringLiteral("000a")});
    t.AddUart(QStringLiteral("ttyS0"), 0, 4);
    t.AddUart(QStringLiteral("ttyS1"), 1, 0);  // phantom
    t.AddVirtual(QStringLiteral("tty0"));
    t.AddById(QStringLiteral("usb-FTDI_FT232R_USB_UART_A10KZP45-if00-port0"), QStringLiteral("ttyUSB0"));
}
