/*
 * Resolves COM numbers to device paths through two process-wide tables, one of path overrides and
 * one of labels, both indexed by port number. An empty override means the built-in default path
 * applies. ParsePortMapping checks its text first and stores through SetPortPath, which also
 * clears the label, so a label must be set after its path.
 */
#include "portmap.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace comm {

namespace {

// Sized one above kLastPort so a port number is its own index; callers check InRange first.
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

// Each range restarts its device numbering at 0: COM4 gives ttyS3, COM5 ttyUSB0, COM10 ttyACM0.
QString DefaultPortPath(int n)
{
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
    // Storing an empty path brings the default back. The label goes too, since it was set for the
    // previous path.
    Overrides()[size_t(n)] = path;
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

bool ParsePortMapping(const QString& arg, QString* error)
{
    // At most three digits, so toInt cannot overflow: COM007 means 7, while COM300 matches here
    // and fails the range check. The path starts after the first "=" and may contain more.
    static const QRegularExpression form(QStringLiteral("^COM(\\d{1,3})=(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(arg.trimmed());
    // Every failure returns before SetPortPath, leaving the old mapping intact; `error` may be
    // null.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m.hasMatch())
        return fail(QStringLiteral("端口映射应写作 COMn=设备路径：%1").arg(arg));
    const int n = m.captured(1).toInt();
    if (!InRange(n))
        return fail(QStringLiteral("端口号须在 %1 到 %2 之间：%3")
                        .arg(kFirstPort).arg(kLastPort).arg(arg));
    const QString path = m.captured(2).trimmed();
    if (path.isEmpty())
        return fail(QStringLiteral("端口映射缺少设备路径：%1").arg(arg));
    SetPortPath(n, path);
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
