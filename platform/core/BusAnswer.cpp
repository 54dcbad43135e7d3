#include "platform/core/BusAnswer.h"

#include "platform/core/Descriptor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

struct TUnixAddress {
    sockaddr_un Address;
    socklen_t Length;
};

// The socket address of a "unix:" address's keys, or none when it names neither a path nor an
// abstract name (the keys of a listening address, or a transport of its own).
std::optional<TUnixAddress> UnixAddress(const QByteArray &keys)
{
    for (const QByteArray &pair : keys.split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = pair.left(equals);
        // Values may carry any byte as %XX.
        const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        const bool abstract = key == "abstract";
        if (!abstract && key != "path")
            continue;
        TUnixAddress a{};
        a.Address.sun_family = AF_UNIX;
        const qsizetype offset = abstract ? 1 : 0; // an abstract name starts with a zero byte
        if (value.isEmpty() || offset + value.size() >= qsizetype(sizeof a.Address.sun_path))
            return std::nullopt;
        std::memcpy(a.Address.sun_path + offset, value.constData(), size_t(value.size()));
        // An abstract name is as long as it is; a path ends at its zero byte.
        a.Length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + value.size() + (abstract ? 0 : 1));
        return a;
    }
    return std::nullopt;
}

// Connects, then opens the handshake by asking which ways of proving who we are the bus takes:
// any bus replies to that at once, before anything else.
TBusAnswer Ask(const TUnixAddress &address, int timeoutMs)
{
    const Descriptor s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.Get() < 0)
        return TBusAnswer::Absent;
    if (::connect(s.Get(), reinterpret_cast<const sockaddr *>(&address.Address), address.Length) != 0)
        // A full backlog: the bus takes no more connections and the library would wait.
        return errno == EAGAIN ? TBusAnswer::Silent : TBusAnswer::Absent;
    static const char request[] = "\0AUTH\r\n";
    if (::send(s.Get(), request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1))
        return TBusAnswer::Absent;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return TBusAnswer::Silent;
        pollfd p{s.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return TBusAnswer::Absent;
        if (ready == 0)
            continue;
        char reply[64];
        const ssize_t n = ::recv(s.Get(), reply, sizeof reply, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return n > 0 ? TBusAnswer::Answers : TBusAnswer::Absent;
    }
}

} // namespace

TBusAnswer BusAnswer(const QByteArray &addresses, int timeoutMs)
{
    for (const QByteArray &entry : addresses.split(';')) {
        if (entry.isEmpty())
            continue;
        const qsizetype colon = entry.indexOf(':');
        if (colon < 0 || entry.left(colon) != "unix")
            return TBusAnswer::Unknown;
        const std::optional<TUnixAddress> address = UnixAddress(entry.mid(colon + 1));
        if (!address)
            return TBusAnswer::Unknown;
        const TBusAnswer answer = Ask(*address, timeoutMs);
        // Like the library, go on to the next address only when this one takes no connection.
        if (answer != TBusAnswer::Absent)
            return answer;
    }
    return TBusAnswer::Absent;
}

TBusAnswer SessionBusAnswer(const QByteArray &named, int timeoutMs)
{
    if (named == kSilentBusAddress)
        return TBusAnswer::Silent;
    if (!named.isEmpty())
        return BusAnswer(named, timeoutMs);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QByteArray socket = runtime + "/bus";
        if (QFileInfo(QFile::decodeName(socket)).exists())
            return BusAnswer("unix:path=" + socket.toPercentEncoding("/"), timeoutMs);
    }
    return TBusAnswer::Unknown;
}

} // namespace platform
