/*
 * Opens the sockets for ICMP echo and does the low-level work around them. OpenEchoSocket tries an
 * unprivileged datagram socket first and a raw one second, and reports which it got, because
 * errors reach the two differently: a ping socket has them on its error queue, which
 * ReadErrorQueue unpacks, while a raw socket reads them as ordinary messages. When both are
 * refused, SetReason stores a text under a lock, and EchoUnavailableReason returns it until a
 * later failure replaces it.
 */
#include "platform/core/EchoSocket.h"

#include <QCoreApplication>

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// <linux/icmp.h> clashes with the libc headers; the raw socket's type filter is all we need of it.
constexpr int kIcmpFilter = 1;
// The layout the kernel expects for this option: one 32-bit mask, so it can only name types 0 to
// 31.
struct IcmpFilter {
    uint32_t data; // bit n set: drop ICMP type n
};

std::mutex g_reasonLock;
QString g_reason;

QString SocketRefusal(int err) { return qt_error_string(err); }

void SetReason(bool v6, int pingErr, int rawErr)
{
    // The path is available only once the application object exists.
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                     : QStringLiteral("<program>");
    // The first arg call fills %1 to %3, with %2 in both its places; each later call takes the
    // lowest numbers left: %4 the group, then %5 and %6.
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
    // The text is finished before the lock is taken, so the lock covers only the assignment.
    std::lock_guard<std::mutex> lk(g_reasonLock);
    g_reason = reason;
}

} // namespace

TEchoSocket OpenEchoSocket(bool v6)
{
    const int family = v6 ? AF_INET6 : AF_INET;
    const int protocol = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    const int on = 1;
    // SOCK_CLOEXEC keeps the socket from programs that this process starts.
    int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        // ICMP errors about our requests arrive on the error queue.
        if (v6)
            setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
        else
            setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
        return {fd, TEchoSocketKind::Ping};
    }
    // Saved now, because the next socket call may overwrite errno.
    const int pingErr = errno;
    // The unprivileged socket is refused unless ping_group_range admits us: try the raw one.
    fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        // Let only replies and errors wake us, not every echo request the host sees.
        if (v6) {
            icmp6_filter filter;
            // Block everything first, then open the five types that the matching knows.
            ICMP6_FILTER_SETBLOCKALL(&filter);
            for (const int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG,
                                   ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB})
                ICMP6_FILTER_SETPASS(type, &filter);
            setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        } else {
            using namespace echo;
            // A set bit drops a type, hence the inversion: bits 0, 3, 11 and 12 make 0x1809, and
            // the mask becomes 0xFFFFE7F6. The matching checks types itself, so the filter only
            // saves wake-ups.
            const IcmpFilter filter{~(1u << kEchoReply | 1u << kDestUnreachable | 1u << kTimeExceeded
                                      | 1u << kParameterProblem)};
            setsockopt(fd, SOL_RAW, kIcmpFilter, &filter, sizeof filter);
        }
        return {fd, TEchoSocketKind::Raw};
    }
    SetReason(v6, pingErr, errno);
    return {};
}

QString EchoUnavailableReason()
{
    std::lock_guard<std::mutex> lk(g_reasonLock);
    return g_reason;
}

namespace echo {

// Errors that make the socket itself useless, unlike those that concern a single request. The
// service marks the handle as failed on these.
bool SocketBroken(int err)
{
    return err == EBADF || err == ENOTSOCK || err == EFAULT || err == EOPNOTSUPP || err == EPROTO;
}

// A family other than these two, such as that of a zeroed sockaddr_storage, gives an all-zero
// address.
TAddress FromSockaddr(const sockaddr_storage &a)
{
    TAddress out{};
    if (a.ss_family == AF_INET)
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in &>(a).sin_addr, 4);
    else if (a.ss_family == AF_INET6)
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, 16);
    return out;
}

// Returns what recvmsg returned, with errno left for the caller. record is filled in only when
// present is true.
ssize_t ReadErrorQueue(int fd, uint8_t *buf, size_t size, TErrorRecord &record)
{
    sockaddr_storage to{};
    iovec iov{buf, size};
    alignas(cmsghdr) char control[512];
    msghdr msg{};
    // On the error queue this name is the address the request was sent to, not a sender.
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_ERRQUEUE);
    record.present = false;
    for (cmsghdr *c = n >= 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c)) {
        if (!(c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
            && !(c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR))
            continue;
        std::memcpy(&record.ee, CMSG_DATA(c), sizeof record.ee);
        sockaddr_storage offender{};
        // The address of whoever reported the error follows the record in the same control
        // message. The copy is limited both by what the message holds and by the size of the
        // storage.
        const size_t room = c->cmsg_len - CMSG_LEN(sizeof record.ee);
        std::memcpy(&offender, CMSG_DATA(c) + sizeof record.ee, std::min(room, sizeof offender));
        record.offender = FromSockaddr(offender);
        record.to = FromSockaddr(to);
        record.present = true;
        break;
    }
    return n;
}

void RandomBits(void *out, size_t size)
{
    // A short read counts as a failure too and falls through to the generator below.
    if (getrandom(out, size, 0) == ssize_t(size))
        return;
    // No entropy source: the clock and the process id are better than a constant.
    uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(getpid()) << 32;
    auto *p = static_cast<uint8_t *>(out);
    for (size_t i = 0; i < size; ++i) {
        // A step of a linear congruential generator; the top byte is used because the low bits of
        // such a generator repeat after short periods.
        x = x * 6364136223846793005u + 1442695040888963407u;
        p[i] = uint8_t(x >> 56);
    }
}

} // namespace echo
} // namespace platform
