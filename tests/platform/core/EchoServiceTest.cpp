#include "platform/core/EchoService.h"

#include "tests/NetSandbox.h"
#include "tests/Patience.h"
#include "tests/platform/core/ForgedIcmp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>
#include <thread>

using namespace platform;
using netsandbox::ChildSetup;
using netsandbox::RunIsolated;
using forged::Icmp;
using forged::IpHeader;

namespace {

using Clock = std::chrono::steady_clock;

uint32_t Addr(const char *dotted)
{
    return inet_addr(dotted);
}

std::string AddrText(uint32_t a)
{
    in_addr in{a};
    return inet_ntoa(in);
}

TIPv6Bytes Addr6(const char *text)
{
    TIPv6Bytes a{};
    inet_pton(AF_INET6, text, a.data());
    return a;
}

std::string AddrText(const TIPv6Bytes &a)
{
    char buf[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, a.data(), buf, sizeof buf);
}

long long MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One echo from inside the sandbox (to an IPv4 or IPv6 address), described as
// "replies status from kind".
std::string EchoOnce(const char *to, uint32_t timeoutMs)
{
    const bool v6 = std::strchr(to, ':') != nullptr;
    const TEchoHandle h = v6 ? EchoCreate6() : EchoCreate();
    if (h == InvalidEchoHandle)
        return "no handle";
    TEchoReply reply;
    const uint8_t payload[4] = {1, 2, 3, 4};
    const uint32_t n = v6 ? EchoSend6(h, Addr6(to), 0, payload, 4, &reply, timeoutMs)
                          : EchoSend(h, Addr(to), payload, 4, &reply, timeoutMs);
    std::string out = std::to_string(n);
    if (n)
        out += " status " + std::to_string(reply.Status) + " from "
               + (v6 ? AddrText(reply.Address6) : AddrText(reply.Address));
    out += EchoKind(h) == TEchoSocketKind::Ping ? " ping" : " raw";
    EchoClose(h);
    return out;
}

// An ICMP error about the echo request id/seq that 10.251.0.1 sent to `to`.
std::vector<uint8_t> ErrorAbout(const char *to, uint16_t id, uint16_t seq, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> quoted = IpHeader("10.251.0.1", to, 8 + payload.size());
    const std::vector<uint8_t> request = Icmp(8, 0, id, seq, payload);
    for (size_t i = 0; i < 8; ++i)
        quoted.push_back(request[i]);
    // Host unreachable: an ICMP header whose identifier and sequence words are unused (zero).
    return Icmp(3, 1, 0, 0, quoted);
}

// An ICMPv6 error about the echo request id/seq that fd00:251::1 sent to `to`. The kernel
// fills in the outer checksum.
std::vector<uint8_t> ErrorAbout6(const char *to, uint16_t id, uint16_t seq, const std::vector<uint8_t> &payload)
{
    const std::vector<uint8_t> request = Icmp(128, 0, id, seq, payload);
    std::vector<uint8_t> m{1, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> header{0x60, 0, 0, 0, uint8_t(request.size() >> 8), uint8_t(request.size()), 58, 64};
    m.insert(m.end(), header.begin(), header.end());
    const TIPv6Bytes from = Addr6("fd00:251::1"), dest = Addr6(to);
    m.insert(m.end(), from.begin(), from.end());
    m.insert(m.end(), dest.begin(), dest.end());
    m.insert(m.end(), request.begin(), request.end());
    return m;
}

// Runs in the test host's namespace: lets the prober's first request go unanswered; when the
// second comes, sends the late reply to the first, then answers the second badly several times
// and once, 200 ms later, correctly.
std::string Forge(bool v6, int readyFd)
{
    const int fd = v6 ? socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6) : socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    // The right reply from another address: IPv4 writes its own IP header, IPv6 sends from ::9.
    const int spoof = v6 ? socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6) : socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (fd < 0 || spoof < 0)
        return "no raw socket";
    if (v6) {
        sockaddr_in6 other{};
        other.sin6_family = AF_INET6;
        const TIPv6Bytes nine = Addr6("fd00:251::9");
        std::memcpy(&other.sin6_addr, nine.data(), 16);
        if (bind(spoof, reinterpret_cast<sockaddr *>(&other), sizeof other) != 0)
            return "cannot bind to fd00:251::9";
    }
    sockaddr_storage to{};
    socklen_t toLen;
    if (v6) {
        auto &t = reinterpret_cast<sockaddr_in6 &>(to);
        t.sin6_family = AF_INET6;
        const TIPv6Bytes prober = Addr6("fd00:251::1");
        std::memcpy(&t.sin6_addr, prober.data(), 16);
        toLen = sizeof t;
    } else {
        auto &t = reinterpret_cast<sockaddr_in &>(to);
        t.sin_family = AF_INET;
        t.sin_addr.s_addr = Addr("10.251.0.1");
        toLen = sizeof t;
    }
    [[maybe_unused]] ssize_t w = write(readyFd, "r", 1);
    uint8_t buf[2048];
    std::vector<uint8_t> first; // the first request, as a reply
    const auto deadline = Clock::now() + std::chrono::milliseconds(tests::kPatienceMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (Clock::now() > deadline || poll(&p, 1, 100) < 0)
            return "no request seen";
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 0)
            continue;
        const size_t ihl = v6 ? 0 : size_t(buf[0] & 15) * 4;
        const uint8_t *icmp = buf + ihl;
        if (size_t(n) < ihl + 8 || icmp[0] != (v6 ? 128 : 8))
            continue;
        const uint16_t id = uint16_t(icmp[4] << 8 | icmp[5]), seq = uint16_t(icmp[6] << 8 | icmp[7]);
        const std::vector<uint8_t> payload(icmp + 8, static_cast<const uint8_t *>(buf) + n);
        const auto reply = [&](uint16_t i, uint16_t q) { return Icmp(v6 ? 129 : 0, 0, i, q, payload); };
        if (first.empty()) {
            first = reply(id, seq);
            continue;
        }
        const auto error = [&](const char *host, uint16_t q) {
            return v6 ? ErrorAbout6(host, id, q, payload) : ErrorAbout(host, id, q, payload);
        };
        const auto send = [&](int s, const std::vector<uint8_t> &m) {
            sendto(s, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&to), toLen);
        };
        send(fd, first);                                       // the late reply to the first
        send(fd, reply(id, uint16_t(seq + 1)));                // another sequence
        send(fd, reply(uint16_t(id ^ 1), seq));                // another identifier
        send(fd, error(v6 ? "fd00:251::2" : "10.251.0.2", uint16_t(seq + 1))); // another request
        send(fd, error(v6 ? "fd00:251::3" : "10.251.0.3", seq)); // a request to another host
        if (v6) {
            send(spoof, reply(id, seq));
        } else {
            std::vector<uint8_t> spoofed = IpHeader("10.251.0.9", "10.251.0.1", 8 + payload.size());
            const std::vector<uint8_t> right = reply(id, seq);
            spoofed.insert(spoofed.end(), right.begin(), right.end());
            send(spoof, spoofed);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        send(fd, reply(id, seq));
        return "sent";
    }
}

class EchoService : public netsandbox::LinkTest {
protected:
    std::string Kind() const { return GetParam() ? " ping" : " raw"; }
};

TEST_P(EchoService, RepliesErrorsAndSilence)
{
    const std::string unreachable = std::to_string(EchoErrorStatus(3, 1));
    const struct {
        const char *to;
        uint32_t timeoutMs;
        std::string expected;
    } cases[] = {
        {"10.251.0.2", 10000, "1 status 0 from 10.251.0.2"},
        // The test host routes this net to "unreachable": an ICMP error that quotes our request.
        {"10.252.0.5", 10000, "1 status " + unreachable + " from 10.251.0.2"},
        {"10.251.0.3", 200, "0"},             // nobody there: address resolution is still trying
        {"0.0.0.0", 2000, "0"},               // what an unknown name resolves to never answers
        {"fd00:251::2", 10000, "1 status 0 from fd00:251::2"},
        {"fd00:252::5", 10000, "1 status " + std::to_string(EchoErrorStatus6(1, 0)) + " from fd00:251::2"},
        {"fd00:251::3", 200, "0"},            // nobody there: neighbour discovery is still trying
        {"::", 2000, "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunIsolated(Prober(), [&] { return EchoOnce(c.to, c.timeoutMs); }),
                  c.expected + Kind())
            << c.to;
}

TEST_P(EchoService, SilentHostWaitsForTheWholeTimeOutAndZeroWaitsNot)
{
    link.SetHostSilent(true);
    const std::string out = RunIsolated(Prober(), [] {
        std::string r;
        for (const char *host : {"10.251.0.2", "fd00:251::2"}) {
            auto t = Clock::now();
            const std::string full = EchoOnce(host, 1000);
            const long long fullMs = MsSince(t);
            t = Clock::now();
            const std::string zero = EchoOnce(host, 0);
            const long long zeroMs = MsSince(t);
            r += full + (fullMs >= 1000 ? " waited" : " returned early") + ", " + zero
                 + (zeroMs < 1000 ? " did not wait; " : " waited; ");
        }
        return r;
    });
    const std::string once = "0" + Kind() + " waited, 0" + Kind() + " did not wait; ";
    EXPECT_EQ(out, once + once);
}

// The test host ignores echo requests itself; a forger there sees our requests and sends what a
// busy network may bring: the late reply to a request that timed out, replies and errors for other
// requests, a reply from another address, and only then, later, the true reply. The second request
// goes out on the socket the first used, so the late reply reaches it.
TEST_P(EchoService, IgnoresPacketsThatAnswerOtherRequests)
{
    link.SetHostSilent(true);
    for (const char *host : {"10.251.0.2", "fd00:251::2"}) {
        const bool v6 = std::strchr(host, ':') != nullptr;
        int ready[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        std::string forged;
        std::thread forger([&] {
            forged = RunIsolated({link.host, false, false, {}}, [&] { return Forge(v6, ready[1]); });
        });
        pollfd p{ready[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, tests::kPatienceMs), 1);
        const std::string out = RunIsolated(Prober(), [&] {
            const std::string timedOut = EchoOnce(host, 50);
            const auto t = Clock::now();
            const std::string r = EchoOnce(host, tests::kPatienceMs);
            return timedOut + ", " + r + (MsSince(t) >= 150 ? " after the true reply" : " too early");
        });
        forger.join();
        close(ready[0]);
        close(ready[1]);
        EXPECT_EQ(forged, "sent") << host;
        EXPECT_EQ(out, "0" + Kind() + ", 1 status 0 from " + host + Kind() + " after the true reply");
    }
}

// A stop signal ends the wait for a silent host at once, whether it was set before the wait or
// during it, and a handle used after a stop and a Reset waits again. "at once": far below the
// 60 s time-out, with room for a busy machine.
TEST_P(EchoService, StopEndsTheWaitAtOnce)
{
    link.SetHostSilent(true);
    const std::string out = RunIsolated(Prober(), [] {
        const TEchoHandle h = EchoCreate();
        if (h == InvalidEchoHandle)
            return std::string("no handle");
        TEchoStop stop;
        const uint8_t payload[4] = {1, 2, 3, 4};
        const auto within = [](Clock::time_point t) { return MsSince(t) < 5000 ? " soon" : " late"; };
        std::string r;
        stop.Set();
        auto t = Clock::now();
        r += std::to_string(EchoSend(h, Addr("10.251.0.2"), payload, 4, nullptr, 60000, &stop)) + within(t);
        stop.Reset();
        t = Clock::now();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop.Set();
        });
        r += ", " + std::to_string(EchoSend(h, Addr("10.251.0.2"), payload, 4, nullptr, 60000, &stop)) + within(t);
        stopper.join();
        r += stop.IsSet() ? " set" : " not set";
        stop.Reset();
        t = Clock::now();
        r += ", " + std::to_string(EchoSend(h, Addr("10.251.0.2"), payload, 4, nullptr, 200, &stop));
        r += MsSince(t) >= 200 ? " waited" : " returned early";
        EchoClose(h);
        return r;
    });
    EXPECT_EQ(out, "0 soon, 0 soon set, 0 waited");
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, EchoService, ::testing::Values(true, false), netsandbox::SocketKindName);

// The process keeps one socket per family and lends it to one handle at a time: a handle opened
// while it is lent gets a socket of its own, and many probes open no further descriptors.
TEST(EchoServiceKeptSocket, OneSocketLentToOneHandleAtATime)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string out = RunIsolated({}, [] {
        const auto openFds = [] {
            int n = 0;
            for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
                n += e.exists() ? 1 : 0;
            return n;
        };
        const uint8_t payload[4] = {1, 2, 3, 4};
        const TEchoHandle first = EchoCreate();
        const TEchoHandle second = EchoCreate();
        std::string r = first != second ? "two" : "shared";
        r += " " + std::to_string(EchoSend(first, Addr("127.0.0.1"), payload, 4, nullptr, 10000))
             + std::to_string(EchoSend(second, Addr("127.0.0.2"), payload, 4, nullptr, 10000));
        // The other family has a kept socket of its own.
        const TEchoHandle six = EchoCreate6();
        r += std::to_string(EchoSend6(six, Addr6("::1"), 0, payload, 4, nullptr, 10000));
        EchoClose(six);
        EchoClose(second);
        EchoClose(first);
        const int fds = openFds();
        int answered = 0;
        for (int i = 0; i < 100; ++i) {
            const TEchoHandle h = EchoCreate();
            answered += int(EchoSend(h, Addr("127.0.0.1"), payload, 4, nullptr, 10000));
            EchoClose(h);
        }
        const TEchoHandle again = EchoCreate();
        r += again == first ? " kept" : " not kept";
        EchoClose(again);
        return r + " " + std::to_string(answered) + (openFds() == fds ? " no new descriptors" : " leaked");
    });
    EXPECT_EQ(out, "two 111 kept 100 no new descriptors");
}

TEST(EchoServiceUnprivileged, NoSocketGivesNoHandleAndSaysHowToFixIt)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string out = RunIsolated({{}, false, true, {}}, [] {
        std::string r;
        for (const bool v6 : {false, true}) {
            const TEchoHandle h = v6 ? EchoCreate6() : EchoCreate();
            const QString why = EchoUnavailableReason();
            EchoClose(h);
            r += std::string(h == InvalidEchoHandle ? "invalid" : "opened")
                 + (why.startsWith(v6 ? "ICMPv6 echo" : "ICMP echo") ? " " + std::string(v6 ? "ICMPv6" : "ICMP") : "")
                 + (why.contains("ping_group_range") ? " sysctl" : "")
                 + (why.contains("cap_net_raw") ? " setcap" : "") + "; ";
        }
        return r;
    });
    EXPECT_EQ(out, "invalid ICMP sysctl setcap; invalid ICMPv6 sysctl setcap; ");
}

} // namespace
