/*
 * Resolves COM numbers to device paths through two process-wide tables, one of overriding paths
 * and one of labels, both indexed by the number itself. A lookup takes the override if there is
 * one and the platform's default otherwise; the probe and the description go through that same
 * lookup. Mapping arguments are read and checked first and stored only afterwards, so a rejected
 * argument leaves both tables as they were.
 */
#include "portmap.h"

#include "netaddress.h"
#include "platform.h"
#include "portprobe.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace comm {

namespace {

// One slot more than the last port, so that COM15 sits at index 15 and slot 0 stays unused. The
// accessors do no range check of their own: a number from a caller must pass InRange before it is
// used as an index.
std::array<QString, kLastPort + 1>& Overrides()
{
    static std::array<QString, kLastPort + 1> paths;
    return paths;
}

std::array<QString, kLastPort + 1>& Labels()
{
    static std::array<QString, kLastPort + 1> labels;
    return labels;
}

bool InRange(int n) { return n >= kFirstPort && n <= kLastPort; }

} // namespace

QString DefaultPortPath(int n)
{
#if defined(Q_OS_WIN)
    // The system's own names; the device namespace reaches COM10 and up.
    if (n >= 1 && n <= 15)
        return QStringLiteral("\\\\.\\COM%1").arg(n);
    return {};
#endif
    if (n >= 1 && n <= 4)
        return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    if (n >= 5 && n <= 9)
        return QStringLiteral("/dev/ttyUSB%1").arg(n - 5);
    if (n >= 10 && n <= 15)
        return QStringLiteral("/dev/ttyACM%1").arg(n - 10);
    return {};
}

QString PortPath(int n)
{
    if (!InRange(n))
        return {};
    const QString& own = Overrides()[size_t(n)];
    return own.isEmpty() ? DefaultPortPath(n) : own;
}

bool SetPortPath(int n, const QString& path)
{
    if (!InRange(n))
        return false;
    Overrides()[size_t(n)] = path;
    // A caller that wants both must set the path first and the label after it, or the label is
    // wiped here.
    Labels()[size_t(n)].clear();
    return true;
}

void ResetPortPaths()
{
    for (QString& p : Overrides())
        p.clear();
    for (QString& l : Labels())
        l.clear();
}

bool SetPortLabel(int n, const QString& label)
{
    if (!InRange(n))
        return false;
    Labels()[size_t(n)] = label;
    return true;
}

QString PortLabel(int n)
{
    return InRange(n) ? Labels()[size_t(n)] : QString();
}

bool ProbePort(int n) { return CurrentPlatform().probe(PortPath(n), nullptr); }

QString NetworkPathProblem(const QString& url, NetAddress* address)
{
    QString scheme;
    // Parsed into a local, so the caller's address is written only on success.
    NetAddress parsed;
    switch (ParseNetAddress(url, &parsed, &scheme)) {
    case NetAddress::Fault::None:
        if (address)
            *address = parsed;
        return {};
    case NetAddress::Fault::NotNetwork:
        return QStringLiteral("网络端口应写作“rfc2217://主机:端口”或“tcp://主机:端口”");
    case NetAddress::Fault::UnknownScheme:
        return QStringLiteral("未知的协议“%1”（只能是 rfc2217:// 或 tcp://）").arg(scheme);
    case NetAddress::Fault::NoHost:
        return QStringLiteral("网络端口缺少主机名");
    case NetAddress::Fault::NoPort:
        return QStringLiteral("网络端口缺少端口号（应写作“主机:端口”）");
    case NetAddress::Fault::BadPort:
        return QStringLiteral("网络端口的端口号不是数字");
    case NetAddress::Fault::PortOutOfRange:
        return QStringLiteral("网络端口的端口号须在 1 到 65535 之间");
    case NetAddress::Fault::BadHost:
        return QStringLiteral("网络端口的主机名无效（IPv6 地址须写在方括号里）");
    }
    return {};
}

namespace {

// The number and path of a well-formed mapping; 0 and *error otherwise.
int ReadPortMapping(const QString& arg, QString* path, QString* error)
{
    // Up to three digits match, so that COM99 is told about the range and not about the form.
    // Leading zeros pass too: "com005=/dev/x" gives 5. The path starts after the first "=", and
    // any later "=" belongs to it.
    static const QRegularExpression form(QStringLiteral("^COM(\\d{1,3})=(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(arg.trimmed());
    // Sets the message and yields the failure value in one step; 0 can mean failure because the
    // port numbers start at 1.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return 0;
    };
    if (!m.hasMatch())
        return fail(QStringLiteral("端口映射应写作“COMn=设备路径”：%1").arg(arg));
    const int n = m.captured(1).toInt();
    if (!InRange(n))
        return fail(QStringLiteral("端口号须在 %1 到 %2 之间：%3")
                        .arg(kFirstPort).arg(kLastPort).arg(arg));
    *path = m.captured(2).trimmed();
    // The path has been written by now even though the reading fails, so callers must look at the
    // number before they use it. SetPortPath takes an empty path as a return to the default, but
    // an argument such as "COM3=" is refused here.
    if (path->isEmpty())
        return fail(QStringLiteral("端口映射缺少设备路径：%1").arg(arg));
    // A network address is checked while the argument is read, and the form rebuilt from its
    // parsed parts is what gets stored.
    if (LooksLikeUrl(*path)) {
        NetAddress address;
        const QString problem = NetworkPathProblem(*path, &address);
        if (!problem.isEmpty())
            return fail(QStringLiteral("%1：%2").arg(problem, arg));
        *path = address.url();
    }
    return n;
}

} // namespace

bool ParsePortMapping(const QString& arg, QString* error)
{
    QString path;
    const int n = ReadPortMapping(arg, &path, error);
    return n > 0 && SetPortPath(n, path);
}

bool ParsePortMappings(const QStringList& args, QString* error)
{
    QList<int> numbers;
    QStringList paths;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString path;
        const int n = ReadPortMapping(args[i], &path, error);
        if (n == 0)
            return false;
        // The numbers are compared, not the texts, so "COM5=a" and "com05=b" clash. Each earlier
        // argument added exactly one entry, so the index found here also fits args.
        const qsizetype before = numbers.indexOf(n);
        if (before >= 0) {
            if (error)
                *error = QStringLiteral("端口 COM%1 指定了两次：“%2”和“%3”，请只保留一个")
                             .arg(n).arg(args[before], args[i]);
            return false;
        }
        numbers << n;
        paths << path;
    }
    // Reached only when every argument has passed, which is what makes it all or none. The results
    // can be ignored, since the range was checked during reading.
    for (qsizetype i = 0; i < numbers.size(); ++i)
        SetPortPath(numbers[i], paths[i]);
    return true;
}

QString PortMapDescription()
{
    QStringList lines;
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        QString line = QStringLiteral("COM%1 → %2").arg(n).arg(PortPath(n));
        if (!PortLabel(n).isEmpty())
            line += QStringLiteral(" (%1)").arg(PortLabel(n));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace comm
