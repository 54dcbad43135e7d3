#pragma once
// A bare HTTP client for the tests: raw bytes out, the answer read until the server closes, so
// that malformed requests can be sent as they are. Loopback only.
#include "tests/Patience.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstring>

namespace tests {

// A connected socket to 127.0.0.1:port, or -1.
inline int ConnectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const QByteArray &bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

// Everything the server sends until it closes (or the patience runs out).
inline QByteArray ReadUntilClosed(int fd)
{
    QByteArray all;
    QElapsedTimer t;
    t.start();
    char buf[65536];
    while (t.elapsed() < kPatienceMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        all.append(buf, qsizetype(n));
    }
    return all;
}

struct THttpAnswer {
    int Status = 0; // 0: closed without an answer
    QByteArray Head, Body;
};

inline THttpAnswer ParseAnswer(const QByteArray &raw)
{
    THttpAnswer a;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/1.") || end < 0)
        return a;
    a.Head = raw.left(end + 2);
    a.Body = raw.mid(end + 4);
    a.Status = raw.mid(9, 3).toInt();
    return a;
}

// Sends request as it is, says that nothing more comes, and reads the answer until the server
// closes; Closed tells whether it did.
inline THttpAnswer Exchange(quint16 port, const QByteArray &request)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return {};
    // A server may answer and close before it has read all of a request it refuses.
    if (SendAll(fd, request))
        ::shutdown(fd, SHUT_WR);
    const THttpAnswer a = ParseAnswer(ReadUntilClosed(fd));
    ::close(fd);
    return a;
}

// GET over HTTP/1.0: no chunks, and the server closes at the end.
inline THttpAnswer Get(quint16 port, const char *path)
{
    return Exchange(port, QByteArray("GET ") + path + " HTTP/1.0\r\n\r\n");
}

// The port of "127.0.0.1:9437" or "[::1]:9437".
inline quint16 PortOf(const QString &address)
{
    return quint16(address.section(u':', -1).toUInt());
}

} // namespace tests
