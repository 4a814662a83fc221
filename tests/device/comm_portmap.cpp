// The COM port table, the --port mapping and the Settings string.
#include "deviceerror.h"
#include "linesettings.h"
#include "portmap.h"
#include "settingstext.h"

#include <QtTest>

using comm::LineSettings;

namespace {

// The default table of each system: Linux's devices by kind, Windows' own
// names in the device namespace (which alone reaches COM10 and up).
QString ExpectedDefault(int n)
{
#ifdef _WIN32
    // Every doubled backslash is one character, so the first entry is the text \\.\COM1. The index
    // is the port number less one.
    const char* expected[] = {"\\\\.\\COM1",  "\\\\.\\COM2",  "\\\\.\\COM3",  "\\\\.\\COM4",
                              "\\\\.\\COM5",  "\\\\.\\COM6",  "\\\\.\\COM7",  "\\\\.\\COM8",
                              "\\\\.\\COM9",  "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12",
                              "\\\\.\\COM13", "\\\\.\\COM14", "\\\\.\\COM15"};
#else
    // Three runs of devices fill the fifteen places: COM1 to COM4 are ttyS0 to ttyS3, COM5 to COM9
    // are ttyUSB0 to ttyUSB4, and COM10 to COM15 are ttyACM0 to ttyACM5. COM10, for example, is
    // index 9 and so /dev/ttyACM0.
    const char* expected[] = {"/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",
                              "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
                              "/dev/ttyUSB4", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2",
                              "/dev/ttyACM3", "/dev/ttyACM4", "/dev/ttyACM5"};
#endif
    // There is no range check, so n must be 1 to 15. The rows for COM0, COM16 and COM-1 give an
    // empty string of their own instead of calling this.
    return QString::fromLatin1(expected[n - 1]);
}

} // namespace

// The port table is state shared by the whole process, so a path or label set in one test would be
// seen by the next. The tests rely on cleanup() to start each time from the default table.
class TestPortMap : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each data row, also when a check
    // failed and the function returned early.
    void cleanup() { comm::ResetPortPaths(); }

    void defaultTable_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("path");
        for (int n = 1; n <= 15; ++n)
            QTest::addRow("COM%d", n) << n << ExpectedDefault(n);
        // A number outside 1 to 15 gives an empty path, not a neighbour's. QCOMPARE holds a null
        // and an empty QString equal, so either would pass.
        QTest::newRow("COM0") << 0 << QString();
        QTest::newRow("COM16") << 16 << QString();
        QTest::newRow("COM-1") << -1 << QString();
    }
    void defaultTable()
    {
        QFETCH(int, n);
        QFETCH(QString, path);
        QCOMPARE(comm::PortPath(n), path);
        // With nothing overridden the current table and the default one must agree, row by row.
        QCOMPARE(comm::DefaultPortPath(n), path);
    }

    void setPortPathOverridesAndRestores()
    {
        QVERIFY(comm::SetPortPath(7, QStringLiteral("/dev/pts/9")));
        QCOMPARE(comm::PortPath(7), QStringLiteral("/dev/pts/9"));
        QCOMPARE(comm::PortPath(6), ExpectedDefault(6));  // neighbours untouched
        // An empty path is accepted and takes the override away, so the call returns true and COM7
        // is back at its default.
        QVERIFY(comm::SetPortPath(7, QString()));
        QCOMPARE(comm::PortPath(7), ExpectedDefault(7));

        QVERIFY(!comm::SetPortPath(0, QStringLiteral("/x")));
        QVERIFY(!comm::SetPortPath(16, QStringLiteral("/x")));
        QCOMPARE(comm::PortPath(16), QString());

        // The two ends of the table are overridden, so a reset that missed the first or last entry
        // would show.
        comm::SetPortPath(1, QStringLiteral("/a"));
        comm::SetPortPath(15, QStringLiteral("/b"));
        comm::ResetPortPaths();
        QCOMPARE(comm::PortPath(1), ExpectedDefault(1));
        QCOMPARE(comm::PortPath(15), ExpectedDefault(15));
    }

    void parsePortMapping_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<int>("n");  // 0: refused
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "COM3=/dev/pts/4" << 3 << "/dev/pts/4";
        QTest::newRow("lower case") << "com3=/dev/pts/4" << 3 << "/dev/pts/4";
        QTest::newRow("mixed case") << "Com12=/dev/serial/by-id/x" << 12 << "/dev/serial/by-id/x";
        QTest::newRow("first") << "COM1=/dev/ttyAMA0" << 1 << "/dev/ttyAMA0";
        QTest::newRow("last") << "COM15=/dev/ttyV0" << 15 << "/dev/ttyV0";
        // The number is read by value: "05" is port 5.
        QTest::newRow("leading zero") << "COM05=/dev/pts/1" << 5 << "/dev/pts/1";
        QTest::newRow("blank after =") << "COM2= /dev/pts/3" << 2 << "/dev/pts/3";
        QTest::newRow("COM0") << "COM0=/dev/pts/4" << 0 << "";
        QTest::newRow("COM16") << "COM16=/dev/pts/4" << 0 << "";
        QTest::newRow("COM999") << "COM999=/dev/pts/4" << 0 << "";
        // An empty path is refused here, although SetPortPath() takes one as a return to the
        // default. The next row shows that blanks alone count as empty too.
        QTest::newRow("empty path") << "COM3=" << 0 << "";
        QTest::newRow("blank path") << "COM3=   " << 0 << "";
        QTest::newRow("no =") << "COM3" << 0 << "";
        QTest::newRow("no number") << "COM=/dev/pts/4" << 0 << "";
        QTest::newRow("letters") << "COMx=/dev/pts/4" << 0 << "";
        QTest::newRow("other prefix") << "TTY3=/dev/pts/4" << 0 << "";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void parsePortMapping()
    {
        QFETCH(QString, arg);
        QFETCH(int, n);
        QFETCH(QString, path);
        QString error;
        const bool ok = comm::ParsePortMapping(arg, &error);
        QCOMPARE(ok, n != 0);
        if (ok) {
            // The parser stores the mapping itself, so the result is read back through the table,
            // with the blank after "=" already gone.
            QCOMPARE(comm::PortPath(n), path);
            QVERIFY(error.isEmpty());
        } else {
            // A refusal has to come with a message, just as a success has to leave the string
            // empty.
            QVERIFY(!error.isEmpty());
            for (int i = 1; i <= 15; ++i)  // a refusal changes nothing
                QCOMPARE(comm::PortPath(i), comm::DefaultPortPath(i));
        }
    }

    void mappingsAccumulate()
    {
        // The error argument may be left out.
        QVERIFY(comm::ParsePortMapping(QStringLiteral("COM3=/dev/pts/4")));
        QVERIFY(comm::ParsePortMapping(QStringLiteral("COM4=/dev/pts/5")));
        QVERIFY(comm::ParsePortMapping(QStringLiteral("com3=/dev/pts/6")));  // the last one wins
        QCOMPARE(comm::PortPath(3), QStringLiteral("/dev/pts/6"));
        QCOMPARE(comm::PortPath(4), QStringLiteral("/dev/pts/5"));
    }

    void description()
    {
        comm::SetPortPath(10, QStringLiteral("/dev/pts/2"));
        const QStringList lines = comm::PortMapDescription().split(QLatin1Char('\n'));
        // Exactly 15 pieces also means no newline after the last line, since split() would then
        // give a 16th, empty piece.
        QCOMPARE(lines.size(), 15);
        QCOMPARE(lines[0], QStringLiteral("COM1 → ") + ExpectedDefault(1));
        QCOMPARE(lines[4], QStringLiteral("COM5 → ") + ExpectedDefault(5));
        // The description shows the path in force, not the default: index 9 is COM10, overridden
        // above.
        QCOMPARE(lines[9], QStringLiteral("COM10 → /dev/pts/2"));
        QCOMPARE(lines[14], QStringLiteral("COM15 → ") + ExpectedDefault(15));
    }

    void labelsBelongToTheirMapping()
    {
        QVERIFY(comm::SetPortPath(15, QStringLiteral("/dev/pts/3")));
        QVERIFY(comm::SetPortLabel(15, QStringLiteral("演示板")));
        QVERIFY(!comm::SetPortLabel(16, QStringLiteral("x")));
        QCOMPARE(comm::PortLabel(15), QStringLiteral("演示板"));
        QCOMPARE(comm::PortLabel(14), QString());
        // The label follows the path in brackets. Ports without one, as in description(), have no
        // brackets.
        QCOMPARE(comm::PortMapDescription().split(QLatin1Char('\n'))[14],
                 QStringLiteral("COM15 → /dev/pts/3 (演示板)"));
        // A new path names another device: the label goes with the old one.
        comm::SetPortPath(15, QStringLiteral("/dev/pts/4"));
        QCOMPARE(comm::PortLabel(15), QString());
        comm::SetPortLabel(15, QStringLiteral("演示板"));
        // The label is set again first, so this shows that a reset drops labels as well as paths.
        comm::ResetPortPaths();
        QCOMPARE(comm::PortLabel(15), QString());
    }

    void parseSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("stop");
        using P = LineSettings::Parity;
        using S = LineSettings::Stop;
        // The enums are stored as int so that the columns are plain numbers. parseSettings() casts
        // the parsed values the same way before comparing.
        auto ok = [](const char* name, const char* text, int baud, P p, int data, S stop) {
            QTest::newRow(name) << QString::fromLatin1(text) << true << baud << int(p) << data
                                << int(stop);
        };
        // The zeros only fill the columns, as a row needs a value for each. parseSettings()
        // returns before it fetches them.
        auto bad = [](const char* name, const char* text) {
            QTest::newRow(name) << QString::fromLatin1(text) << false << 0 << 0 << 0 << 0;
        };
        ok("19200,n,8,1", "19200,n,8,1", 19200, P::None, 8, S::One);
        // Four data bits are valid in the string. Whether a UART can carry them is decided later
        // by UartRefusal().
        ok("115200,o,4,2", "115200,o,4,2", 115200, P::Odd, 4, S::Two);
        ok("9600,e,7,2", "9600,e,7,2", 9600, P::Even, 7, S::Two);
        ok("mark", "1200,m,5,1.5", 1200, P::Mark, 5, S::OneAndHalf);
        ok("space", "300,s,6,1", 300, P::Space, 6, S::One);
        ok("upper case", "57600,E,8,1", 57600, P::Even, 8, S::One);
        // Blanks around each field are dropped, and letter case does not matter.
        ok("blanks", " 4800 , N , 8 , 2 ", 4800, P::None, 8, S::Two);
        ok("custom rate", "14400,n,8,1", 14400, P::None, 8, S::One);
        bad("empty", "");
        bad("baud only", "19200");
        bad("three fields", "19200,n,8");
        bad("five fields", "19200,n,8,1,1");
        bad("semicolons", "19200;n;8;1");
        bad("word baud", "fast,n,8,1");
        bad("zero baud", "0,n,8,1");
        bad("negative baud", "-9600,n,8,1");
        // The sign itself is refused, although the number behind it would be a usable rate.
        bad("signed baud", "+9600,n,8,1");
        bad("fraction baud", "9600.5,n,8,1");
        // The value is beyond the 2147483647 that a 32-bit int can hold, so it must be refused and
        // not wrap to some other rate.
        bad("huge baud", "99999999999,n,8,1");
        bad("parity x", "19200,x,8,1");
        bad("parity word", "19200,none,8,1");
        bad("no parity", "19200,,8,1");
        bad("9 data bits", "19200,n,9,1");
        bad("3 data bits", "19200,n,3,1");
        // The field is matched more strictly than a port number: "08" is refused though its value
        // is 8, while "COM05" is taken as port 5.
        bad("two-digit data", "19200,n,08,1");
        bad("stop 3", "19200,n,8,3");
        bad("stop 1.7", "19200,n,8,1.7");
        bad("stop 0", "19200,n,8,0");
    }
    void parseSettings()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        LineSettings s;
        s.baud = 1;  // a refusal must leave it alone
        QString error;
        QCOMPARE(comm::ParseSettings(text, &s, &error), valid);
        if (!valid) {
            // No refused row contains the rate 1, so a parser that stored the baud before it met a
            // bad later field would fail here.
            QCOMPARE(s.baud, 1);
            // Only the Chinese words for serial parameters are required, so the rest of the
            // message may be reworded freely.
            QVERIFY(error.contains(QStringLiteral("串口参数")));
            return;
        }
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, data);
        QFETCH(int, stop);
        QCOMPARE(s.baud, baud);
        QCOMPARE(int(s.parity), parity);
        QCOMPARE(s.dataBits, data);
        QCOMPARE(int(s.stop), stop);
    }

    void uartRefusal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<comm::DeviceError::Kind>("refusal");
        using K = comm::DeviceError::Kind;
        QTest::newRow("8N1") << "115200,n,8,1" << K::None;
        QTest::newRow("7E2") << "9600,e,7,2" << K::None;
        // One and a half stop bits pass only together with five data bits. The rows below with six
        // and eight are refused for the stop bits.
        QTest::newRow("5 data 1.5 stop") << "1200,n,5,1.5" << K::None;
        QTest::newRow("4 data bits") << "115200,o,4,2" << K::DataBitsUnsupported;
        QTest::newRow("1.5 stop with 8 data") << "9600,n,8,1.5" << K::StopBitsUnsupported;
        QTest::newRow("1.5 stop with 6 data") << "9600,n,6,1.5" << K::StopBitsUnsupported;
    }
    void uartRefusal()
    {
        QFETCH(QString, text);
        QFETCH(comm::DeviceError::Kind, refusal);
        LineSettings s;
        // Each row must parse first, so that a refusal below comes from the UART check and not
        // from the text.
        QVERIFY(comm::ParseSettings(text, &s));
        const comm::DeviceError e = comm::UartRefusal(s);
        QCOMPARE(e.kind, refusal);
        // The error carries the refused number of data bits, 4 in the one row that gets here.
        if (refusal == comm::DeviceError::Kind::DataBitsUnsupported)
            QCOMPARE(e.dataBits, s.dataBits);
    }
};

// The tests need no GUI, so this runs them under a QCoreApplication.
QTEST_GUILESS_MAIN(TestPortMap)
#include "comm_portmap.moc"
