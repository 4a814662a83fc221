// A port on another machine, named by a URL in place of a device path:
// rfc2217://HOST:PORT (telnet with the COM-PORT-OPTION: the line's
// settings and modem lines travel with the data) or tcp://HOST:PORT (a
// plain byte stream). HOST is an IPv4 address, an IPv6 address in
// brackets or a host name.
#pragma once

#include <QString>
#include <QtGlobal>

namespace comm {

struct NetAddress {
    enum class Scheme { Rfc2217, Tcp };
    // Why a text is no network port. NotNetwork: it names no scheme at
    // all (a device path).
    enum class Fault { None, NotNetwork, UnknownScheme, NoHost, NoPort, BadPort, PortOutOfRange, BadHost };

    Scheme scheme = Scheme::Tcp;
    QString host;  // without brackets
    quint16 port = 0;

    // "rfc2217://[::1]:2000": the canonical form.
    QString url() const;
    // "[::1]:2000".
    QString hostPort() const;
};

// Whether `path` has the form SCHEME://..., of any scheme.
bool LooksLikeUrl(const QString& path);
// Parses a network port's URL; the fault otherwise, with *scheme the
// scheme text of an UnknownScheme.
NetAddress::Fault ParseNetAddress(const QString& path, NetAddress* out, QString* scheme = nullptr);
inline bool IsNetworkPath(const QString& path)
{
    NetAddress a;
    return ParseNetAddress(path, &a) == NetAddress::Fault::None;
}

} // namespace comm
