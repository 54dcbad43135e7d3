#include "probe/Ping.h"

#include "platform/core/EchoService.h"

#include "tests/NetSandbox.h"
#include "tests/SilentNameServer.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>

#include <chrono>
#include <thread>

using netsandbox::ChildSetup;
using netsandbox::RunIsolated;

namespace {

std::string Text(const TIPv4Address &a)
{
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "."
           + std::to_string(a[3]);
}

TEST(ParseIPv4, AcceptsExactlyADottedQuadOfBytes)
{
    const struct {
        const char *text;
        bool ok;
        const char *address;
    } cases[] = {
        {"10.0.0.1", true, "10.0.0.1"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"010.001.0.07", true, "10.1.0.7"},   // leading zeros: still decimal
        // Only plain decimal parts: the configuration's ranges read quads the same way.
        {" 10.0.0.1", false, "0.0.0.0"},
        {"0x0A.0.0.1", false, "0.0.0.0"},
        {"$0A.0.0.1", false, "0.0.0.0"},
        {"+1.2.3.4", false, "0.0.0.0"},
        {"1.2.3.4\n", false, "0.0.0.0"},
        {"\xd9\xa1.2.3.4", false, "0.0.0.0"}, // Arabic-Indic one
        {"10.0.0.256", false, "0.0.0.0"},     // a part above 255 goes to the name lookup
        {"10.0.0.-1", false, "0.0.0.0"},
        {"10.0.0.1 ", false, "0.0.0.0"},      // a blank behind it goes to the name lookup
        {"10.0.0", false, "0.0.0.0"},
        {"10.0.0.1.2", false, "0.0.0.0"},
        {"10..0.1", false, "0.0.0.0"},
        {"10.0.0.", false, "0.0.0.0"},
        {"", false, "0.0.0.0"},
        {"host.example.test", false, "0.0.0.0"},
        {"4294967306.0.0.1", false, "0.0.0.0"}, // 2^32 + 10 must not wrap to 10
    };
    for (const auto &c : cases) {
        TIPv4Address a{9, 9, 9, 9};
        EXPECT_EQ(ParseIPv4(QString::fromLatin1(c.text), a), c.ok) << c.text;
        EXPECT_EQ(Text(a), c.address) << c.text;
    }
}

// Name lookups run in a fresh network namespace with a private hosts file; nothing can reach a
// real name server there.
// The resolver's own reading of numbers accepts the old short, octal and hexadecimal forms: none
// of them is looked up, so a typo never sends echoes to an address nobody wrote.
TEST(ResolveAddress, NoShortOrOldNumericForms)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string out = RunIsolated({}, [] {
        std::string r;
        for (const char *host : {"1.2.3", "127.1", "10", "0x7f.0.0.1", "0177.0.0.1", "0177.1", "1.2.3.4.5", "1..2.3",
                                 "999.1.1.1", "010.0.0.1 ", "10.0.0.1 \t"})
            r += Text(ResolveAddress(host)) + " ";
        return r;
    });
    // "0177.0.0.1" is a plain quad with leading zeros, read in decimal as every quad is.
    EXPECT_EQ(out, "0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 177.0.0.1 0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 10.0.0.1 10.0.0.1 ");
}

// The two lookup errors carry their texts; they are caught at once and only logged.
TEST(ResolveAddress, LookupErrorsAreLoggedWithTheirTexts)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ChildSetup setup;
    setup.hosts = "127.0.0.1 localhost\nfd00:251::7 six.test\n";
    const std::string out = RunIsolated(setup, [] {
        static std::string logged;
        QLoggingCategory::setFilterRules(QStringLiteral("norvela.probe.debug=true"));
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            logged += m.toStdString() + "; ";
        });
        std::string r = Text(ResolveAddress("nosuch.test"));
        r += " " + Text(ResolveAddress("six.test"));
        qInstallMessageHandler(nullptr);
        return r + " | " + logged;
    });
    EXPECT_EQ(out, "0.0.0.0 0.0.0.0 | Error getting HostName \"nosuch.test\"; "
                   "Error getting IP from HostName \"six.test\"; ");
}

TEST(ResolveAddress, DottedQuadsAndNamesFromTheHostsFile)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ChildSetup setup;
    setup.hosts = "127.0.0.1 localhost\n"
                  "10.251.7.9 alpha.test\n"
                  "10.251.7.10 multi.test\n"
                  "10.251.7.11 multi.test\n";
    const std::string out = RunIsolated(setup, [] {
        std::string r;
        for (const char *host : {"10.1.2.3", "localhost", "alpha.test", "multi.test", "nosuch.test",
                                 "10.0.0.256", ""})
            r += Text(ResolveAddress(host)) + " ";
        return r;
    });
    EXPECT_EQ(out, "10.1.2.3 127.0.0.1 10.251.7.9 10.251.7.10 0.0.0.0 0.0.0.0 0.0.0.0 ");
}

// The echo requests that leave through one link, as a packet socket on it sees them.
class TEchoCapture {
public:
    explicit TEchoCapture(const std::string &link)
        : FFd(socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL)))
    {
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = int(if_nametoindex(link.c_str()));
        if (FFd < 0 || at.sll_ifindex == 0 || bind(FFd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
            FWhy = "cannot capture on " + link;
    }
    ~TEchoCapture()
    {
        if (FFd >= 0)
            close(FFd);
    }
    const std::string &Why() const { return FWhy; }

    // The destinations of the echo requests sent since the last call, in order.
    std::string Destinations()
    {
        std::string r;
        unsigned char p[2048];
        sockaddr_ll from{};
        socklen_t size = sizeof from;
        ssize_t n;
        while ((n = recvfrom(FFd, p, sizeof p, 0, reinterpret_cast<sockaddr *>(&from), &size)) > 0) {
            size = sizeof from;
            char text[INET6_ADDRSTRLEN] = "";
            const size_t ihl = size_t(p[0] & 15) * 4;
            if (from.sll_pkttype != PACKET_OUTGOING)
                continue;
            if (ntohs(from.sll_protocol) == ETH_P_IP && n > ssize_t(ihl) && p[9] == IPPROTO_ICMP && p[ihl] == 8)
                inet_ntop(AF_INET, p + 16, text, sizeof text);
            else if (ntohs(from.sll_protocol) == ETH_P_IPV6 && n > 40 && p[6] == IPPROTO_ICMPV6 && p[40] == 128)
                inet_ntop(AF_INET6, p + 24, text, sizeof text);
            if (*text)
                r += std::string(r.empty() ? "" : " ") + text;
        }
        return r;
    }

private:
    int FFd;
    std::string FWhy;
};

class PingHosts : public netsandbox::LinkTest {
protected:
    std::string PingAll(const std::vector<std::pair<const char *, uint32_t>> &hosts)
    {
        return RunIsolated(Prober(), [&] {
            std::string r;
            for (const auto &[host, timeout] : hosts)
                r += Ping(host, timeout) ? "T" : "F";
            return r;
        });
    }
};

TEST_P(PingHosts, AnswersSilenceAndUnreachable)
{
    // The answering test host, nobody, an unreachable net, and 0.0.0.0 for an unresolvable text.
    // (Names are not looked up here: this namespace could route towards a name server.)
    EXPECT_EQ(PingAll({{"10.251.0.2", 10000}, {"10.251.0.3", 200}, {"10.252.0.1", 10000}}), "TFF");
    // The same over IPv6, in any of its text forms.
    EXPECT_EQ(PingAll({{"fd00:251::2", 10000}, {"FD00:251:0:0::2", 10000}, {"fd00:251::3", 200},
                       {"fd00:252::1", 10000}}),
              "TTFF");
    link.SetHostSilent(true);
    EXPECT_EQ(PingAll({{"10.251.0.2", 300}, {"10.251.0.2", 0}, {"fd00:251::2", 300}}), "FFF");
}

// What came back, as the overload with a result hands it on.
TEST_P(PingHosts, ResultsSayWhatCameBack)
{
    const std::string out = RunIsolated(Prober(), [] {
        std::string r;
        for (const auto &[host, timeout] : {std::pair{"10.251.0.2", 10000u}, {"10.252.0.1", 10000u},
                                            {"10.251.0.3", 200u}, {"fd00:252::1", 10000u}}) {
            TPingResult result;
            result.RoundTripMicros = 12345678;
            const bool answered = Ping(host, timeout, &result);
            r += std::string(answered == result.Answered ? "" : "(mismatch) ")
                 + PingResultText(result).toStdString();
            if (result.Outcome == TPingOutcome::Answered || result.Outcome == TPingOutcome::Error)
                r += result.RoundTripMicros > 0 && result.RoundTripMicros < timeout * 1000u ? " timed" : " untimed";
            r += "; ";
        }
        return r;
    });
    // "answered in x.xx ms" varies; the rest does not.
    const std::string answered = "answered in ";
    ASSERT_EQ(out.compare(0, answered.size(), answered), 0) << out;
    EXPECT_EQ(out.substr(out.find(" ms timed; ")),
              " ms timed; destination unreachable timed; no answer; destination unreachable timed; ");
}

// A stop set before or during the wait ends the probe at once (far below its 60 s time-out, with
// room for a busy machine), with no result.
TEST_P(PingHosts, StopCutsTheWaitShort)
{
    link.SetHostSilent(true);
    const std::string out = RunIsolated(Prober(), [] {
        using Clock = std::chrono::steady_clock;
        const auto within = [](Clock::time_point t) {
            return Clock::now() - t < std::chrono::seconds(5) ? " soon" : " late";
        };
        TPingStop stop;
        TPingResult result;
        std::string r;
        stop.Set();
        auto t = Clock::now();
        r += Ping("10.251.0.2", 60000, &result, &stop) ? "T " : "F ";
        r += PingResultText(result).toStdString() + within(t);
        stop.Reset();
        t = Clock::now();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop.Set();
        });
        r += Ping("10.251.0.2", 60000, &result, &stop) ? ", T " : ", F ";
        const char *second = within(t);
        stopper.join();
        return r + PingResultText(result).toStdString() + second;
    });
    EXPECT_EQ(out, "F interrupted soon, F interrupted soon");
}

// Echo requests to a group, to everyone or to nobody are never sent, not even where a route would
// take them out: the prober gets default routes here, and a capture on its link sees only the
// echoes to the test host that follow.
TEST_P(PingHosts, NothingGoesToGroupsEveryoneOrNobody)
{
    const std::string ip = "ip -n " + link.prober + " ";
    ASSERT_TRUE(netsandbox::Sh(ip + "route add default dev " + link.proberLink)
                && netsandbox::Sh(ip + "-6 route add default dev " + link.proberLink));
    const std::string linkName = link.proberLink;
    const std::string out = RunIsolated(Prober(), [&linkName] {
        TEchoCapture capture(linkName);
        if (!capture.Why().empty())
            return capture.Why();
        std::string r;
        for (const std::string &host : std::vector<std::string>{"224.0.0.1", "::ffff:224.0.0.1", "ff02::1",
                                                                "ff02::1%" + linkName, "ff05::1", "255.255.255.255",
                                                                "0.0.0.0", "::"}) {
            TPingResult result;
            if (Ping(QByteArray::fromStdString(host), 1000, &result, nullptr)
                || result.Outcome != TPingOutcome::NotHostAddress)
                r += host + ": " + PingResultText(result).toStdString() + "; ";
        }
        Ping("10.251.0.2", 10000);
        Ping("fd00:251::2", 10000);
        return r + "sent to " + capture.Destinations();
    });
    EXPECT_EQ(out, "sent to 10.251.0.2 fd00:251::2");
}

TEST(PingResultText, SaysWhatHappenedInWords)
{
    const struct {
        TPingResult result;
        const char *text;
    } cases[] = {
        {{TPingOutcome::Answered, true, 0, 420}, "answered in 0.42 ms"},
        {{TPingOutcome::Answered, true, 0, 1234567}, "answered in 1234.57 ms"},
        {{TPingOutcome::NoAnswer, false, 0, 0}, "no answer"},
        {{TPingOutcome::Error, false, platform::EchoErrorStatus(3, 1), 10}, "destination unreachable"},
        {{TPingOutcome::Error, false, platform::EchoErrorStatus(11, 0), 10}, "time exceeded"},
        {{TPingOutcome::Error, false, platform::EchoErrorStatus(42, 7), 10}, "ICMP error 42/7"},
        {{TPingOutcome::Unresolved, false, 0, 0}, "name not found"},
        {{TPingOutcome::NoSocket, false, 0, 0}, "cannot send echo requests"},
        {{TPingOutcome::Interrupted, false, 0, 0}, "interrupted"},
        {{TPingOutcome::NotHostAddress, false, 0, 0}, "not a host address"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PingResultText(c.result).toStdString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, PingHosts, ::testing::Values(true, false), netsandbox::SocketKindName);

TEST(Ping, NamesOnLoopback)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ChildSetup setup;
    setup.hosts = "127.0.0.1 localhost\n127.3.4.5 here.test\n";
    const std::string out = RunIsolated(setup, [] {
        std::string r;
        for (const char *host : {"localhost", "here.test", "127.9.9.9", "nosuch.test"})
            r += Ping(host, 10000) ? "T" : "F";
        TPingResult result;
        Ping("nosuch.test", 1000, &result);
        return r + " " + PingResultText(result).toStdString();
    });
    EXPECT_EQ(out, "TTTF name not found");
}

// A name of a group, of everyone or of nobody is refused as its address is.
TEST(Ping, NamesOfGroupsEveryoneOrNobodyAreNotProbed)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ChildSetup setup;
    setup.hosts = "127.0.0.1 localhost\n224.0.0.1 group.test\n255.255.255.255 everyone.test\n0.0.0.0 nobody.test\n"
                  "ff02::1 group6.test\n:: nobody6.test\n";
    const std::string out = RunIsolated(setup, [] {
        std::string r;
        for (const char *host : {"group.test", "everyone.test", "nobody.test", "group6.test", "nobody6.test"}) {
            TPingResult result;
            Ping(host, 1000, &result, nullptr);
            r += PingResultText(result).toStdString() + "; ";
        }
        return r;
    });
    EXPECT_EQ(out, "not a host address; not a host address; not a host address; not a host address; "
                   "not a host address; ");
}

// A stop ends a name lookup that a silent name server holds up, at once (the hang lasts minutes).
TEST(Ping, StopCutsANameLookupShort)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string out = RunIsolated({}, [] {
        tests::TSilentNameServer server;
        if (!server.Why().empty())
            return server.Why();
        TPingStop stop;
        std::chrono::steady_clock::time_point stopped;
        std::thread stopper([&] {
            if (server.WaitForQuery("hang")) {
                stopped = std::chrono::steady_clock::now();
                stop.Set();
            }
        });
        TPingResult result;
        const bool answered = Ping("hang.test", 60000, &result, &stop);
        stopper.join();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
        return std::string(answered ? "T " : "F ") + PingResultText(result).toStdString()
               + (took.count() < 500 ? " at once" : " after " + std::to_string(took.count()) + " ms");
    });
    EXPECT_EQ(out, "F interrupted at once");
}

// IPv6 on loopback, and names from the hosts file: a name with an IPv4 address is probed there,
// only a name without one at its IPv6 address. 127/8 ignores echo requests here, ::1 answers.
TEST(Ping, IPv6LoopbackAndNamesWithBothSocketKinds)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool pingSockets : {true, false}) {
        ChildSetup setup;
        setup.pingSockets = pingSockets;
        setup.silentLoopback = true;
        // (The hosts file turns ::1 into 127.0.0.1 for an IPv4 lookup: the names use another address.)
        setup.hosts = "127.0.0.1 localhost\nfd00:251::7 six.test\n127.0.0.5 both.test\nfd00:251::7 both.test\n";
        const std::string out = RunIsolated(setup, [] {
            if (!netsandbox::Sh("ip -6 addr add fd00:251::7/128 dev lo nodad") || !netsandbox::WaitLocal6("ip ", "fd00:251::7"))
                return std::string("cannot add fd00:251::7");
            // Answers get a long bound, so that a busy machine cannot turn them into silence.
            std::string r;
            for (const auto &[host, timeout] : {std::pair{"::1", 10000u}, {"0:0::1", 10000u}, {"six.test", 10000u},
                                                {"both.test", 500u}, {"127.0.0.1", 500u}, {"::ffff:127.0.0.1", 500u}})
                r += Ping(host, timeout) ? "T" : "F";
            return r;
        });
        EXPECT_EQ(out, "TTTFFF") << (pingSockets ? "ping sockets" : "raw sockets");
    }
}

TEST(Ping, WithoutSocketsFailsAndTellsOnceHowToFixIt)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ChildSetup setup;
    setup.unprivileged = true;
    const std::string out = RunIsolated(setup, [] {
        QStringList told;
        SetPingUnavailableNotice([&told](const QString &m) { told << m; });
        std::string r;
        for (int i = 0; i < 3; ++i)
            r += Ping("127.0.0.1", 100) ? "T" : "F";
        TPingResult result;
        r += Ping("127.0.0.1", 100, &result) || result.Outcome != TPingOutcome::NoSocket ? "?" : "F";
        SetPingUnavailableNotice(nullptr);
        r += " told " + std::to_string(told.size());
        if (!told.isEmpty() && told[0].contains("ping_group_range") && told[0].contains("setcap cap_net_raw"))
            r += " with the fix";
        return r;
    });
    EXPECT_EQ(out, "FFFF told 1 with the fix");
}

} // namespace
