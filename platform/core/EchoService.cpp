#include "platform/core/EchoService.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

struct platform::EchoHandle {
    int fd;
    TEchoSocketKind kind;
    uint16_t id;  // raw: ours; ping socket: the kernel's (the socket's port), known after a send
    uint16_t seq;
};

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;

// <linux/icmp.h> clashes with the libc headers; the raw socket's type filter is all we need of it.
constexpr int kIcmpFilter = 1;
struct IcmpFilter {
    uint32_t data; // bit n set: drop ICMP type n
};

std::atomic<uint32_t> g_handles{0};
std::mutex g_reasonLock;
QString g_reason;

uint16_t Checksum(const uint8_t *p, size_t n)
{
    uint32_t sum = 0;
    for (; n > 1; p += 2, n -= 2)
        sum += uint32_t(p[0]) << 8 | p[1];
    if (n)
        sum += uint32_t(p[0]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t GetAddr(const uint8_t *p)
{
    uint32_t a;
    std::memcpy(&a, p, 4);
    return a;
}

// An IPv4 header at p (n bytes available): its length, or 0 when it is not a whole ICMP packet header.
size_t IcmpHeaderOffset(const uint8_t *p, size_t n)
{
    if (n < 20 || (p[0] >> 4) != 4)
        return 0;
    const size_t ihl = size_t(p[0] & 0x0F) * 4;
    if (ihl < 20 || n < ihl + 8 || p[9] != IPPROTO_ICMP)
        return 0;
    return ihl;
}

struct Pending {
    const EchoHandle *h;
    uint32_t destination;
    Clock::time_point sent;
    TEchoReply *reply;
    mutable Clock::time_point received; // when the message being looked at was read

    bool Accept(uint32_t from, uint32_t status) const
    {
        if (reply) {
            using namespace std::chrono;
            const auto us = duration_cast<microseconds>(received - sent).count();
            reply->Address = from;
            reply->Status = status;
            reply->RoundTripTime = uint32_t(std::min<int64_t>(us / 1000, UINT32_MAX));
            reply->RoundTripMicros = uint32_t(std::clamp<int64_t>(us, 0, UINT32_MAX));
        }
        return true;
    }

    // Echo header (type, code, checksum, id, seq) of our request quoted at p?
    bool QuotesOurRequest(const uint8_t *p) const
    {
        return p[0] == kEchoRequest && Get16(p + 4) == h->id && Get16(p + 6) == h->seq;
    }

    // A packet from the raw socket: IP header, ICMP message.
    bool RawPacket(const uint8_t *p, size_t n) const
    {
        const size_t off = IcmpHeaderOffset(p, n);
        if (!off)
            return false;
        const uint32_t from = GetAddr(p + 12);
        const uint8_t *icmp = p + off;
        if (icmp[0] == kEchoReply)
            return from == destination && Get16(icmp + 4) == h->id && Get16(icmp + 6) == h->seq
                   && Accept(from, EchoStatusSuccess);
        if (icmp[0] != kDestUnreachable && icmp[0] != kTimeExceeded && icmp[0] != kParameterProblem)
            return false;
        // The error quotes the IP header of our request and the first 8 bytes of its ICMP part.
        const uint8_t *inner = icmp + 8;
        const size_t innerOff = IcmpHeaderOffset(inner, n - off - 8);
        if (!innerOff || GetAddr(inner + 16) != destination || !QuotesOurRequest(inner + innerOff))
            return false;
        return Accept(from, EchoErrorStatus(icmp[0], icmp[1]));
    }

    // A message from the ping socket's normal queue: the ICMP message alone.
    bool PingMessage(const uint8_t *p, size_t n, uint32_t from) const
    {
        return n >= 8 && p[0] == kEchoReply && from == destination && Get16(p + 6) == h->seq
               && Accept(from, EchoStatusSuccess);
    }

    // Reads what has arrived; true when our reply (or an error about our request) was among it.
    bool ReadArrived(bool errorQueue) const
    {
        uint8_t buf[2048];
        for (;;) {
            sockaddr_in from{};
            iovec iov{buf, sizeof buf};
            alignas(cmsghdr) char control[512];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(h->fd, &msg, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    // A pending socket error (reported once); it is read from the error queue.
                    int err = 0;
                    socklen_t len = sizeof err;
                    getsockopt(h->fd, SOL_SOCKET, SO_ERROR, &err, &len);
                }
                return false;
            }
            received = Clock::now();
            if (errorQueue ? ErrorMessage(msg, buf, size_t(n))
                           : h->kind == TEchoSocketKind::Raw
                                 ? RawPacket(buf, size_t(n))
                                 : PingMessage(buf, size_t(n), from.sin_addr.s_addr))
                return true;
        }
    }

    // An entry of the ping socket's error queue: our request comes back with the error record.
    bool ErrorMessage(const msghdr &msg, const uint8_t *payload, size_t n) const
    {
        const auto *to = static_cast<const sockaddr_in *>(msg.msg_name);
        if (n < 8 || to->sin_addr.s_addr != destination || Get16(payload + 6) != h->seq)
            return false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(const_cast<msghdr *>(&msg), c)) {
            if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
                continue;
            sock_extended_err ee;
            std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
            if (ee.ee_origin == SO_EE_ORIGIN_ICMP) {
                sockaddr_in offender;
                std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err *>(CMSG_DATA(c))),
                            sizeof offender);
                return Accept(offender.sin_addr.s_addr, EchoErrorStatus(ee.ee_type, ee.ee_code));
            }
            return Accept(0, EchoLocalErrorStatus(int(ee.ee_errno)));
        }
        return false;
    }
};

QString SocketRefusal(int err)
{
    return qt_error_string(err);
}

} // namespace

TEchoHandle EchoCreate()
{
    const uint32_t n = g_handles.fetch_add(1, std::memory_order_relaxed);
    const auto seq = uint16_t(n * 7919u + uint32_t(getpid()));
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        // ICMP errors about our requests arrive on the error queue.
        const int on = 1;
        setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
        return new EchoHandle{fd, TEchoSocketKind::Ping, 0, seq};
    }
    const int pingErr = errno;
    // The unprivileged socket is refused unless ping_group_range admits us: try the raw one.
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        // Let only replies and errors wake us, not every echo request the host sees.
        const IcmpFilter filter{~(1u << kEchoReply | 1u << kDestUnreachable | 1u << kTimeExceeded
                                  | 1u << kParameterProblem)};
        setsockopt(fd, SOL_RAW, kIcmpFilter, &filter, sizeof filter);
        const auto id = uint16_t(uint32_t(getpid()) ^ (n * 40503u));
        return new EchoHandle{fd, TEchoSocketKind::Raw, id, seq};
    }
    const int rawErr = errno;
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                     : QStringLiteral("<program>");
    const QString reason =
        QStringLiteral(
            "ICMP echo requests cannot be sent. The system refused an unprivileged ICMP socket (%1: "
            "net.ipv4.ping_group_range does not admit group %2) and a raw ICMP socket (%3: the "
            "program lacks the cap_net_raw capability).\n\n"
            "To fix it, either admit your group to ICMP sockets:\n"
            "    sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
            "(put the setting in /etc/sysctl.d/ to keep it after a restart), or give the program "
            "the capability:\n"
            "    sudo setcap cap_net_raw+ep %4")
            .arg(SocketRefusal(pingErr))
            .arg(getegid())
            .arg(SocketRefusal(rawErr), exe);
    std::lock_guard<std::mutex> lk(g_reasonLock);
    g_reason = reason;
    return InvalidEchoHandle;
}

void EchoClose(TEchoHandle handle)
{
    if (!handle)
        return;
    close(handle->fd);
    delete handle;
}

TEchoSocketKind EchoKind(TEchoHandle handle)
{
    return handle->kind;
}

uint32_t EchoSend(TEchoHandle handle, uint32_t destination, const void *data, uint16_t size,
                  TEchoReply *reply, uint32_t timeoutMs)
{
    if (!handle || destination == htonl(INADDR_ANY))
        return 0;
    EchoHandle &h = *handle;
    ++h.seq;
    std::vector<uint8_t> packet(8 + size_t(size));
    packet[0] = kEchoRequest;
    packet[4] = uint8_t(h.id >> 8);
    packet[5] = uint8_t(h.id);
    packet[6] = uint8_t(h.seq >> 8);
    packet[7] = uint8_t(h.seq);
    if (size)
        std::memcpy(packet.data() + 8, data, size);
    const uint16_t sum = Checksum(packet.data(), packet.size());
    packet[2] = uint8_t(sum >> 8);
    packet[3] = uint8_t(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const auto sent = Clock::now();
    ssize_t n;
    do
        n = sendto(h.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return 0;
    if (h.kind == TEchoSocketKind::Ping) {
        // The kernel put the socket's port in the identifier field.
        sockaddr_in self{};
        socklen_t len = sizeof self;
        if (getsockname(h.fd, reinterpret_cast<sockaddr *>(&self), &len) == 0)
            h.id = ntohs(self.sin_port);
    }

    const Pending pending{&h, destination, sent, reply, {}};
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
        pollfd pfd{h.fd, POLLIN, 0};
        const int r = ppoll(&pfd, 1, &ts, nullptr);
        if (r < 0 && errno != EINTR)
            return 0;
        if (r > 0) {
            if ((pfd.revents & POLLERR) && h.kind == TEchoSocketKind::Ping && pending.ReadArrived(true))
                return 1;
            if ((pfd.revents & (POLLIN | POLLERR)) && pending.ReadArrived(false))
                return 1;
        }
        if (Clock::now() >= deadline)
            return 0;
    }
}

TEchoStatusKind EchoStatusKindOf(uint32_t status)
{
    if (status == EchoStatusSuccess)
        return TEchoStatusKind::Success;
    if (status & EchoLocalErrorFlag)
        return TEchoStatusKind::LocalError;
    switch (status >> 8) {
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
    case TEchoStatusKind::LocalError:
        return QStringLiteral("not sent: ") + qt_error_string(int(status & 0xFFFF));
    case TEchoStatusKind::Other:
        break;
    }
    return QStringLiteral("ICMP error %1/%2").arg(status >> 8 & 0xFF).arg(status & 0xFF);
}

QString EchoUnavailableReason()
{
    std::lock_guard<std::mutex> lk(g_reasonLock);
    return g_reason;
}

} // namespace platform
