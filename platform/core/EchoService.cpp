#include "platform/core/EchoService.h"

#include "platform/core/EchoMessages.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

using platform::echo::TAddress;
using platform::echo::TMatch;
using platform::echo::TRequest;

struct platform::EchoHandle {
    int fd;
    bool v6;
    TEchoSocketKind kind;
    bool kept = false;   // the process's kept socket, lent to this handle
    bool failed = false; // the socket broke: closed when the handle is closed
};

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestUnreachable = 3;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;

// <linux/icmp.h> clashes with the libc headers; the raw socket's type filter is all we need of it.
constexpr int kIcmpFilter = 1;
struct IcmpFilter {
    uint32_t data; // bit n set: drop ICMP type n
};

// Identifier (raw sockets) and sequence start at random per process, so that nobody who knows
// only the process id can forge a reply blind.
struct Serials {
    uint16_t rawId;
    std::atomic<uint16_t> seq;

    Serials()
    {
        uint16_t r[2];
        if (getrandom(r, sizeof r, 0) != ssize_t(sizeof r)) {
            const auto t = uint32_t(Clock::now().time_since_epoch().count());
            r[0] = uint16_t(t ^ uint32_t(getpid()));
            r[1] = uint16_t(t >> 16);
        }
        rawId = r[0];
        seq = r[1];
    }
};

Serials &TheSerials()
{
    static Serials s;
    return s;
}

// The kept sockets, one per family, each lent to one handle at a time.
struct KeptSockets {
    std::mutex lock;
    EchoHandle *socket[2] = {nullptr, nullptr}; // IPv4, IPv6
    bool lent[2] = {false, false};

    KeptSockets();
    ~KeptSockets()
    {
        std::lock_guard<std::mutex> lk(lock);
        for (int i = 0; i < 2; ++i)
            Forget(i, true);
    }
    // Lets go of a kept socket: closed at once when it is not lent, else by its handle's close.
    void Forget(int i, bool closeIdle)
    {
        if (!socket[i])
            return;
        if (lent[i]) {
            socket[i]->kept = false;
        } else if (closeIdle) {
            close(socket[i]->fd);
            delete socket[i];
        }
        socket[i] = nullptr;
        lent[i] = false;
    }
};

KeptSockets &Kept()
{
    static KeptSockets k;
    return k;
}

// A child process may be in another network: it opens its own sockets. (Only the forking thread
// goes on in the child, so a socket lent to it stays with it until it closes the handle.)
KeptSockets::KeptSockets()
{
    pthread_atfork([] { Kept().lock.lock(); }, [] { Kept().lock.unlock(); },
                   [] {
                       KeptSockets &k = Kept();
                       for (int i = 0; i < 2; ++i)
                           k.Forget(i, true);
                       k.lock.unlock();
                   });
}

std::mutex g_reasonLock;
QString g_reason;

QString SocketRefusal(int err) { return qt_error_string(err); }

void SetReason(bool v6, int pingErr, int rawErr)
{
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                     : QStringLiteral("<program>");
    const QString reason =
        QStringLiteral(
            "%1 echo requests cannot be sent. The system refused an unprivileged %2 socket (%3: "
            "net.ipv4.ping_group_range does not admit group %4) and a raw %2 socket (%5: the "
            "program lacks the cap_net_raw capability).\n\n"
            "To fix it, either admit your group to ICMP sockets (the setting rules ICMP for IPv4 "
            "and IPv6 alike):\n"
            "    sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
            "(put the setting in /etc/sysctl.d/ to keep it after a restart), or give the program "
            "the capability:\n"
            "    sudo setcap cap_net_raw+ep %6")
            .arg(v6 ? QStringLiteral("ICMPv6") : QStringLiteral("ICMP"),
                 v6 ? QStringLiteral("ICMPv6") : QStringLiteral("ICMP"), SocketRefusal(pingErr))
            .arg(getegid())
            .arg(SocketRefusal(rawErr), exe);
    std::lock_guard<std::mutex> lk(g_reasonLock);
    g_reason = reason;
}

EchoHandle *OpenSocket(bool v6)
{
    const int family = v6 ? AF_INET6 : AF_INET;
    const int protocol = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    const int on = 1;
    int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        // ICMP errors about our requests arrive on the error queue.
        if (v6)
            setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
        else
            setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
        return new EchoHandle{fd, v6, TEchoSocketKind::Ping};
    }
    const int pingErr = errno;
    // The unprivileged socket is refused unless ping_group_range admits us: try the raw one.
    fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        // Let only replies and errors wake us, not every echo request the host sees.
        if (v6) {
            icmp6_filter filter;
            ICMP6_FILTER_SETBLOCKALL(&filter);
            for (const int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG,
                                   ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB})
                ICMP6_FILTER_SETPASS(type, &filter);
            setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        } else {
            const IcmpFilter filter{~(1u << kEchoReply | 1u << kDestUnreachable | 1u << kTimeExceeded
                                      | 1u << kParameterProblem)};
            setsockopt(fd, SOL_RAW, kIcmpFilter, &filter, sizeof filter);
        }
        return new EchoHandle{fd, v6, TEchoSocketKind::Raw};
    }
    SetReason(v6, pingErr, errno);
    return nullptr;
}

TEchoHandle Create(bool v6)
{
    KeptSockets &k = Kept();
    const int i = v6 ? 1 : 0;
    {
        std::lock_guard<std::mutex> lk(k.lock);
        if (k.socket[i] && !k.lent[i]) {
            k.lent[i] = true;
            return k.socket[i];
        }
    }
    EchoHandle *h = OpenSocket(v6);
    if (!h)
        return InvalidEchoHandle;
    std::lock_guard<std::mutex> lk(k.lock);
    if (!k.socket[i]) {
        h->kept = true;
        k.socket[i] = h;
        k.lent[i] = true;
    }
    return h;
}

// Errors that say the socket itself is broken, not that this one request could not go.
bool SocketBroken(int err)
{
    return err == EBADF || err == ENOTSOCK || err == EFAULT || err == EOPNOTSUPP || err == EPROTO;
}

TAddress FromSockaddr(const sockaddr_storage &a)
{
    TAddress out{};
    if (a.ss_family == AF_INET)
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in &>(a).sin_addr, 4);
    else if (a.ss_family == AF_INET6)
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, 16);
    return out;
}

struct Wait {
    EchoHandle &h;
    const TRequest &request;
    Clock::time_point sent;
    TEchoReply *reply;

    bool Accept(const TMatch &m, Clock::time_point received) const
    {
        if (!m.matched)
            return false;
        if (reply) {
            using namespace std::chrono;
            const auto us = duration_cast<microseconds>(received - sent).count();
            if (h.v6)
                reply->Address6 = m.from;
            else
                std::memcpy(&reply->Address, m.from.data(), 4);
            reply->Status = m.status;
            reply->RoundTripTime = uint32_t(std::min<int64_t>(us / 1000, UINT32_MAX));
            reply->RoundTripMicros = uint32_t(std::clamp<int64_t>(us, 0, UINT32_MAX));
        }
        return true;
    }

    // Reads what has arrived; true when our reply (or an error about our request) was among it.
    bool ReadArrived(bool errorQueue) const
    {
        uint8_t buf[2048];
        for (int errors = 0;;) {
            sockaddr_storage from{};
            iovec iov{buf, sizeof buf};
            alignas(cmsghdr) char control[512];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = errorQueue ? sizeof control : 0;
            // A reply comes without control data: the shorter call, with no message header to copy in.
            const ssize_t n = errorQueue
                ? recvmsg(h.fd, &msg, MSG_DONTWAIT | MSG_ERRQUEUE)
                : recvfrom(h.fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &msg.msg_namelen);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return false;
                if (SocketBroken(errno)) {
                    h.failed = true;
                    return false;
                }
                // A pending error of the socket, reported (and cleared) by this read; the
                // messages behind it are still to be read.
                if (++errors > 16)
                    return false;
                continue;
            }
            const auto received = Clock::now();
            const auto *p = buf;
            const auto len = size_t(n);
            if (errorQueue ? Accept(ErrorEntry(msg, p, len), received)
                : h.kind == TEchoSocketKind::Ping
                    ? Accept(echo::MatchPingReply(request, p, len, FromSockaddr(from)), received)
                : h.v6 ? Accept(echo::MatchRawIPv6(request, p, len, FromSockaddr(from)), received)
                       : Accept(echo::MatchRawIPv4(request, p, len), received))
                return true;
        }
    }

    TMatch ErrorEntry(const msghdr &msg, const uint8_t *p, size_t n) const
    {
        const TAddress to = FromSockaddr(*static_cast<const sockaddr_storage *>(msg.msg_name));
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(const_cast<msghdr *>(&msg), c)) {
            if (!(c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
                && !(c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR))
                continue;
            sock_extended_err ee;
            std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
            sockaddr_storage offender{};
            const size_t room = c->cmsg_len - CMSG_LEN(sizeof ee);
            std::memcpy(&offender, CMSG_DATA(c) + sizeof ee, std::min(room, sizeof offender));
            return echo::MatchPingError(request, p, n, to, ee, FromSockaddr(offender));
        }
        return {};
    }

    // Waits for the reply until the deadline or the stop signal.
    uint32_t Run(uint32_t timeoutMs, const TEchoStop *stop) const
    {
        const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
        pollfd pfd[2] = {{h.fd, POLLIN, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        const nfds_t count = pfd[1].fd >= 0 ? 2 : 1;
        for (;;) {
            const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
            const int r = ppoll(pfd, count, &ts, nullptr);
            if (r < 0 && errno != EINTR)
                return 0;
            if (r > 0) {
                const short ev = pfd[0].revents;
                if (ev & POLLNVAL) {
                    h.failed = true;
                    return 0;
                }
                if ((ev & POLLERR) && h.kind == TEchoSocketKind::Ping && ReadArrived(true))
                    return 1;
                if ((ev & (POLLIN | POLLERR)) && ReadArrived(false))
                    return 1;
                if (h.failed || (count == 2 && pfd[1].revents))
                    return 0;
            }
            if (Clock::now() >= deadline)
                return 0;
        }
    }
};

uint32_t SendAndWait(EchoHandle &h, const sockaddr *to, socklen_t toLen, const TAddress &destination,
                     const void *data, uint16_t size, TEchoReply *reply, uint32_t timeoutMs,
                     const TEchoStop *stop)
{
    Serials &s = TheSerials();
    TRequest request;
    request.v6 = h.v6;
    request.id = h.kind == TEchoSocketKind::Raw ? s.rawId : 0;
    request.seq = s.seq.fetch_add(1, std::memory_order_relaxed);
    request.destination = destination;
    const std::vector<uint8_t> packet = echo::BuildRequest(request, data, size);

    const auto sent = Clock::now();
    ssize_t n;
    do
        n = sendto(h.fd, packet.data(), packet.size(), 0, to, toLen);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (SocketBroken(errno))
            h.failed = true;
        return 0;
    }
    return Wait{h, request, sent, reply}.Run(timeoutMs, stop);
}

} // namespace

TEchoHandle EchoCreate()
{
    return Create(false);
}

TEchoHandle EchoCreate6()
{
    return Create(true);
}

void EchoClose(TEchoHandle handle)
{
    if (!handle)
        return;
    {
        KeptSockets &k = Kept();
        std::lock_guard<std::mutex> lk(k.lock);
        if (handle->kept) {
            const int i = handle->v6 ? 1 : 0;
            k.lent[i] = false;
            if (!handle->failed)
                return;
            // A kept socket that broke is let go; the next handle opens a new one.
            k.socket[i] = nullptr;
        }
    }
    close(handle->fd);
    delete handle;
}

TEchoSocketKind EchoKind(TEchoHandle handle)
{
    return handle->kind;
}

uint32_t EchoSend(TEchoHandle handle, uint32_t destination, const void *data, uint16_t size,
                  TEchoReply *reply, uint32_t timeoutMs, const TEchoStop *stop)
{
    if (!handle || handle->v6 || destination == htonl(INADDR_ANY))
        return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    TAddress match{};
    std::memcpy(match.data(), &destination, 4);
    return SendAndWait(*handle, reinterpret_cast<sockaddr *>(&to), sizeof to, match, data, size, reply,
                       timeoutMs, stop);
}

uint32_t EchoSend6(TEchoHandle handle, const TIPv6Bytes &destination, uint32_t scopeId, const void *data,
                   uint16_t size, TEchoReply *reply, uint32_t timeoutMs, const TEchoStop *stop)
{
    if (!handle || !handle->v6 || destination == TIPv6Bytes{})
        return 0;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    std::memcpy(&to.sin6_addr, destination.data(), 16);
    to.sin6_scope_id = scopeId;
    return SendAndWait(*handle, reinterpret_cast<sockaddr *>(&to), sizeof to, destination, data, size,
                       reply, timeoutMs, stop);
}

TEchoStatusKind EchoStatusKindOf(uint32_t status)
{
    if (status == EchoStatusSuccess)
        return TEchoStatusKind::Success;
    if (status & EchoLocalErrorFlag)
        return TEchoStatusKind::LocalError;
    const uint32_t type = status >> 8 & 0xFF;
    if (status & EchoIPv6Flag) {
        switch (type) {
        case ICMP6_DST_UNREACH:
            return TEchoStatusKind::DestinationUnreachable;
        case ICMP6_PACKET_TOO_BIG:
            return TEchoStatusKind::PacketTooBig;
        case ICMP6_TIME_EXCEEDED:
            return TEchoStatusKind::TimeExceeded;
        case ICMP6_PARAM_PROB:
            return TEchoStatusKind::ParameterProblem;
        default:
            return TEchoStatusKind::Other;
        }
    }
    switch (type) {
    case kDestUnreachable:
        return TEchoStatusKind::DestinationUnreachable;
    case kTimeExceeded:
        return TEchoStatusKind::TimeExceeded;
    case kParameterProblem:
        return TEchoStatusKind::ParameterProblem;
    default:
        return TEchoStatusKind::Other;
    }
}

QString EchoStatusText(uint32_t status)
{
    switch (EchoStatusKindOf(status)) {
    case TEchoStatusKind::Success:
        return QStringLiteral("success");
    case TEchoStatusKind::DestinationUnreachable:
        return QStringLiteral("destination unreachable");
    case TEchoStatusKind::TimeExceeded:
        return QStringLiteral("time exceeded");
    case TEchoStatusKind::ParameterProblem:
        return QStringLiteral("parameter problem");
    case TEchoStatusKind::PacketTooBig:
        return QStringLiteral("packet too big");
    case TEchoStatusKind::LocalError:
        return QStringLiteral("not sent: ") + qt_error_string(int(status & 0xFFFF));
    case TEchoStatusKind::Other:
        break;
    }
    return QStringLiteral("%1 error %2/%3")
        .arg(status & EchoIPv6Flag ? QStringLiteral("ICMPv6") : QStringLiteral("ICMP"))
        .arg(status >> 8 & 0xFF)
        .arg(status & 0xFF);
}

QString EchoUnavailableReason()
{
    std::lock_guard<std::mutex> lk(g_reasonLock);
    return g_reason;
}

} // namespace platform
