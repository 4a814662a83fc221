/*
 * Turns a network port's URL into scheme, host and port, and writes such an address back as text.
 * ParseNetAddress first asks LooksLikeUrl, which tells a device path from a faulty URL, then
 * checks scheme, host and port and returns the first fault it meets. *out is written only once
 * every check has passed.
 */
#include "netaddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace comm {

QString NetAddress::hostPort() const
{
    // The host is kept without brackets; an IPv6 one gets them back, so that the port's colon
    // stays distinct from its own.
    const QString h = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(h).arg(port);
}

QString NetAddress::url() const
{
    return (scheme == Scheme::Rfc2217 ? QStringLiteral("rfc2217://") : QStringLiteral("tcp://")) + hostPort();
}

bool LooksLikeUrl(const QString& path)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return form.match(path).hasMatch();
}

NetAddress::Fault ParseNetAddress(const QString& path, NetAddress* out, QString* schemeText)
{
    using Fault = NetAddress::Fault;
    if (!LooksLikeUrl(path))
        return Fault::NotNetwork;
    const qsizetype sep = path.indexOf(QLatin1String("://"));
    const QString scheme = path.left(sep).toLower();
    QString rest = path.mid(sep + 3);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    NetAddress a;
    if (scheme == QLatin1String("rfc2217")) {
        a.scheme = NetAddress::Scheme::Rfc2217;
    } else if (scheme == QLatin1String("tcp")) {
        a.scheme = NetAddress::Scheme::Tcp;
    } else {
        if (schemeText)
            *schemeText = path.left(sep);
        return Fault::UnknownScheme;
    }
    QString host;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return Fault::BadHost;
        // For [::1]:2000 close is 4: the host is the 3 characters from index 1, and what follows
        // is ":2000".
        host = rest.mid(1, close - 1);
        QHostAddress six;
        if (!six.setAddress(host) || six.protocol() != QAbstractSocket::IPv6Protocol)
            return Fault::BadHost;
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return Fault::BadHost;
            hasPort = true;
            portText = after.mid(1);
        }
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0 && rest.indexOf(QLatin1Char(':')) != colon)
            return Fault::BadHost;  // a bare IPv6 address: brackets needed
        host = colon >= 0 ? rest.left(colon) : rest;
        if (colon >= 0) {
            hasPort = true;
            portText = rest.mid(colon + 1);
        }
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
        // An empty host is let through here, to be reported as NoHost below and not as BadHost.
        if (!host.isEmpty() && !name.match(host).hasMatch())
            return Fault::BadHost;
    }
    if (host.isEmpty())
        return Fault::NoHost;
    if (!hasPort || portText.isEmpty())
        return Fault::NoPort;
    // Nine digits at most keep toInt() from overflowing: 999999999 still converts and is
    // PortOutOfRange, while ten digits are BadPort.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(portText).hasMatch())
        return Fault::BadPort;
    const int port = portText.toInt();
    if (port < 1 || port > 65535)
        return Fault::PortOutOfRange;
    a.host = host;
    a.port = quint16(port);
    if (out)
        *out = a;
    return Fault::None;
}

} // namespace comm
