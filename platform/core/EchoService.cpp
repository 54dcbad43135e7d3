/*
 * Sends ICMP and ICMPv6 echo requests and waits for their answers. EchoSend and EchoSend6 check
 * the handle and the destination, then hand over to SendAndWait, which numbers the request, sends
 * it and lets Wait poll and read until a message matches, the deadline passes or the stop signal
 * comes. Handles come from Create and go back through EchoClose; both work on a table of kept
 * sockets that threads share under its lock, while a handle has no lock of its own. A socket that
 * breaks during a send or a wait is only marked; EchoClose does the closing.
 */
#include "platform/core/EchoService.h"

#include "platform/core/EchoMessages.h"

#include <arpa/inet.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

using platform::echo::FromSockaddr;
using platform::echo::SocketBroken;
using platform::echo::TAddress;
using platform::echo::TMatch;
using platform::echo::TRequest;

// An open socket with its family and kind, which together choose the matching function in
// ReadArrived. kept changes under the lock of KeptSockets; failed is set without it by the thread
// that uses the handle.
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

// Identifier (raw sockets) and sequence start at random per process, so that nobody who knows
// only the process id can forge a reply blind.
struct Serials {
    // Shared by all raw sockets of the process, so its own requests differ only by sequence and
    // destination.
    uint16_t rawId;
    // Each send takes the next number, from whichever thread; after 65535 it wraps to 0.
    std::atomic<uint16_t> seq;

    Serials()
    {
        uint16_t r[2];
        echo::RandomBits(r, sizeof r);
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
    // Guards both arrays below and the kept flag of the handles.
    std::mutex lock;
    // A slot that is set holds its handle whether lent or not; lent[i] is true only while
    // socket[i] is set.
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
            // Makes the borrower the owner: EchoClose will now close and delete the handle instead
            // of giving it back.
            socket[i]->kept = false;
        } else if (closeIdle) {
            close(socket[i]->fd);
            delete socket[i];
        }
        // With the slot empty, the next Create opens a socket and keeps that one.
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
    // The lock is taken before the fork so that no other thread is halfway through changing the
    // table when the memory is copied. The parent then just unlocks; the child empties its copy of
    // the table first.
    pthread_atfork([] { Kept().lock.lock(); }, [] { Kept().lock.unlock(); },
                   [] {
                       KeptSockets &k = Kept();
                       // This closes only the child's descriptors; the parent's sockets stay open.
                       for (int i = 0; i < 2; ++i)
                           k.Forget(i, true);
                       k.lock.unlock();
                   });
}

EchoHandle *OpenSocket(bool v6)
{
    const TEchoSocket s = OpenEchoSocket(v6);
    return s.fd >= 0 ? new EchoHandle{s.fd, v6, s.kind} : nullptr;
}

// Lends the kept socket of the family when it is free, else opens a new one. The lock is not held
// while a socket is opened, so the slot is looked at again afterwards.
TEchoHandle Create(bool v6)
{
    KeptSockets &k = Kept();
    const int i = v6 ? 1 : 0;
    {
        std::lock_guard<std::mutex> lk(k.lock);
        if (k.socket[i] && !k.lent[i]) {
            // Late replies to an earlier borrower's requests may still be queued on this socket;
            // the sequence check in the matching skips them.
            k.lent[i] = true;
            return k.socket[i];
        }
    }
    EchoHandle *h = OpenSocket(v6);
    if (!h)
        return InvalidEchoHandle;
    std::lock_guard<std::mutex> lk(k.lock);
    // Two threads may both have found the slot empty and opened a socket each. The first to get
    // the lock here has its socket kept; the other's belongs to its handle alone and is closed
    // with it.
    if (!k.socket[i]) {
        h->kept = true;
        k.socket[i] = h;
        k.lent[i] = true;
    }
    return h;
}

// One wait for one request. It holds references, so the handle and the request must outlive it.
// reply may be null; then only the return value tells of an answer.
struct Wait {
    EchoHandle &h;
    const TRequest &request;
    // Taken just before sendto: both the round trip and the deadline count from here.
    Clock::time_point sent;
    TEchoReply *reply;

    bool Accept(const TMatch &m, Clock::time_point received) const
    {
        if (!m.matched)
            return false;
        if (reply) {
            using namespace std::chrono;
            const auto us = duration_cast<microseconds>(received - sent).count();
            // Only the address field of the handle's family is written; the other keeps what the
            // caller had in it.
            if (h.v6)
                reply->Address6 = m.from;
            else
                std::memcpy(&reply->Address, m.from.data(), 4);
            reply->Status = m.status;
            // Milliseconds are cut, not rounded: 1999 microseconds give 1 here and 1999 below. The
            // microseconds stop at UINT32_MAX, which is reached after about 71 minutes.
            reply->RoundTripTime = uint32_t(std::min<int64_t>(us / 1000, UINT32_MAX));
            reply->RoundTripMicros = uint32_t(std::clamp<int64_t>(us, 0, UINT32_MAX));
        }
        return true;
    }

    // Reads what has arrived; true when our reply (or an error about our request) was among it.
    bool ReadArrived(bool errorQueue) const
    {
        // Longer messages are cut to this size, which does not disturb the matching: it looks only
        // at headers at the front, at most 60 + 8 + 60 + 8 = 136 bytes for an IPv4 error.
        uint8_t buf[2048];
        // One wake-up can stand for several messages, so this reads until the queue is empty.
        // errors counts failed reads: 16 are skipped and the 17th returns to Run, so a socket that
        // keeps reporting errors cannot hold the loop past the deadline.
        for (int errors = 0;;) {
            sockaddr_storage from{};
            socklen_t fromLen = sizeof from;
            echo::TErrorRecord record;
            // A reply comes without control data: the shorter call, with no message header to copy in.
            const ssize_t n = errorQueue
                ? echo::ReadErrorQueue(h.fd, buf, sizeof buf, record)
                : recvfrom(h.fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return false;
                if (SocketBroken(errno)) {
                    // Makes Run give up and keeps EchoClose from leaving this socket to the next
                    // handle.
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
            // Run asks for the error queue only on ping sockets. A raw IPv4 socket delivers the IP
            // header too, so MatchRawIPv4 takes the source from the packet and needs no address
            // here.
            if (errorQueue ? Accept(ErrorEntry(record, p, len), received)
                : h.kind == TEchoSocketKind::Ping
                    ? Accept(echo::MatchPingReply(request, p, len, FromSockaddr(from)), received)
                : h.v6 ? Accept(echo::MatchRawIPv6(request, p, len, FromSockaddr(from)), received)
                       : Accept(echo::MatchRawIPv4(request, p, len), received))
                return true;
        }
    }

    // An entry without an error record counts as no match, and the reading goes on.
    TMatch ErrorEntry(const echo::TErrorRecord &e, const uint8_t *p, size_t n) const
    {
        return e.present ? echo::MatchPingError(request, p, n, e.to, e.ee, e.offender) : TMatch{};
    }

    // Waits for the reply until the deadline or the stop signal.
    uint32_t Run(uint32_t timeoutMs, const TEchoStop *stop) const
    {
        const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
        // A descriptor of -1 stands for no stop signal; count then leaves the second entry out.
        pollfd pfd[2] = {{h.fd, POLLIN, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        const nfds_t count = pfd[1].fd >= 0 ? 2 : 1;
        for (;;) {
            // Once the deadline has passed this is zero and ppoll only looks. With timeoutMs 0,
            // what has already arrived is therefore still read once before the check at the end of
            // the loop.
            const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            // For example, 1500 ms left become 1 s and 500000000 ns.
            timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
            const int r = ppoll(pfd, count, &ts, nullptr);
            // An interrupted ppoll is no failure: the loop checks the deadline and waits for the
            // time that is left.
            if (r < 0 && errno != EINTR)
                return 0;
            if (r > 0) {
                const short ev = pfd[0].revents;
                if (ev & POLLNVAL) {
                    h.failed = true;
                    return 0;
                }
                // The error queue comes first: an entry left there would make ppoll return at once
                // again and again. The normal queue is read on POLLERR too, because that read
                // clears a pending socket error.
                if ((ev & POLLERR) && h.kind == TEchoSocketKind::Ping && ReadArrived(true))
                    return 1;
                if ((ev & (POLLIN | POLLERR)) && ReadArrived(false))
                    return 1;
                // Checked after the reads, so that a reply arriving together with the stop signal
                // still counts.
                if (h.failed || (count == 2 && pfd[1].revents))
                    return 0;
            }
            // Wake-ups for messages that are not ours end up here as well, so they cannot stretch
            // the wait.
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
    // On a ping socket the kernel sets the identifier and MatchPingReply does not compare it, so 0
    // will do.
    request.id = h.kind == TEchoSocketKind::Raw ? s.rawId : 0;
    // Relaxed order is enough: the number only has to be distinct, and no other data depends on
    // it.
    request.seq = s.seq.fetch_add(1, std::memory_order_relaxed);
    request.destination = destination;
    const std::vector<uint8_t> packet = echo::BuildRequest(request, data, size);

    const auto sent = Clock::now();
    ssize_t n;
    do
        n = sendto(h.fd, packet.data(), packet.size(), 0, to, toLen);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Other errors, such as a missing route, fail this request but leave the socket usable.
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

// Gives a kept socket back or closes the handle's own; null is ignored. The handle must not be
// used afterwards, even when its socket stays open, since the next Create may lend it to someone
// else.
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
    // No slot points to this handle any more, or none ever did, so it can be closed without the
    // lock.
    close(handle->fd);
    delete handle;
}

// The handle must not be null here.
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
    // The destination in the shape that the matching compares: 4 address bytes and the rest zero,
    // as V4 builds it from a packet.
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
    // The scope only steers the sending; replies are compared by the 16 address bytes alone.
    to.sin6_scope_id = scopeId;
    return SendAndWait(*handle, reinterpret_cast<sockaddr *>(&to), sizeof to, destination, data, size,
                       reply, timeoutMs, stop);
}

TEchoStatusKind EchoStatusKindOf(uint32_t status)
{
    if (status == EchoStatusSuccess)
        return TEchoStatusKind::Success;
    // Has to come before the type is cut out, because the low 16 bits hold an errno here.
    if (status & EchoLocalErrorFlag)
        return TEchoStatusKind::LocalError;
    const uint32_t type = status >> 8 & 0xFF;
    // The families number their types differently: 0x0300 is an unreachable destination, but
    // 0x20300 is an ICMPv6 time exceeded.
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
    case echo::kDestUnreachable:
        return TEchoStatusKind::DestinationUnreachable;
    case echo::kTimeExceeded:
        return TEchoStatusKind::TimeExceeded;
    case echo::kParameterProblem:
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
        // For example, 0x10071 carries errno 113.
        return QStringLiteral("not sent: ") + qt_error_string(int(status & 0xFFFF));
    case TEchoStatusKind::Other:
        break;
    }
    // For types without a kind of their own: 0x0501 reads "ICMP error 5/1".
    return QStringLiteral("%1 error %2/%3")
        .arg(status & EchoIPv6Flag ? QStringLiteral("ICMPv6") : QStringLiteral("ICMP"))
        .arg(status >> 8 & 0xFF)
        .arg(status & 0xFF);
}

} // namespace platform
