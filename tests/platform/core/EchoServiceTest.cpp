#include "platform/core/EchoService.h"

#include "tests/platform/core/NetSandbox.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <vector>
#include <thread>

using namespace platform;
using netsandbox::ChildSetup;
using netsandbox::RunIsolated;
using netsandbox::TestLink;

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

long long MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One echo from inside the sandbox, described as "replies status from kind".
std::string EchoOnce(const char *to, uint32_t timeoutMs)
{
    const TEchoHandle h = EchoCreate();
    if (h == InvalidEchoHandle)
        return "no handle";
    TEchoReply reply;
    const uint8_t payload[4] = {1, 2, 3, 4};
    const uint32_t n = EchoSend(h, Addr(to), payload, 4, &reply, timeoutMs);
    std::string out = std::to_string(n);
    if (n)
        out += " status " + std::to_string(reply.Status) + " from " + AddrText(reply.Address);
    out += EchoKind(h) == TEchoSocketKind::Ping ? " ping" : " raw";
    EchoClose(h);
    return out;
}

void PutChecksum(std::vector<uint8_t> &m, size_t at, size_t from, size_t len)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < len; i += 2)
        sum += uint32_t(m[from + i]) << 8 | (i + 1 < len ? m[from + i + 1] : 0);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    m[at] = uint8_t(~sum >> 8);
    m[at + 1] = uint8_t(~sum);
}

std::vector<uint8_t> Icmp(uint8_t type, uint8_t code, uint16_t id, uint16_t seq,
                          const std::vector<uint8_t> &rest)
{
    std::vector<uint8_t> m{type, code, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8),
                           uint8_t(seq)};
    m.insert(m.end(), rest.begin(), rest.end());
    PutChecksum(m, 2, 0, m.size());
    return m;
}

std::vector<uint8_t> IpHeader(const char *from, const char *to, size_t payload)
{
    std::vector<uint8_t> h(20, 0);
    h[0] = 0x45;
    h[2] = uint8_t((20 + payload) >> 8);
    h[3] = uint8_t(20 + payload);
    h[8] = 64;
    h[9] = IPPROTO_ICMP;
    const uint32_t f = Addr(from), t = Addr(to);
    std::memcpy(&h[12], &f, 4);
    std::memcpy(&h[16], &t, 4);
    PutChecksum(h, 10, 0, 20);
    return h;
}

// An ICMP error about the echo request id/seq that 10.251.0.1 sent to `to`.
std::vector<uint8_t> ErrorAbout(const char *to, uint16_t id, uint16_t seq, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> quoted = IpHeader("10.251.0.1", to, 8 + payload.size());
    const std::vector<uint8_t> request = Icmp(8, 0, id, seq, payload);
    for (size_t i = 0; i < 8; ++i)
        quoted.push_back(request[i]);
    std::vector<uint8_t> m{3, 1, 0, 0, 0, 0, 0, 0};
    m.insert(m.end(), quoted.begin(), quoted.end());
    PutChecksum(m, 2, 0, m.size());
    return m;
}

// Runs in the test host's namespace: lets the prober's first request go unanswered; when the
// second comes, sends the late reply to the first, then answers the second badly several times
// and once, 200 ms later, correctly.
std::string Forge(int readyFd)
{
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    const int spoof = socket(AF_INET, SOCK_RAW, IPPROTO_RAW); // we write the IP header
    if (fd < 0 || spoof < 0)
        return "no raw socket";
    [[maybe_unused]] ssize_t w = write(readyFd, "r", 1);
    uint8_t buf[2048];
    std::vector<uint8_t> first; // the first request, as a reply
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (Clock::now() > deadline || poll(&p, 1, 100) < 0)
            return "no request seen";
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 28 || from.sin_addr.s_addr != Addr("10.251.0.1"))
            continue;
        const size_t ihl = size_t(buf[0] & 15) * 4;
        const uint8_t *icmp = buf + ihl;
        if (size_t(n) < ihl + 8 || icmp[0] != 8)
            continue;
        const uint16_t id = uint16_t(icmp[4] << 8 | icmp[5]), seq = uint16_t(icmp[6] << 8 | icmp[7]);
        const std::vector<uint8_t> payload(icmp + 8, static_cast<const uint8_t *>(buf) + n);
        if (first.empty()) {
            first = Icmp(0, 0, id, seq, payload);
            continue;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = Addr("10.251.0.1");
        const auto send = [&](int s, const std::vector<uint8_t> &m) {
            sendto(s, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        };
        send(fd, first);                                          // the late reply to the first
        send(fd, Icmp(0, 0, id, uint16_t(seq + 1), payload));     // another sequence
        send(fd, Icmp(0, 0, uint16_t(id ^ 1), seq, payload));     // another identifier
        send(fd, ErrorAbout("10.251.0.2", id, uint16_t(seq + 1), payload)); // another request
        send(fd, ErrorAbout("10.251.0.3", id, seq, payload));    // a request to another host
        std::vector<uint8_t> spoofed = IpHeader("10.251.0.9", "10.251.0.1", 8 + payload.size());
        const std::vector<uint8_t> right = Icmp(0, 0, id, seq, payload);
        spoofed.insert(spoofed.end(), right.begin(), right.end());
        send(spoof, spoofed);                                    // the right reply from elsewhere
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        send(fd, right);
        return "sent";
    }
}

class EchoService : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (const std::string why = netsandbox::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(link.ok) << "could not create the test namespaces";
    }
    ChildSetup Prober() const { return {link.prober, GetParam(), false, {}}; }
    std::string Kind() const { return GetParam() ? " ping" : " raw"; }

    TestLink link;
};

TEST_P(EchoService, RepliesErrorsAndSilence)
{
    const std::string unreachable = std::to_string(EchoErrorStatus(3, 1));
    const struct {
        const char *to;
        uint32_t timeoutMs;
        std::string expected;
    } cases[] = {
        {"10.251.0.2", 2000, "1 status 0 from 10.251.0.2"},
        // The test host routes this net to "unreachable": an ICMP error that quotes our request.
        {"10.252.0.5", 2000, "1 status " + unreachable + " from 10.251.0.2"},
        {"10.251.0.3", 200, "0"},             // nobody there: address resolution is still trying
        {"0.0.0.0", 2000, "0"},               // what an unknown name resolves to never answers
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
        auto t = Clock::now();
        const std::string full = EchoOnce("10.251.0.2", 300);
        const long long fullMs = MsSince(t);
        t = Clock::now();
        const std::string zero = EchoOnce("10.251.0.2", 0);
        const long long zeroMs = MsSince(t);
        return full + (fullMs >= 300 ? " waited" : " returned early") + ", " + zero
               + (zeroMs < 300 ? " did not wait" : " waited");
    });
    EXPECT_EQ(out, "0" + Kind() + " waited, 0" + Kind() + " did not wait");
}

// The test host ignores echo requests itself; a forger there sees our requests and sends what a
// busy network may bring: the late reply to a request that timed out, replies and errors for other
// requests, a reply from another address, and only then, later, the true reply. The second request
// goes out on the socket the first used, so the late reply reaches it.
TEST_P(EchoService, IgnoresPacketsThatAnswerOtherRequests)
{
    link.SetHostSilent(true);
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    std::string forged;
    std::thread forger([&] {
        forged = RunIsolated({link.host, false, false, {}}, [&] { return Forge(ready[1]); });
    });
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    const std::string out = RunIsolated(Prober(), [] {
        const std::string timedOut = EchoOnce("10.251.0.2", 50);
        const auto t = Clock::now();
        const std::string r = EchoOnce("10.251.0.2", 5000);
        return timedOut + ", " + r + (MsSince(t) >= 150 ? " after the true reply" : " too early");
    });
    forger.join();
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(forged, "sent");
    EXPECT_EQ(out, "0" + Kind() + ", 1 status 0 from 10.251.0.2" + Kind() + " after the true reply");
}

// A stop signal ends the wait for a silent host at once, whether it was set before the wait or
// during it, and a handle used after a stop and a Reset waits again.
TEST_P(EchoService, StopEndsTheWaitAtOnce)
{
    link.SetHostSilent(true);
    const std::string out = RunIsolated(Prober(), [] {
        const TEchoHandle h = EchoCreate();
        if (h == InvalidEchoHandle)
            return std::string("no handle");
        TEchoStop stop;
        const uint8_t payload[4] = {1, 2, 3, 4};
        std::string r;
        stop.Set();
        r += std::to_string(EchoSend(h, Addr("10.251.0.2"), payload, 4, nullptr, 60000, &stop));
        stop.Reset();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop.Set();
        });
        r += std::to_string(EchoSend(h, Addr("10.251.0.2"), payload, 4, nullptr, 60000, &stop));
        stopper.join();
        r += stop.IsSet() ? " set" : " not set";
        stop.Reset();
        const auto t = Clock::now();
        r += std::to_string(EchoSend(h, Addr("10.251.0.2"), payload, 4, nullptr, 200, &stop));
        r += MsSince(t) >= 200 ? " waited" : " returned early";
        EchoClose(h);
        return r;
    });
    EXPECT_EQ(out, "00 set0 waited");
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, EchoService, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "PingSocket" : "RawSocket"; });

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
        r += " " + std::to_string(EchoSend(first, Addr("127.0.0.1"), payload, 4, nullptr, 2000))
             + std::to_string(EchoSend(second, Addr("127.0.0.2"), payload, 4, nullptr, 2000));
        EchoClose(second);
        EchoClose(first);
        const int fds = openFds();
        int answered = 0;
        for (int i = 0; i < 100; ++i) {
            const TEchoHandle h = EchoCreate();
            answered += int(EchoSend(h, Addr("127.0.0.1"), payload, 4, nullptr, 2000));
            EchoClose(h);
        }
        const TEchoHandle again = EchoCreate();
        r += again == first ? " kept" : " not kept";
        EchoClose(again);
        return r + " " + std::to_string(answered) + (openFds() == fds ? " no new descriptors" : " leaked");
    });
    EXPECT_EQ(out, "two 11 kept 100 no new descriptors");
}

TEST(EchoServiceUnprivileged, NoSocketGivesNoHandleAndSaysHowToFixIt)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string out = RunIsolated({{}, false, true, {}}, [] {
        const TEchoHandle h = EchoCreate();
        const QString why = EchoUnavailableReason();
        EchoClose(h);
        return std::string(h == InvalidEchoHandle ? "invalid" : "opened")
               + (why.contains("ping_group_range") ? " sysctl" : "")
               + (why.contains("cap_net_raw") ? " setcap" : "");
    });
    EXPECT_EQ(out, "invalid sysctl setcap");
}

} // namespace
