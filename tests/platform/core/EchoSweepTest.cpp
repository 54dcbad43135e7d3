#include "platform/core/EchoSweep.h"

#include "platform/core/EchoService.h"
#include "tests/NetSandbox.h"
#include "tests/Patience.h"
#include "tests/platform/core/ForgedIcmp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using netsandbox::ChildSetup;
using netsandbox::RunIsolated;

namespace {

using Clock = std::chrono::steady_clock;

TSweepTarget Target(const char *text)
{
    TSweepTarget t;
    t.V6 = std::strchr(text, ':') != nullptr;
    inet_pton(t.V6 ? AF_INET6 : AF_INET, text, t.Address.data());
    return t;
}

// An IPv4 address in host order, as a target.
TSweepTarget Target(uint32_t address)
{
    TSweepTarget t;
    const uint32_t n = htonl(address);
    std::memcpy(t.Address.data(), &n, 4);
    return t;
}

std::string Describe(const TSweepResult &r)
{
    switch (r.Outcome) {
    case TSweepOutcome::Answered:
        return r.Status == EchoStatusSuccess ? "answered" : "answered with status " + std::to_string(r.Status);
    case TSweepOutcome::TimedOut:
        return "timed out";
    case TSweepOutcome::Error:
        return EchoStatusText(r.Status).toStdString();
    case TSweepOutcome::NotSent:
        return "not sent: " + std::to_string(r.Status & 0xFFFF);
    case TSweepOutcome::NoSocket:
        return "no socket";
    }
    return "?";
}

// What one sweep did, seen through its callbacks.
struct TLog {
    std::vector<size_t> sent; // indexes, in the order sent
    std::vector<TSweepResult> results; // in the order settled
    size_t mostOut = 0;                // requests out at once, at most
    std::vector<Clock::time_point> sentAt;

    // The outcome of every index, in index order; "twice" if one settled twice.
    std::string Outcomes(size_t targets) const
    {
        std::vector<std::string> by(targets, "unsettled");
        for (const TSweepResult &r : results)
            by[r.Index] = by[r.Index] == "unsettled" ? Describe(r) : "twice";
        std::string out;
        for (const std::string &s : by)
            out += (out.empty() ? "" : ", ") + s;
        return out;
    }
};

// Runs a sweep over targets (indexes are their positions) in the calling thread.
TLog Sweep(const std::vector<TSweepTarget> &targets, const TSweepOptions &options, const TEchoStop *stop = nullptr,
           TEchoSweep *given = nullptr)
{
    TEchoSweep own(options);
    TEchoSweep &sweep = given ? *given : own;
    for (size_t i = 0; i < targets.size(); ++i)
        sweep.Add(i, targets[i]);
    sweep.EndOfTargets();
    TLog log;
    size_t out = 0;
    sweep.Run(
        stop,
        [&](size_t index) {
            log.sent.push_back(index);
            log.sentAt.push_back(Clock::now());
            log.mostOut = std::max(log.mostOut, ++out);
        },
        [&](const TSweepResult &r) {
            log.results.push_back(r);
            out -= r.Outcome == TSweepOutcome::Answered || r.Outcome == TSweepOutcome::TimedOut
                || r.Outcome == TSweepOutcome::Error;
        });
    return log;
}

TSweepOptions Options(uint32_t timeoutMs, uint32_t maxInFlight = 1000, uint32_t gapMicros = 0)
{
    TSweepOptions o;
    o.TimeoutMs = timeoutMs;
    o.MaxInFlight = maxInFlight;
    o.GapMicros = gapMicros;
    return o;
}

std::string Unreachable() { return EchoStatusText(EchoErrorStatus(3, 1)).toStdString(); }

class EchoSweep : public netsandbox::LinkTest {};

// Every way a target settles, both families, with the test host answering and then silent.
TEST_P(EchoSweep, EachTargetSettlesByWhatCameBack)
{
    const std::vector<TSweepTarget> answering{
        Target("10.251.0.2"),  Target("fd00:251::2"), Target("10.252.0.5"), Target("fd00:252::5"),
        Target("127.0.0.1"),   Target("::1"),         Target("0.0.0.0"),    Target("::"),
        Target("10.251.0.2"), // again, while the first may still be out
    };
    const std::string out = RunIsolated(Prober(), [&] {
        const TLog log = Sweep(answering, Options(tests::kPatienceMs));
        return log.Outcomes(answering.size()) + "; " + std::to_string(log.sent.size()) + " sent";
    });
    const std::string unreachable6 = EchoStatusText(EchoErrorStatus6(1, 0)).toStdString();
    EXPECT_EQ(out, "answered, answered, " + Unreachable() + ", " + unreachable6
                       + ", answered, answered, not sent: " + std::to_string(EDESTADDRREQ) + ", not sent: "
                       + std::to_string(EDESTADDRREQ) + ", answered; 7 sent");

    // Silent: each times out no sooner than its time-out after its own send.
    link.SetHostSilent(true);
    const std::vector<TSweepTarget> silent{Target("10.251.0.2"), Target("fd00:251::2"), Target("10.251.0.2")};
    const uint32_t timeoutMs = 300;
    const std::string quiet = RunIsolated(Prober(), [&] {
        const TLog log = Sweep(silent, Options(timeoutMs));
        std::string r = log.Outcomes(silent.size());
        for (const TSweepResult &x : log.results)
            if (x.RoundTripMicros < timeoutMs * 1000)
                r += "; " + std::to_string(x.Index) + " early";
        return r;
    });
    EXPECT_EQ(quiet, "timed out, timed out, timed out");
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, EchoSweep, ::testing::Values(true, false), netsandbox::SocketKindName);

// Answers echo requests on loopback in place of the namespace's own stack, which the test has made
// silent: every request seen goes, as its reply, to a policy that sends it now, later or never.
class Responder {
public:
    using TPolicy = std::function<void(Responder &, std::vector<uint8_t> reply)>;

    Responder(bool v6, TPolicy policy) : FV6(v6), FPolicy(std::move(policy))
    {
        FIn = v6 ? socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6)
                 : socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        // IPv4 replies from whichever address was asked: we write the IP header.
        FOut = v6 ? FIn : socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
        const int bytes = 64 << 20;
        setsockopt(FIn, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
        if (v6) {
            icmp6_filter f;
            ICMP6_FILTER_SETBLOCKALL(&f);
            ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &f);
            setsockopt(FIn, IPPROTO_ICMPV6, ICMP6_FILTER, &f, sizeof f);
        } else {
            const uint32_t onlyRequests = ~(1u << 8); // ICMP_FILTER
            setsockopt(FIn, SOL_RAW, 1, &onlyRequests, sizeof onlyRequests);
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~Responder()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(FQuit, &one, sizeof one);
        FThread.join();
        close(FQuit);
        if (FOut != FIn)
            close(FOut);
        close(FIn);
    }
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    bool Ok() const { return FIn >= 0 && FOut >= 0; }

    void Send(const std::vector<uint8_t> &reply) const
    {
        sockaddr_storage to{};
        socklen_t len;
        if (FV6) {
            auto &t = reinterpret_cast<sockaddr_in6 &>(to);
            t.sin6_family = AF_INET6;
            t.sin6_addr = in6addr_loopback;
            len = sizeof t;
        } else {
            auto &t = reinterpret_cast<sockaddr_in &>(to);
            t.sin_family = AF_INET;
            std::memcpy(&t.sin_addr, reply.data() + 16, 4);
            len = sizeof t;
        }
        sendto(FOut, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&to), len);
    }

private:
    void Serve()
    {
        uint8_t buf[2048];
        for (;;) {
            pollfd p[2] = {{FIn, POLLIN, 0}, {FQuit, POLLIN, 0}};
            if (poll(p, 2, -1) < 0 || p[1].revents)
                return;
            const ssize_t n = recv(FIn, buf, sizeof buf, MSG_DONTWAIT);
            const size_t ihl = FV6 || n <= 0 ? 0 : size_t(buf[0] & 15) * 4;
            if (n < ssize_t(ihl + 8))
                continue;
            const uint8_t *icmp = buf + ihl;
            const uint16_t id = uint16_t(icmp[4] << 8 | icmp[5]), seq = uint16_t(icmp[6] << 8 | icmp[7]);
            const std::vector<uint8_t> data(icmp + 8, static_cast<const uint8_t *>(buf) + n);
            std::vector<uint8_t> reply = forged::Icmp(FV6 ? ICMP6_ECHO_REPLY : 0, 0, id, seq, data);
            if (!FV6) {
                uint32_t from, to;
                std::memcpy(&from, buf + 12, 4);
                std::memcpy(&to, buf + 16, 4);
                std::vector<uint8_t> packet = forged::IpHeader(to, from, reply.size());
                packet.insert(packet.end(), reply.begin(), reply.end());
                reply = std::move(packet);
            }
            FPolicy(*this, std::move(reply));
        }
    }

    bool FV6;
    TPolicy FPolicy;
    int FIn = -1, FOut = -1;
    int FQuit = eventfd(0, EFD_CLOEXEC);
    std::thread FThread;
};

// The parameter: ping sockets (true) or raw sockets (false), in a fresh namespace with loopback.
class EchoSweepLoopback : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (const std::string why = netsandbox::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
    // IPv4 loopback silent, for a Responder to answer in its place.
    ChildSetup Silent() const { return {{}, GetParam(), false, {}, true}; }
    ChildSetup Answering() const { return {{}, GetParam(), false, {}, false}; }
};

bool SilenceLoopback6() { return netsandbox::WriteFile("/proc/sys/net/ipv6/icmp/echo_ignore_all", "1"); }

// More requests than there are sequence numbers: the responder holds the replies until a whole
// sequence space of requests is out at once, so every sequence number is in use, then answers
// everything. Each target must settle by its own reply.
TEST_P(EchoSweepLoopback, MoreRequestsThanSequenceNumbersAllAnswer)
{
    const size_t count = 70000, space = 65536;
    const std::string out = RunIsolated(Silent(), [&] {
        std::vector<std::vector<uint8_t>> held;
        bool released = false;
        Responder responder(false, [&](Responder &r, std::vector<uint8_t> reply) {
            if (released)
                return r.Send(reply);
            held.push_back(std::move(reply));
            if (held.size() < space)
                return;
            released = true;
            for (const auto &h : held)
                r.Send(h);
        });
        if (!responder.Ok())
            return std::string("no responder");
        std::vector<TSweepTarget> targets;
        for (uint32_t i = 0; i < count; ++i)
            targets.push_back(Target(0x7F010000 + i)); // 127.1.0.0 on
        const TLog log = Sweep(targets, Options(tests::kPatienceMs, uint32_t(count)));
        size_t answered = 0;
        std::vector<bool> seen(count);
        for (const TSweepResult &r : log.results) {
            answered += r.Outcome == TSweepOutcome::Answered && !seen[r.Index];
            seen[r.Index] = true;
        }
        return std::to_string(answered) + " answered of " + std::to_string(log.results.size()) + " results, "
            + std::to_string(log.mostOut) + " out at most";
    });
    EXPECT_EQ(out, "70000 answered of 70000 results, 65536 out at most");
}

// A reply that comes late, to a request of an earlier sweep or to one that has settled and whose
// sequence number the next request has taken, is no answer: the request waits for its own reply.
TEST_P(EchoSweepLoopback, LateRepliesToOtherRequestsAreIgnored)
{
    for (const char *host : {"127.0.0.5", "::1"}) {
        const bool v6 = std::strchr(host, ':') != nullptr;
        const std::string out = RunIsolated(Silent(), [&] {
            if (v6 && !SilenceLoopback6())
                return std::string("cannot silence ::1");
            // The late reply goes at once, the true one a delay after the request came; a round
            // trip of half the delay tells them apart with room for a busy machine (the send is
            // timed after the request reached the responder).
            const auto delay = std::chrono::milliseconds(300);
            std::vector<uint8_t> last; // the reply to the request before
            Responder responder(v6, [&](Responder &r, std::vector<uint8_t> reply) {
                if (!last.empty()) {
                    r.Send(last);
                    std::this_thread::sleep_for(delay);
                }
                r.Send(reply);
                last = std::move(reply);
            });
            if (!responder.Ok())
                return std::string("no responder");
            std::string r = Sweep({Target(host)}, Options(tests::kPatienceMs)).Outcomes(1);
            // One request out at a time: the second takes the first's sequence number.
            const TLog log = Sweep({Target(host), Target(host)}, Options(tests::kPatienceMs, 1));
            r += "; " + log.Outcomes(2);
            for (const TSweepResult &x : log.results)
                r += std::chrono::microseconds(x.RoundTripMicros) >= delay / 2 ? "; its own reply" : "; a late reply";
            return r;
        });
        EXPECT_EQ(out, "answered; answered, answered; its own reply; its own reply") << host;
    }
}

// A receive buffer too small for a burst: the replies the kernel dropped are counted, and their
// requests time out rather than pass for answered. (Some kernels count a drop on a raw socket
// twice.)
TEST_P(EchoSweepLoopback, RepliesDroppedForWantOfRoomAreCountedAndTimeOut)
{
    const std::string out = RunIsolated(Answering(), [] {
        std::vector<TSweepTarget> targets;
        for (uint32_t i = 0; i < 3000; ++i)
            targets.push_back(Target(0x7F020000 + i));
        TSweepOptions o = Options(1000, 3000);
        o.ReceiveBuffer = 1;
        TEchoSweep sweep(o);
        const TLog log = Sweep(targets, o, nullptr, &sweep);
        size_t answered = 0, timedOut = 0;
        for (const TSweepResult &r : log.results) {
            answered += r.Outcome == TSweepOutcome::Answered;
            timedOut += r.Outcome == TSweepOutcome::TimedOut;
        }
        const uint64_t drops = sweep.KernelDrops();
        return std::string(timedOut > 0 ? "some timed out" : "none timed out")
            + (drops >= timedOut ? ", no more than dropped"
                                 : ", " + std::to_string(timedOut) + " timed out of " + std::to_string(drops) + " dropped")
            + (answered + timedOut == targets.size() ? ", the rest answered" : ", some otherwise");
    });
    EXPECT_EQ(out, "some timed out, no more than dropped, the rest answered");
}

// Stop ends Run at once, set before it or while requests are out, and reports nothing more.
TEST_P(EchoSweepLoopback, StopEndsRunAtOnce)
{
    const std::string out = RunIsolated(Silent(), [] {
        const uint32_t timeoutMs = 60000;
        std::vector<TSweepTarget> targets(10, Target("127.0.0.1"));
        TEchoStop stop;
        stop.Set();
        TLog log = Sweep(targets, Options(timeoutMs), &stop);
        std::string r = std::to_string(log.sent.size()) + " sent, " + std::to_string(log.results.size()) + " settled";
        stop.Reset();

        std::mutex lock;
        std::condition_variable allSent;
        bool sent = false;
        TEchoSweep sweep(Options(timeoutMs));
        for (size_t i = 0; i < targets.size(); ++i)
            sweep.Add(i, targets[i]);
        sweep.EndOfTargets();
        Clock::time_point setAt;
        std::thread stopper([&] {
            std::unique_lock<std::mutex> lk(lock);
            allSent.wait(lk, [&] { return sent; });
            setAt = Clock::now();
            stop.Set();
        });
        size_t count = 0, settled = 0;
        sweep.Run(
            &stop,
            [&](size_t) {
                if (++count == targets.size()) {
                    std::lock_guard<std::mutex> lk(lock);
                    sent = true;
                    allSent.notify_one();
                }
            },
            [&](const TSweepResult &) { ++settled; });
        const auto returnedAt = Clock::now();
        stopper.join();
        r += "; " + std::to_string(count) + " sent, " + std::to_string(settled) + " settled, "
            + (returnedAt - setAt < std::chrono::milliseconds(timeoutMs / 2) ? "returned at once" : "waited");
        return r;
    });
    EXPECT_EQ(out, "0 sent, 0 settled; 10 sent, 0 settled, returned at once");
}

// Targets added from another thread while Run runs go out; Run waits for more until
// EndOfTargets, even with nothing out.
TEST_P(EchoSweepLoopback, TargetsAddedWhileRunningAndEndOfTargets)
{
    const std::string out = RunIsolated(Answering(), [] {
        TEchoSweep sweep(Options(tests::kPatienceMs, 1000, 0));
        std::mutex lock;
        std::condition_variable changed;
        size_t settled = 0, answered = 0;
        bool ended = false;
        std::thread producer([&] {
            for (uint32_t chunk = 0; chunk < 5; ++chunk) {
                for (uint32_t i = 0; i < 100; ++i)
                    sweep.Add(chunk * 100 + i, Target(0x7F030000 + chunk * 100 + i));
                // Run has nothing left to do until the next chunk.
                std::unique_lock<std::mutex> lk(lock);
                changed.wait(lk, [&] { return settled == (chunk + 1) * 100; });
            }
            std::lock_guard<std::mutex> lk(lock);
            ended = true;
            sweep.EndOfTargets();
        });
        sweep.Run(nullptr, nullptr, [&](const TSweepResult &r) {
            std::lock_guard<std::mutex> lk(lock);
            ++settled;
            answered += r.Outcome == TSweepOutcome::Answered;
            changed.notify_one();
        });
        std::lock_guard<std::mutex> lk(lock);
        std::string r = std::to_string(answered) + " answered, " + (ended ? "returned after the end" : "returned early");
        producer.join();

        TEchoSweep empty(Options(1000));
        std::thread ender([&] { empty.EndOfTargets(); });
        empty.Run(nullptr, nullptr, nullptr);
        ender.join();
        return r + "; an empty sweep ends";
    });
    EXPECT_EQ(out, "500 answered, returned after the end; an empty sweep ends");
}

// Requests go out in the order added, no more than MaxInFlight at once, spaced by the gap.
TEST_P(EchoSweepLoopback, OrderCapAndGap)
{
    const std::string out = RunIsolated(Silent(), [] {
        const size_t n = 12;
        std::vector<TSweepTarget> targets;
        for (uint32_t i = 0; i < n; ++i)
            targets.push_back(Target(0x7F040001 + i));
        const uint32_t timeoutMs = 200;
        const TLog capped = Sweep(targets, Options(timeoutMs, 3));
        std::vector<size_t> inOrder(n);
        for (size_t i = 0; i < n; ++i)
            inOrder[i] = i;
        std::string r = capped.sent == inOrder ? "in order" : "out of order";
        r += ", " + std::to_string(capped.mostOut) + " out at most";
        for (const TSweepResult &x : capped.results)
            if (x.Outcome != TSweepOutcome::TimedOut || x.RoundTripMicros < timeoutMs * 1000)
                r += ", " + std::to_string(x.Index) + " " + Describe(x) + " after " + std::to_string(x.RoundTripMicros);

        // Requests that are all let out at once still wait for the gap. (The callbacks' times
        // trail the sends: half the span leaves room for a busy machine; with no gap it is ~0.)
        const uint32_t gapMicros = 5000;
        const TLog spaced = Sweep(targets, Options(timeoutMs, 1000, gapMicros));
        const auto span = spaced.sentAt.back() - spaced.sentAt.front();
        r += span >= std::chrono::microseconds(gapMicros * (n - 1) / 2) ? "; spaced" : "; not spaced";
        return r;
    });
    EXPECT_EQ(out, "in order, 3 out at most; spaced");
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, EchoSweepLoopback, ::testing::Values(true, false), netsandbox::SocketKindName);

// Without any ICMP socket every target settles at once, and the unspecified address is still not
// sent.
TEST(EchoSweepUnprivileged, NoSocketSettlesEveryTarget)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string out = RunIsolated({{}, false, true, {}}, [] {
        const std::vector<TSweepTarget> targets{Target("127.0.0.1"), Target("::1"), Target("0.0.0.0")};
        return Sweep(targets, Options(tests::kPatienceMs)).Outcomes(targets.size());
    });
    EXPECT_EQ(out, "no socket, no socket, not sent: " + std::to_string(EDESTADDRREQ));
}

} // namespace
