#include "platform/core/EchoSweep.h"

#include "platform/core/EchoMessages.h"
#include "platform/core/EchoService.h"
#include "platform/core/EchoSocket.h"

#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace platform {
namespace {

using echo::TAbout;
using echo::TAddress;
using echo::TMatch;
using echo::TRequest;

constexpr uint32_t kNone = UINT32_MAX;
// A family's requests out at once: one per sequence number.
constexpr uint32_t kMaxPerFamily = 65536;
// With no gap: requests sent between two looks at the replies, so that the receive queue stays
// short and a reply is read soon after it came.
constexpr int kSendBatch = 16;
constexpr int kReceiveBatch = 64;
constexpr int kSendRetries = 2;
// Room for a reply, and for an error that quotes our request's IP and ICMP headers.
constexpr size_t kMessageRoom = 256;
// Receive-buffer bytes asked for per request in flight (the kernel doubles the figure, and a
// loopback reply takes about a kilobyte of it).
constexpr int64_t kBufferPerReply = 1024;
// The payload: the sweep's nonce and the request's serial number, so that a reply to an earlier
// sweep, or to a request that has settled and whose sequence number went to another, is no answer.
constexpr uint16_t kTokenSize = 8;

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint32_t Micros(int64_t ns)
{
    return uint32_t(std::clamp<int64_t>(ns / 1000, 0, UINT32_MAX));
}

bool Unspecified(const TSweepTarget &t)
{
    return t.V6 ? t.Address == TIPv6Bytes{} : (t.Address[0] | t.Address[1] | t.Address[2] | t.Address[3]) == 0;
}

struct TSlot {
    TRequest request; // its sequence number is the slot's
    bool busy = false; // beside the request's odd size, so that a slot takes 56 bytes, not 64
    uint32_t serial = 0;
    uint32_t older = kNone; // the family's requests out, in the order sent: the time-out queue
    uint32_t newer = kNone;
    int64_t sentNs = 0;
    size_t index = 0;
};
static_assert(sizeof(TSlot) <= 56);

struct TQueued {
    size_t index;
    TSweepTarget target;
};

struct TReceiveBuffers {
    mmsghdr messages[kReceiveBatch];
    iovec iov[kReceiveBatch];
    sockaddr_storage from[kReceiveBatch];
    alignas(cmsghdr) char control[kReceiveBatch][CMSG_SPACE(sizeof(uint32_t))];
    uint8_t data[kReceiveBatch][kMessageRoom];

    TReceiveBuffers()
    {
        std::memset(messages, 0, sizeof messages);
        for (int i = 0; i < kReceiveBatch; ++i) {
            iov[i] = {data[i], kMessageRoom};
            msghdr &m = messages[i].msg_hdr;
            m.msg_name = &from[i];
            m.msg_iov = &iov[i];
            m.msg_iovlen = 1;
            m.msg_control = control[i];
        }
    }
};

struct TSendBuffers {
    mmsghdr messages[kSendBatch];
    iovec iov[kSendBatch];
    sockaddr_in6 to[kSendBatch]; // room for either family
    uint8_t packet[kSendBatch][8 + kTokenSize];
    uint32_t slot[kSendBatch];

    TSendBuffers()
    {
        std::memset(messages, 0, sizeof messages);
        for (int i = 0; i < kSendBatch; ++i) {
            iov[i] = {packet[i], sizeof packet[i]};
            msghdr &m = messages[i].msg_hdr;
            m.msg_name = &to[i];
            m.msg_iov = &iov[i];
            m.msg_iovlen = 1;
        }
    }
};

// One address family: its socket, and its requests out, each in the slot of its sequence number.
struct TFamily {
    bool v6 = false;
    bool tried = false; // the socket was asked for
    int fd = -1;
    TEchoSocketKind kind = TEchoSocketKind::Ping;
    int brokenErr = 0; // the socket broke: no more requests go out on it
    bool wantWritable = false;
    uint16_t id = 0; // raw sockets; a ping socket's identifier is the kernel's
    uint16_t seqBase = 0;
    uint32_t cap = 0;
    std::vector<TSlot> table; // the slots; grows up to cap, never moves once reserved
    // Free slots, first freed first reused, so that a sequence number rests as long as it can.
    std::unique_ptr<uint32_t[]> freeRing;
    uint32_t freeHead = 0;
    uint32_t freeCount = 0;
    uint32_t oldest = kNone;
    uint32_t newest = kNone;
    std::atomic<uint64_t> drops{0};
    std::unique_ptr<TReceiveBuffers> rx;

    ~TFamily()
    {
        if (fd >= 0)
            close(fd);
    }

    bool Usable() const { return fd >= 0 && !brokenErr; }
    bool HasRoom() const { return freeCount > 0 || table.size() < cap; }

    uint32_t TakeSlot()
    {
        if (freeCount) {
            const uint32_t s = freeRing[freeHead];
            freeHead = freeHead + 1 == cap ? 0 : freeHead + 1;
            --freeCount;
            return s;
        }
        const auto s = uint32_t(table.size());
        TSlot &slot = table.emplace_back();
        slot.request.v6 = v6;
        slot.request.id = kind == TEchoSocketKind::Raw ? id : 0;
        slot.request.seq = uint16_t(seqBase + s);
        return s;
    }

    void FreeSlot(uint32_t s)
    {
        const uint32_t at = freeHead + freeCount;
        freeRing[at >= cap ? at - cap : at] = s;
        ++freeCount;
    }

    void Link(uint32_t s)
    {
        TSlot &slot = table[s];
        slot.older = newest;
        slot.newer = kNone;
        (newest != kNone ? table[newest].newer : oldest) = s;
        newest = s;
    }

    void Unlink(uint32_t s)
    {
        const TSlot &slot = table[s];
        (slot.older != kNone ? table[slot.older].newer : oldest) = slot.newer;
        (slot.newer != kNone ? table[slot.newer].older : newest) = slot.older;
    }

    // The request out with this sequence number, or null.
    TSlot *Out(uint16_t seq)
    {
        const uint16_t s = uint16_t(seq - seqBase);
        return s < table.size() && table[s].busy ? &table[s] : nullptr;
    }

    void NoteDrops(const msghdr &msg)
    {
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(const_cast<msghdr *>(&msg), c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                uint32_t total; // the socket's drops so far
                std::memcpy(&total, CMSG_DATA(c), sizeof total);
                if (total > drops.load(std::memory_order_relaxed))
                    drops.store(total, std::memory_order_relaxed);
            }
    }

    // Drops after the last message read come with no message: ask the socket itself.
    void ReadDrops()
    {
        uint32_t info[SK_MEMINFO_VARS] = {};
        socklen_t len = sizeof info;
        if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len) == 0 && len > SK_MEMINFO_DROPS * sizeof info[0]
            && info[SK_MEMINFO_DROPS] > drops.load(std::memory_order_relaxed))
            drops.store(info[SK_MEMINFO_DROPS], std::memory_order_relaxed);
    }
};

} // namespace

struct TEchoSweep::TState {
    int64_t timeoutNs;
    int64_t gapNs;
    uint32_t maxInFlight;
    int receiveBuffer;
    uint8_t nonce[4];
    uint32_t serial = 0;
    int wakeFd;

    std::mutex lock;
    std::vector<TQueued> pending; // under lock
    bool ended = false;           // under lock

    // Run's own.
    std::vector<TQueued> queue;
    size_t next = 0;
    bool endSeen = false;
    TFamily family[2];
    uint32_t inFlight = 0;
    int64_t nextSendNs = 0;
    TSendBuffers out;
    const std::function<void(size_t)> *onSent = nullptr;
    const std::function<void(const TSweepResult &)> *onSettled = nullptr;

    explicit TState(const TSweepOptions &o)
        : timeoutNs(int64_t(o.TimeoutMs) * 1000000), gapNs(int64_t(o.GapMicros) * 1000),
          maxInFlight(std::max<uint32_t>(o.MaxInFlight, 1)), receiveBuffer(o.ReceiveBuffer),
          wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        echo::RandomBits(nonce, sizeof nonce);
        family[1].v6 = true;
    }
    ~TState()
    {
        if (wakeFd >= 0)
            close(wakeFd);
    }

    void Wake() const
    {
        const uint64_t one = 1;
        while (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // Takes the targets added since, once those taken before have all gone.
    void Fetch()
    {
        if (next < queue.size())
            return;
        queue.clear();
        next = 0;
        std::lock_guard<std::mutex> lk(lock);
        queue.swap(pending);
        endSeen = ended;
    }

    bool Finished() const { return endSeen && next == queue.size() && inFlight == 0; }

    bool Open(TFamily &f)
    {
        if (f.tried)
            return f.fd >= 0;
        f.tried = true;
        const TEchoSocket s = OpenEchoSocket(f.v6);
        if (s.fd < 0)
            return false;
        f.fd = s.fd;
        f.kind = s.kind;
        f.cap = std::min(maxInFlight, kMaxPerFamily);
        f.table.reserve(f.cap);
        f.freeRing.reset(new uint32_t[f.cap]);
        f.rx = std::make_unique<TReceiveBuffers>();
        uint16_t r[2];
        echo::RandomBits(r, sizeof r);
        f.id = r[0];
        f.seqBase = r[1];
        SizeReceiveBuffer(f.fd, f.cap);
        const int on = 1;
        setsockopt(f.fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
        return true;
    }

    // Room for the replies to a whole burst, beyond the system's limit where we may: a reply that
    // finds the buffer full is lost and its request times out.
    void SizeReceiveBuffer(int fd, uint32_t cap) const
    {
        int bytes = receiveBuffer;
        if (bytes <= 0) {
            int have = 0;
            socklen_t len = sizeof have;
            bytes = int(std::min<int64_t>(int64_t(cap) * kBufferPerReply, INT_MAX / 2));
            if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &have, &len) == 0 && have >= bytes * 2)
                return;
        }
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }

    void Report(size_t index, TSweepOutcome outcome, uint32_t status, uint32_t micros) const
    {
        if (onSettled)
            (*onSettled)(TSweepResult{index, outcome, status, micros});
    }

    void Settle(TFamily &f, uint32_t s, TSweepOutcome outcome, uint32_t status, int64_t nowNs)
    {
        TSlot &slot = f.table[s];
        slot.busy = false;
        f.Unlink(s);
        f.FreeSlot(s);
        --inFlight;
        Report(slot.index, outcome, status, Micros(nowNs - slot.sentNs));
    }

    // The family whose oldest request out was sent first, or null.
    TFamily *Oldest()
    {
        TFamily *a = family[0].oldest != kNone ? &family[0] : nullptr;
        TFamily *b = family[1].oldest != kNone ? &family[1] : nullptr;
        if (!a || !b)
            return a ? a : b;
        return a->table[a->oldest].sentNs <= b->table[b->oldest].sentNs ? a : b;
    }

    void Expire(int64_t nowNs)
    {
        for (TFamily *f; (f = Oldest()) && f->table[f->oldest].sentNs + timeoutNs <= nowNs;)
            Settle(*f, f->oldest, TSweepOutcome::TimedOut, 0, nowNs);
    }

    // The next target settles without a request (no socket, nothing to send to).
    bool SettlesUnsent(const TQueued &q) const
    {
        const TFamily &f = family[q.target.V6];
        return Unspecified(q.target) || (f.tried && !f.Usable());
    }

    bool RoomFor(const TFamily &f) const
    {
        return inFlight < maxInFlight && !f.wantWritable && (!f.tried || f.HasRoom());
    }

    // Sends what is due: one request with a gap, else a batch; settles targets that cannot go.
    void SendDue(int64_t nowNs)
    {
        for (int budget = gapNs ? 1 : kSendBatch; budget > 0;) {
            Fetch();
            if (next == queue.size())
                return;
            const TQueued &q = queue[next];
            TFamily &f = family[q.target.V6];
            if (Unspecified(q.target)) {
                ++next;
                Report(q.index, TSweepOutcome::NotSent, EchoLocalErrorStatus(EDESTADDRREQ), 0);
                continue;
            }
            if (!Open(f) || f.brokenErr) {
                ++next;
                Report(q.index, f.brokenErr ? TSweepOutcome::NotSent : TSweepOutcome::NoSocket,
                       f.brokenErr ? EchoLocalErrorStatus(f.brokenErr) : 0, 0);
                continue;
            }
            if (!RoomFor(f) || nowNs < nextSendNs)
                return;
            const int n = Prepare(f, budget);
            budget -= n;
            const int64_t sentNs = Transmit(f, n);
            if (gapNs && sentNs)
                nextSendNs = sentNs + gapNs;
            if (f.wantWritable)
                return;
        }
    }

    // Takes table for up to `most` targets of one family from the head of the queue and writes
    // their requests.
    int Prepare(TFamily &f, int most)
    {
        int n = 0;
        for (; n < most && next < queue.size() && inFlight + uint32_t(n) < maxInFlight && f.HasRoom(); ++n, ++next) {
            const TSweepTarget &t = queue[next].target;
            if (t.V6 != f.v6 || Unspecified(t))
                break;
            const uint32_t s = f.TakeSlot();
            TSlot &slot = f.table[s];
            slot.index = queue[next].index;
            slot.serial = serial++;
            std::memcpy(slot.request.destination.data(), t.Address.data(), t.V6 ? 16 : 4);
            uint8_t token[kTokenSize];
            std::memcpy(token, nonce, 4);
            std::memcpy(token + 4, &slot.serial, 4);
            echo::WriteRequest(slot.request, token, kTokenSize, out.packet[n]);
            out.slot[n] = s;
            msghdr &m = out.messages[n].msg_hdr;
            sockaddr_in6 &to = out.to[n];
            if (t.V6) {
                to = sockaddr_in6{};
                to.sin6_family = AF_INET6;
                std::memcpy(&to.sin6_addr, t.Address.data(), 16);
                to.sin6_scope_id = t.ScopeId;
                m.msg_namelen = sizeof(sockaddr_in6);
            } else {
                auto &to4 = reinterpret_cast<sockaddr_in &>(to);
                to4 = sockaddr_in{};
                to4.sin_family = AF_INET;
                std::memcpy(&to4.sin_addr, t.Address.data(), 4);
                m.msg_namelen = sizeof(sockaddr_in);
            }
        }
        return n;
    }

    // Sends the n prepared requests; returns when the last of them left (0: none did). Those the
    // socket has no room for yet go back to the queue.
    int64_t Transmit(TFamily &f, int n)
    {
        int64_t sentNs = 0;
        for (int done = 0, retries = 0; done < n;) {
            const int r = sendmmsg(f.fd, out.messages + done, unsigned(n - done), MSG_DONTWAIT);
            const int err = errno;
            if (r > 0) {
                sentNs = NowNs();
                for (const int end = done + r; done < end; ++done)
                    Launch(f, out.slot[done], sentNs);
                retries = 0;
                continue;
            }
            // A ping socket hands the error of an ICMP error that just came (about another
            // request) to the next send, which fails with it and clears it: only a failure that
            // repeats is this request's own.
            if (err == EINTR || (f.kind == TEchoSocketKind::Ping && retries++ < kSendRetries))
                continue;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                for (int i = done; i < n; ++i)
                    f.FreeSlot(out.slot[i]);
                next -= size_t(n - done);
                f.wantWritable = true;
                break;
            }
            // This one request cannot go (no route, message too long, ...).
            if (echo::SocketBroken(err))
                f.brokenErr = err;
            f.FreeSlot(out.slot[done]);
            Report(f.table[out.slot[done]].index, TSweepOutcome::NotSent, EchoLocalErrorStatus(err), 0);
            ++done;
            retries = 0;
        }
        return sentNs;
    }

    void Launch(TFamily &f, uint32_t s, int64_t sentNs)
    {
        TSlot &slot = f.table[s];
        slot.busy = true;
        slot.sentNs = sentNs;
        f.Link(s);
        ++inFlight;
        if (onSent)
            (*onSent)(slot.index);
    }

    bool TokenMatches(const TSlot &slot, const TAbout &about) const
    {
        return about.dataSize >= kTokenSize && std::memcmp(about.data, nonce, 4) == 0
            && std::memcmp(about.data + 4, &slot.serial, 4) == 0;
    }

    // A message from the normal queue: a reply, or (raw sockets) an ICMP error.
    void Receive(TFamily &f, const msghdr &msg, const uint8_t *p, size_t n, int64_t nowNs)
    {
        f.NoteDrops(msg);
        const bool raw = f.kind == TEchoSocketKind::Raw;
        TAbout about;
        if (!(raw && !f.v6 ? echo::AboutRawIPv4(p, n, about) : echo::AboutMessage(f.v6, p, n, about))
            || (raw && about.id != f.id))
            return;
        TSlot *slot = f.Out(about.seq);
        if (!slot)
            return;
        const TAddress from = echo::FromSockaddr(*static_cast<const sockaddr_storage *>(msg.msg_name));
        const TMatch m = !raw ? echo::MatchPingReply(slot->request, p, n, from)
            : f.v6            ? echo::MatchRawIPv6(slot->request, p, n, from)
                              : echo::MatchRawIPv4(slot->request, p, n);
        if (m.matched && (about.error || TokenMatches(*slot, about)))
            Settle(f, uint32_t(slot - f.table.data()),
                   about.error ? TSweepOutcome::Error : TSweepOutcome::Answered, m.status, nowNs);
    }

    void Drain(TFamily &f)
    {
        TReceiveBuffers &rx = *f.rx;
        for (int errors = 0;;) {
            for (mmsghdr &m : rx.messages) {
                m.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
                m.msg_hdr.msg_controllen = sizeof rx.control[0];
            }
            const int r = recvmmsg(f.fd, rx.messages, kReceiveBatch, MSG_DONTWAIT, nullptr);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                if (echo::SocketBroken(errno)) {
                    f.brokenErr = errno;
                    return;
                }
                // A pending error of the socket, reported (and cleared) by this read.
                if (++errors > 16)
                    return;
                continue;
            }
            const int64_t nowNs = NowNs();
            for (int i = 0; i < r; ++i)
                Receive(f, rx.messages[i].msg_hdr, rx.data[i], std::min<size_t>(rx.messages[i].msg_len, kMessageRoom),
                        nowNs);
            if (r < kReceiveBatch)
                return; // the rest, if any came meanwhile, wakes the next poll
        }
    }

    // A ping socket's error queue: ICMP errors about our requests.
    void DrainErrors(TFamily &f)
    {
        for (;;) {
            uint8_t buf[kMessageRoom];
            echo::TErrorRecord e;
            const ssize_t n = echo::ReadErrorQueue(f.fd, buf, sizeof buf, e);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            TAbout about;
            TSlot *slot = e.present && echo::AboutPingError(buf, size_t(n), about) ? f.Out(about.seq) : nullptr;
            if (!slot)
                continue;
            const TMatch m = echo::MatchPingError(slot->request, buf, size_t(n), e.to, e.ee, e.offender);
            if (m.matched)
                Settle(f, uint32_t(slot - f.table.data()), TSweepOutcome::Error, m.status, NowNs());
        }
    }

    // How long to wait for the next thing to do: -1 for ever, 0 not at all.
    int64_t WaitNs(int64_t nowNs)
    {
        int64_t until = INT64_MAX;
        if (const TFamily *f = Oldest())
            until = f->table[f->oldest].sentNs + timeoutNs;
        if (next < queue.size()) {
            const TQueued &q = queue[next];
            if (SettlesUnsent(q))
                return 0;
            if (RoomFor(family[q.target.V6]))
                until = std::min(until, nextSendNs);
        }
        return until == INT64_MAX ? -1 : std::max<int64_t>(until - nowNs, 0);
    }

    // Waits for replies, errors, room to send, new targets or the next time-out; false on stop.
    bool Wait(const TEchoStop *stop)
    {
        pollfd fds[4];
        int count = 0;
        fds[count++] = {stop ? stop->Fd() : -1, POLLIN, 0};
        fds[count++] = {wakeFd, POLLIN, 0};
        TFamily *polled[2];
        for (TFamily &f : family)
            if (f.Usable()) {
                polled[count - 2] = &f;
                fds[count++] = {f.fd, short(POLLIN | (f.wantWritable ? POLLOUT : 0)), 0};
            }
        const int64_t ns = WaitNs(NowNs());
        const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
        const int r = ppoll(fds, nfds_t(count), ns < 0 ? nullptr : &ts, nullptr);
        if (r <= 0)
            return true;
        if (fds[0].revents)
            return false;
        if (fds[1].revents) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = read(wakeFd, &value, sizeof value);
        }
        for (int i = 2; i < count; ++i) {
            TFamily &f = *polled[i - 2];
            const short ev = fds[i].revents;
            if (ev & POLLNVAL)
                f.brokenErr = EBADF;
            if (ev & POLLOUT)
                f.wantWritable = false;
            if ((ev & POLLERR) && f.kind == TEchoSocketKind::Ping)
                DrainErrors(f);
            if (ev & (POLLIN | POLLERR))
                Drain(f);
        }
        return true;
    }
};

TEchoSweep::TEchoSweep(const TSweepOptions &options) : F(std::make_unique<TState>(options)) {}

TEchoSweep::~TEchoSweep() = default;

void TEchoSweep::Add(size_t index, const TSweepTarget &target)
{
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lk(F->lock);
        wasEmpty = F->pending.empty();
        F->pending.push_back({index, target});
    }
    // A queue that was not empty has woken Run already, and Run empties it when it takes it.
    if (wasEmpty)
        F->Wake();
}

void TEchoSweep::Reserve(size_t count)
{
    std::lock_guard<std::mutex> lk(F->lock);
    F->pending.reserve(count);
}

void TEchoSweep::EndOfTargets()
{
    {
        std::lock_guard<std::mutex> lk(F->lock);
        F->ended = true;
    }
    F->Wake();
}

void TEchoSweep::Run(const TEchoStop *stop, const std::function<void(size_t)> &onSent,
                     const std::function<void(const TSweepResult &)> &onSettled)
{
    F->onSent = onSent ? &onSent : nullptr;
    F->onSettled = onSettled ? &onSettled : nullptr;
    for (;;) {
        F->Fetch();
        if (F->Finished() || !F->Wait(stop))
            break;
        const int64_t nowNs = NowNs();
        F->Expire(nowNs);
        F->SendDue(nowNs);
    }
    for (TFamily &f : F->family)
        f.ReadDrops();
}

uint64_t TEchoSweep::KernelDrops() const
{
    return F->family[0].drops.load(std::memory_order_relaxed) + F->family[1].drops.load(std::memory_order_relaxed);
}

} // namespace platform
