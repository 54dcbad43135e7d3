/*
 * Converts between the text of a listening address and the socket address to bind to. Parsing
 * splits off the port at the last colon, checks it, and then reads the host as bracketed IPv6, as
 * IPv4 or, when empty, as loopback. The result's text is made again from the binary address, so it
 * has one spelling however the input was written.
 */
#include "metrics/ListenAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// Leading zeros pass up to five characters: 00080 is port 80, 000080 is refused. On failure port
// is left as it was.
bool ParsePort(const QString &text, quint16 &port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // toUInt takes blanks and a sign around the digits; a port is digits alone.
    if (!ok || value > 65535 || text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    port = quint16(value);
    return true;
}

} // namespace

QString ListenAddressText(const sockaddr_storage &address)
{
    // The IPv6 length, terminator included, is enough for an IPv4 address too.
    char buf[INET6_ADDRSTRLEN];
    if (address.ss_family == AF_INET6) {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof buf);
        return QStringLiteral("[%1]:%2").arg(QLatin1String(buf)).arg(ntohs(sin6->sin6_port));
    }
    const auto *sin = reinterpret_cast<const sockaddr_in *>(&address);
    inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
    return QStringLiteral("%1:%2").arg(QLatin1String(buf)).arg(ntohs(sin->sin_port));
}

std::optional<TListenAddress> ParseListenAddress(const QString &text, QString &error)
{
    QString host;
    QString portText = text;
    // The last colon, since an IPv6 address has its own: [::1]:9437 splits into [::1] and 9437.
    // Without a colon the whole text is the port.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    quint16 port = 0;
    if (!ParsePort(portText, port)) {
        error = QStringLiteral("\"%1\" has no port from 0 to 65535").arg(text);
        return std::nullopt;
    }
    TListenAddress a;
    const bool v6 = host.startsWith(u'[') && host.endsWith(u']');
    if (v6) {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&a.Address);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        // inet_pton takes the address without brackets.
        const QByteArray literal = host.mid(1, host.size() - 2).toLatin1();
        if (inet_pton(AF_INET6, literal.constData(), &sin6->sin6_addr) != 1) {
            error = QStringLiteral("\"%1\" is no IPv6 address").arg(host);
            return std::nullopt;
        }
        a.Text = ListenAddressText(a.Address);
        return a;
    }
    auto *sin = reinterpret_cast<sockaddr_in *>(&a.Address);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    if (host.isEmpty()) {
        sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (inet_pton(AF_INET, host.toLatin1().constData(), &sin->sin_addr) != 1 || host.contains(u' ')) {
        error = QStringLiteral("\"%1\" is no IPv4 address (an IPv6 address goes in brackets)").arg(host);
        return std::nullopt;
    }
    a.Text = ListenAddressText(a.Address);
    return a;
}
