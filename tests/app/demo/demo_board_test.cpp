// The simulated board, started the way --demo starts it, against a peer
// that opens the pty's slave end as the serial component would.
#include "demoboard.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The port's user: the slave end, raw, at the given rate.
class Peer {
public:
    // Non-blocking mode lets ReadUntil poll with a time limit, and O_NOCTTY keeps the pty from
    // becoming the test's controlling terminal. A failed open leaves a negative descriptor, which
    // callers check with IsOpen.
    explicit Peer(const QString& path, speed_t speed = B115200)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            SetSpeed(speed);
    }
    ~Peer() { Close(); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Marks the descriptor as gone, so the destructor does nothing after an explicit Close and
        // cannot close a number reused in the meantime.
        m_fd = -1;
    }
    // Also puts the line in raw mode, since the terminal layer would otherwise translate CR and LF
    // or echo input, and the tests compare exact bytes.
    void SetSpeed(speed_t speed)
    {
        termios t;
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        // CLOCAL ignores the modem control lines and CREAD enables receiving.
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        ::tcsetattr(m_fd, TCSANOW, &t);
    }
    // A short write counts as a failure. The check returns from Send alone, so the calling test
    // runs on to its own checks.
    void Send(const QByteArray& bytes) { QCOMPARE(::write(m_fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }

    // Reads into `got` until `done` holds or `ms` pass; returns `done`.
    bool ReadUntil(const std::function<bool(const QByteArray&)>& done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, n);
                if (done(got))
                    return true;
                // While bytes keep coming the clock is not looked at; the time limit applies once
                // a read brings nothing.
                continue;
            }
            // Also reached when nothing new was read, so a condition that earlier bytes already
            // meet succeeds. End of file and read errors are treated like a quiet line and end in
            // the timeout.
            if (done(got))
                return true;
            if (t.elapsed() > ms)
                return false;
            ::usleep(2000);
        }
    }
    void ReadFor(int ms)
    {
        // The condition is never met, so this collects whatever arrives until the time is up.
        ReadUntil([](const QByteArray&) { return false; }, ms);
    }
    bool ReadContaining(const QByteArray& part, int ms = 5000)
    {
        // Searches everything gathered so far, not just new bytes. A test that waits for the same
        // text again has to clear `got` first.
        return ReadUntil([&](const QByteArray& b) { return b.contains(part); }, ms);
    }

    QByteArray got;

private:
    int m_fd = -1;
};

const QRegularExpression& ReadingLine()
{
    // Group 1 is the counter and group 2 the temperature with one decimal. The anchors make a
    // reading glued to other text fail to match.
    static const QRegularExpression re(QStringLiteral("^count=(\\d+) temp=(\\d+\\.\\d) C$"));
    return re;
}

// The lines of `bytes` (CR LF ends one), without the once-a-second readings.
QStringList LinesWithoutReadings(const QByteArray& bytes)
{
    QStringList out;
    for (const QByteArray& line : bytes.split('\n')) {
        // Splitting at LF leaves the CR on each line, and one CR is dropped here: "a\r\nb\r\n"
        // gives "a", "b" and an empty last piece.
        const QString text = QString::fromLatin1(line.endsWith('\r') ? line.chopped(1) : line);
        if (!ReadingLine().match(text).hasMatch())
            out << text;
    }
    // Removes one empty piece at most, so real blank lines stay: "\r\n" splits into two empty
    // pieces and yields one empty line.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();  // after the last CR LF
    return out;
}

// Works for children of this process: 0 means still running. A child that has ended is reaped by
// the call, and for a process that is not a child the result is false.
bool Alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Clock ticks the process has used so far.
long CpuTicks(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself contain blanks or brackets, so the
    // split starts after the last one. Field 3 of the stat line becomes index 0, which puts fields
    // 14 and 15 at 11 and 12.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return f.value(11).toLong() + f.value(12).toLong();  // utime, stime
}

} // namespace

// Each test starts the board program afresh, opens its slave path through a Peer and compares the
// bytes that come back. The board member is shared by the tests, and cleanup stops it after each
// test or data row, also after a failed one, so no state such as the LED carries over.
class DemoBoardTest : public QObject {
    Q_OBJECT

    demo::DemoBoard board;

    // Must run before a Peer is made, because the slave path comes from the started board.
    void Start(bool paced = false)
    {
        QString error;
        QVERIFY2(board.Start(QStringLiteral(LUMEO_TEST_BOARD), paced, &error), qPrintable(error));
        QVERIFY(board.SlavePath().startsWith(QStringLiteral("/dev/pts/")));
    }

    // Reads the greeting of a port just opened; leaves what followed it.
    void OpenAndGreet(Peer& peer, const QByteArray& settings = "115200 8N1")
    {
        QVERIFY(peer.IsOpen());
        QVERIFY2(peer.ReadContaining("Type help.\r\n"), peer.got.constData());
        // The settings are matched as a prefix, so a caller may include more of the greeting, such
        // as the LED state.
        QVERIFY2(peer.got.startsWith("Lumeo demo board ready, " + settings),
                 peer.got.constData());
        // 12 is the length of "Type help." with its CR LF. Bytes after it may already belong to
        // the first reading and are kept.
        peer.got.remove(0, peer.got.indexOf("Type help.\r\n") + 12);
    }

private slots:
    void cleanup() { board.Stop(); }

    void greetsEachOpenWithTheSettingsItSees()
    {
        Start();
        {
            Peer peer(board.SlavePath(), B115200);
            OpenAndGreet(peer, "115200 8N1");
        }
        // A probe's open and close followed at once by the real open, as
        // the dialog does: the lasting open is greeted, once.
        {
            Peer probe(board.SlavePath());
        }
        Peer peer(board.SlavePath(), B9600);
        OpenAndGreet(peer, "9600 8N1");
        // Leaves time for a second greeting to show up. The first one was cut out of `got`, so
        // another "ready" would mean a repeat.
        peer.ReadFor(400);
        QVERIFY2(!peer.got.contains("ready"), peer.got.constData());
    }

    void answersCommands_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("answer");
        const QStringList help = {QStringLiteral("commands:"),
                                  QStringLiteral("  help      this list"),
                                  QStringLiteral("  led on    switch the LED on"),
                                  QStringLiteral("  led off   switch the LED off"),
                                  QStringLiteral("  led       tell whether the LED is on"),
                                  QStringLiteral("  dump      send the 256 byte values 0x00 to 0xFF"),
                                  QStringLiteral("  colours   a few log lines coloured by escape sequences"),
                                  QStringLiteral("  flood N   send N KiB of log lines as fast as the line takes them")};
        const QString usage = QStringLiteral("usage: flood N (N KiB, 1 to 1048576)");
        QTest::newRow("help") << QByteArray("help\r\n") << help;
        QTest::newRow("led on") << QByteArray("led on\r\n") << QStringList{QStringLiteral("LED on")};
        QTest::newRow("led off, LF only") << QByteArray("led off\n") << QStringList{QStringLiteral("LED off")};
        // Ends in CR alone. The echo must still come out as one finished line, so the board has to
        // supply the missing LF before its answer.
        QTest::newRow("case and blanks") << QByteArray("  LED   On\r") << QStringList{QStringLiteral("LED on")};
        // The backspace removes the x, so "ofx", backspace, "f" is run as "off", although the echo
        // keeps all the bytes sent.
        QTest::newRow("backspace") << QByteArray("led ofx\bf\r\n") << QStringList{QStringLiteral("LED off")};
        QTest::newRow("unknown") << QByteArray("reboot now\r\n")
                                 << QStringList{QStringLiteral("unknown command: reboot now (type help)")};
        QTest::newRow("colours") << QByteArray("colours\r\n")
                                 << QStringList{QStringLiteral("\x1b[0;32mI (1200) boot: ready\x1b[0m"),
                                                QStringLiteral("\x1b[0;33mW (1300) wifi: weak signal, rssi -82\x1b[0m"),
                                                QStringLiteral("\x1b[0;31mE (1400) i2c: \x1b[1mtimeout\x1b[22m on bus 1\x1b[0m"),
                                                QStringLiteral("\x1b[38;5;208mD (1500) adc: 256-colour orange\x1b[0m"),
                                                QStringLiteral("\x1b[38;2;0;120;215mD (1600) adc: RGB blue\x1b[0m")};
        QTest::newRow("flood without N") << QByteArray("flood\r\n") << QStringList{usage};
        QTest::newRow("flood 0") << QByteArray("flood 0\r\n") << QStringList{usage};
        QTest::newRow("flood -3") << QByteArray("flood -3\r\n") << QStringList{usage};
        // A number followed by other text is refused as a whole, not read as 2.
        QTest::newRow("flood 2x") << QByteArray("flood 2x\r\n") << QStringList{usage};
        // One more than the largest N the usage line allows.
        QTest::newRow("flood too much") << QByteArray("flood 1048577\r\n") << QStringList{usage};
        // A blank line gets its echo and no answer, not even "unknown command".
        QTest::newRow("empty line") << QByteArray("\r\n") << QStringList{};
    }

    void answersCommands()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, answer);
        Start();
        Peer peer(board.SlavePath());
        OpenAndGreet(peer);
        peer.Send(sent);
        // Everything received is echoed first, byte for byte.
        QVERIFY(peer.ReadUntil([&](const QByteArray& b) { return b.size() >= sent.size(); }));
        // Waits for the answer to finish. A once-a-second reading can fall into this window, which
        // is why the comparison filters readings out.
        peer.ReadFor(500);
        QVERIFY2(peer.got.startsWith(sent), peer.got.constData());
        // The answer starts on a line of its own.
        QCOMPARE(LinesWithoutReadings(peer.got), LinesWithoutReadings(sent) + answer);
    }

    void commandWithoutLineEndRunsAfterAPause()
    {
        // The send area appends nothing: "led on" alone must work too.
        Start();
        Peer peer(board.SlavePath());
        OpenAndGreet(peer);
        peer.Send("led on");
        QVERIFY(peer.ReadContaining("LED on\r\n"));
        // The echo is "led on" without a line end; the CR LF after it comes from the board when
        // the pause ends the command.
        QVERIFY2(peer.got.startsWith("led on\r\nLED on\r\n"), peer.got.constData());
        peer.got.clear();
        peer.Send("led\r\n");
        QVERIFY(peer.ReadContaining("LED is on\r\n"));
        // The LED is the board's own state: it stays on across a reopen.
        peer.Close();
        Peer again(board.SlavePath());
        OpenAndGreet(again, "115200 8N1, LED on.");
    }

    void dumpSendsEveryByteValueOnce()
    {
        Start();
        Peer peer(board.SlavePath());
        OpenAndGreet(peer);
        peer.Send("dump\r\n");
        // The first 6 bytes are the echo of "dump" with its CR LF.
        QVERIFY(peer.ReadUntil([](const QByteArray& b) { return b.size() >= 6 + 256; }));
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        QCOMPARE(peer.got.left(6), QByteArray("dump\r\n"));
        // Compared by position, so a reading slipped into the middle of the dump would fail. The
        // values include CR, LF and the control characters, which must pass unchanged.
        QCOMPARE(peer.got.mid(6, 256), all);
        // What follows starts on a line of its own.
        QVERIFY(peer.ReadUntil([](const QByteArray& b) { return b.size() >= 6 + 256 + 2; }));
        QCOMPARE(peer.got.mid(6 + 256, 2), QByteArray("\r\n"));
    }

    void floodGivesExactlyNKiB_data()
    {
        QTest::addColumn<int>("kib");
        QTest::newRow("1") << 1;
        QTest::newRow("7") << 7;
        QTest::newRow("2048") << 2048;  // far beyond the pty's buffer
    }

    void floodGivesExactlyNKiB()
    {
        QFETCH(int, kib);
        Start();
        Peer peer(board.SlavePath());
        OpenAndGreet(peer);
        const QByteArray command = "flood " + QByteArray::number(kib) + "\r\n";
        peer.Send(command);
        const qsizetype size = qsizetype(kib) * 1024;
        // The flood, then the next reading on a line of its own.
        QVERIFY(peer.ReadUntil([&](const QByteArray& b) {
            // The search starts behind the flood, so it finds the end of the first reading after
            // it. A result of -1 means that reading is not complete yet.
            return b.size() > command.size() + size && b.indexOf(" C\r\n", command.size() + size) > 0;
        }, 30000));
        QVERIFY(peer.got.startsWith(command));
        const QByteArray flood = peer.got.mid(command.size(), size);
        const QByteArray after = peer.got.mid(command.size() + size);
        // The bytes right behind the flood must form a whole reading, which shows the flood was
        // neither longer nor shorter than N KiB.
        QVERIFY2(ReadingLine().match(QString::fromLatin1(after).section(QStringLiteral("\r\n"), 0, 0)).hasMatch(),
                 after.left(80).constData());
        // Each line is 64 bytes with its line end, so 1 KiB holds 16 lines.
        const int lines = kib * 16;
        QCOMPARE(flood.count('\n'), lines);
        const QList<QByteArray> split = flood.split('\n');
        // The LF count checked above guarantees that split[i] exists for each i here; the empty
        // piece after the last LF is not visited.
        for (int i = 0; i < lines; ++i) {
            const QByteArray& line = split[i];
            // For 1 KiB the first line begins "flood 00000001/00000016 ".
            const QByteArray head = "flood " + QByteArray::number(i + 1).rightJustified(8, '0') + '/' +
                                    QByteArray::number(lines).rightJustified(8, '0') + ' ';
            // 63 bytes including the CR, since the split took the LF.
            if (line.size() != 63 || !line.startsWith(head) || !line.endsWith('\r'))
                QFAIL(qPrintable(QStringLiteral("line %1: %2").arg(i + 1).arg(QString::fromLatin1(line))));
        }
    }

    void readingsEverySecond()
    {
        Start();
        Peer peer(board.SlavePath());
        OpenAndGreet(peer);
        QVERIFY(peer.ReadUntil([](const QByteArray& b) { return b.count('\n') >= 3; }, 6000));
        const QStringList lines = QString::fromLatin1(peer.got).split(QStringLiteral("\r\n"));
        // -1 stands for no earlier reading. The first count may be any number; after it each must
        // be one higher.
        qlonglong previous = -1;
        for (int i = 0; i < 3; ++i) {
            const QRegularExpressionMatch m = ReadingLine().match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            if (previous >= 0)
                QCOMPARE(m.captured(1).toLongLong(), previous + 1);
            previous = m.captured(1).toLongLong();
            const double temp = m.captured(2).toDouble();
            QVERIFY(temp > 15 && temp < 35);
        }
    }

    void closedPortNeitherSpinsNorEndsTheBoard()
    {
        Start();
        {
            Peer peer(board.SlavePath());
            OpenAndGreet(peer);
            peer.Send("flood 65536\r\n");  // 64 MiB, cut off by the close
            // Makes sure the flood is well under way, so the close at the end of this block
            // interrupts it with much still to send.
            QVERIFY(peer.ReadUntil([](const QByteArray& b) { return b.size() > 100000; }));
        }
        // Lets the board notice the close first, so its last work on the flood is not counted as
        // idle use.
        QTest::qWait(200);
        const long before = CpuTicks(board.Pid());
        QTest::qWait(1000);
        const long used = CpuTicks(board.Pid()) - before;
        QVERIFY(Alive(board.Pid()));
        // A board that spins on POLLHUP or EIO uses the whole second.
        QVERIFY2(used < sysconf(_SC_CLK_TCK) / 4, qPrintable(QString::number(used)));
        // The next user is greeted, and gets nothing of the cut-off flood.
        Peer peer(board.SlavePath());
        QVERIFY(peer.ReadContaining("Type help.\r\n"));
        QVERIFY2(peer.got.startsWith("Lumeo demo board ready"), peer.got.left(80).constData());
        peer.ReadFor(300);
        // Leftover output would show as the word followed by a blank, as each flood line begins
        // with it.
        QVERIFY(!peer.got.contains("flood "));
    }

    void pacedOutputFollowsTheLineRate()
    {
        Start(/*paced=*/true);
        Peer peer(board.SlavePath(), B1200);  // 120 bytes a second at 8N1
        OpenAndGreet(peer, "1200 8N1");
        peer.got.clear();
        // 1024 bytes take about 8.5 seconds at 120 bytes a second, so the flood is still running
        // during the checks below.
        peer.Send("flood 1\r\n");
        QVERIFY(peer.ReadContaining("flood 00000001/"));
        peer.got.clear();
        peer.ReadFor(1000);
        // One second should bring about 120 bytes. The limit of 250 allows for bunching, yet is
        // far below the rest of the flood, which would arrive at once without pacing.
        QVERIFY2(peer.got.size() < 250, qPrintable(QString::number(peer.got.size())));
        // A faster rate set while the port is open takes effect at once.
        peer.SetSpeed(B115200);
        QVERIFY(peer.ReadContaining("flood 00000016/00000016", 3000));
    }

    void unpacedOutputIgnoresTheLineRate()
    {
        Start();
        Peer peer(board.SlavePath(), B1200);
        OpenAndGreet(peer, "1200 8N1");
        peer.Send("flood 4\r\n");
        QVERIFY(peer.ReadContaining("flood 00000064/00000064", 3000));  // 34 s at 1200 baud
    }

    void endsWithTheLifeline()
    {
        Start();
        // Taken before Stop, so the old process can still be looked up afterwards.
        const pid_t pid = board.Pid();
        QElapsedTimer t;
        t.start();
        board.Stop();
        QVERIFY2(t.elapsed() < 1500, "the board had to be killed");
        // Signal 0 sends nothing and just tests for existence. A zombie would still be found, so
        // -1 shows that the board has ended and was also reaped.
        QCOMPARE(::kill(pid, 0), -1);
    }

    void endsWhenItsProgramIsKilled()
    {
        // A stand-in program starts a board and is killed; as its orphans
        // come to this test, the board can be waited for here.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        int report[2];
        QCOMPARE(::pipe2(report, O_CLOEXEC), 0);
        const pid_t program = ::fork();
        QVERIFY(program >= 0);
        if (program == 0) {
            demo::DemoBoard own;
            QString error;
            // A failed start is reported as -1, which the parent rejects after reading it.
            pid_t pid = own.Start(QStringLiteral(LUMEO_TEST_BOARD), false, &error) ? own.Pid() : -1;
            (void)!::write(report[1], &pid, sizeof pid);
            // The child must not fall through into the rest of the test, nor leave the block and
            // destroy its board in good order. It waits here for the SIGKILL.
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        pid_t boardPid = -1;
        // The write end was closed on this side first, so a child that dies without reporting
        // gives end of file here instead of blocking the read for good.
        QCOMPARE(::read(report[0], &boardPid, sizeof boardPid), ssize_t(sizeof boardPid));
        ::close(report[0]);
        QVERIFY(boardPid > 0);
        // At this point the board is a grandchild, which waitpid refuses, so its existence is
        // checked with signal 0 instead.
        QVERIFY(Alive(boardPid) || ::kill(boardPid, 0) == 0);
        ::kill(program, SIGKILL);
        // Once the program is dead and reaped, the board has passed to this process, and the
        // waitpid calls below can see it.
        QCOMPARE(::waitpid(program, nullptr, 0), program);
        QElapsedTimer t;
        t.start();
        int status = 0;
        pid_t r = 0;
        while ((r = ::waitpid(boardPid, &status, WNOHANG)) == 0 && t.elapsed() < 5000)
            QTest::qWait(10);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        // 0 means the board is still running after 5 seconds. It is killed before the checks,
        // because a failing check returns and would leave it behind.
        if (r == 0)
            ::kill(boardPid, SIGKILL);
        QCOMPARE(r, boardPid);
        // The board must have ended by itself with status 0; death by a signal does not count.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void holdsNeitherEndForOthers()
    {
        // Only the board holds the master; nobody holds the slave, so the
        // probe's look for other holders finds the port free.
        Start();
        const QString slave = board.SlavePath();
        // QDir::System is needed to list entries that lead to devices, sockets and pipes, which is
        // what most matters here.
        for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System)) {
            const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd);
            // The master can appear under either ptmx name, depending on how it was opened.
            QVERIFY2(target != slave && target != QStringLiteral("/dev/ptmx") && target != QStringLiteral("/dev/pts/ptmx"),
                     qPrintable(target));
        }
        const QString boardFds = QStringLiteral("/proc/%1/fd").arg(board.Pid());
        // A slave end kept open by the board would also hide the peer's close, as the master sees
        // a hangup once the last slave descriptor is gone.
        for (const QString& fd : QDir(boardFds).entryList(QDir::NoDotAndDotDot | QDir::System))
            QVERIFY(QFile::symLinkTarget(boardFds + QLatin1Char('/') + fd) != slave);
    }
};

QTEST_GUILESS_MAIN(DemoBoardTest)
#include "demo_board_test.moc"
