#include "monitor/ConcurrentPass.h"

#include "config/Konfig.h"
#include "platform/core/EchoStop.h"
#include "tests/NetSandbox.h"
#include "tests/Patience.h"
#include "tests/SilentNameServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using netsandbox::ChildSetup;
using netsandbox::RunIsolated;

namespace {

using Clock = std::chrono::steady_clock;

// A list of hosts as the configuration gives it, ranges expanded and copies of one address known.
struct Hosts {
    TKonfig konfig;
    TListaElementow elements;

    explicit Hosts(std::initializer_list<const char *> hosts)
    {
        for (const char *h : hosts)
            konfig.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QString::fromUtf8(h), QString()));
        elements.UtworzZKonfig(konfig);
    }
    std::vector<TElement_Host *> All() const
    {
        std::vector<TElement_Host *> out;
        for (const auto &e : elements)
            if (auto *h = dynamic_cast<TElement_Host *>(e.get()))
                out.push_back(h);
        return out;
    }
};

struct Outcome {
    TPassSummary summary;
    std::string rows;                // "host=ok|down" for each row, in list order
    TWatch watch;
};

void RunPass(const Hosts &hosts, const TConcurrentPassOptions &options, Outcome &out, const platform::TEchoStop &stop)
{
    TResults results(out.watch);
    out.summary = RunConcurrentPass(hosts.All(), options, results, stop, {});
    std::ostringstream rows;
    for (const TElement_Host *h : hosts.All())
        rows << h->Host.toStdString() << '='
             << (h->Sts == TElement_Host::hsOK ? "ok" : h->Sts == TElement_Host::hsBrak ? "down" : "?") << ' ';
    out.rows = rows.str();
}

std::string Why(const TWatch &watch, const char *key)
{
    const auto f = watch.Figures(QString::fromUtf8(key));
    return f ? PingResultText(f->Last()).toStdString() : "never probed";
}

class ConcurrentPass : public netsandbox::LinkTest {};

// Answering, absent, unreachable and refused hosts of both families in one pass, each row with its
// own result; an address written twice is probed once and both rows show it. Then the test host
// goes silent and the next pass turns its rows red within about one time-out.
TEST_P(ConcurrentPass, EachRowEndsWithItsHostsResult)
{
    const std::string out = RunIsolated(Prober(), [&] {
        Hosts hosts{"10.251.0.2", "10.251.0.3", "10.252.0.1", "fd00:251::2", "10.251.0.02", "224.0.0.1",
                    "fd00:252::1", "::ffff:10.251.0.2"};
        TConcurrentPassOptions options;
        options.TimeOutMs = 700;
        options.InFlight = 100;
        options.SendGapMs = 0;
        platform::TEchoStop stop;
        Outcome first;
        RunPass(hosts, options, first, stop);
        std::string r = first.rows + "| ";
        for (const char *key : {"10.251.0.3", "10.252.0.1", "224.0.0.1", "fd00:252::1"})
            r += Why(first.watch, key) + "; ";
        const auto once = first.watch.Figures("10.251.0.2");
        r += "probed " + std::to_string(once ? once->Probes() : 0) + " settled " + std::to_string(first.summary.Settled);
        return r;
    });
    EXPECT_EQ(out, "10.251.0.2=ok 10.251.0.3=down 10.252.0.1=down fd00:251::2=ok 10.251.0.02=ok 224.0.0.1=down "
                   "fd00:252::1=down ::ffff:10.251.0.2=ok | no answer; destination unreachable; not a host address; "
                   "destination unreachable; probed 1 settled 8");
}

TEST_P(ConcurrentPass, ASilentHostTurnsRedWithinItsTimeOut)
{
    link.SetHostSilent(true);
    const std::string out = RunIsolated(Prober(), [&] {
        Hosts hosts{"10.251.0.2", "fd00:251::2"};
        for (const TElement_Host *h : hosts.All())
            const_cast<TElement_Host *>(h)->Sts = TElement_Host::hsOK;
        TConcurrentPassOptions options;
        options.TimeOutMs = 300;
        options.InFlight = 2;
        platform::TEchoStop stop;
        Outcome o;
        const auto start = Clock::now();
        RunPass(hosts, options, o, stop);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return o.rows + (ms >= 300 && ms < 300 + tests::kPatienceMs ? "in time" : "took " + std::to_string(ms));
    });
    EXPECT_EQ(out, "10.251.0.2=down fd00:251::2=down in time");
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, ConcurrentPass, ::testing::Values(true, false), netsandbox::SocketKindName);

// Names are looked up meanwhile: a name from the hosts file is probed, an unknown one fails with its
// reason, and a lookup that never ends (a name server on loopback that swallows every query) holds
// up nobody: a stop ends the pass at once.
TEST(ConcurrentPassNames, ALookupThatNeverEndsHoldsUpNobodyAndAStopEndsIt)
{
    if (const std::string why = netsandbox::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ChildSetup setup;
    setup.pingSockets = true;
    setup.hosts = "127.0.0.1 localhost\n127.0.0.7 answering.test\n";
    const std::string out = RunIsolated(setup, [] {
        tests::TSilentNameServer dns;
        if (!dns.Why().empty())
            return dns.Why();
        Hosts hosts{"answering.test", "127.0.0.2", "swallowed.example"};
        TConcurrentPassOptions options;
        options.TimeOutMs = 500;
        options.InFlight = 10;
        options.SendGapMs = 0;
        platform::TEchoStop stop;
        Outcome o;
        std::atomic<bool> done{false};
        std::thread pass([&] {
            RunPass(hosts, options, o, stop);
            done = true;
        });
        // Both other hosts have their results while the third name is still being looked up.
        TWatch &watch = o.watch;
        const auto until = Clock::now() + std::chrono::milliseconds(tests::kPatienceMs);
        while (Clock::now() < until && !(watch.Figures("answering.test") && watch.Figures("127.0.0.2")))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string r = Why(watch, "answering.test").substr(0, 8) + " " + Why(watch, "127.0.0.2").substr(0, 8);
        r += done ? " ended early" : " waits";
        const auto stopped = Clock::now();
        stop.Set();
        pass.join();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count();
        r += ms < 500 ? " stopped at once" : " stop took " + std::to_string(ms) + " ms";
        r += o.summary.Stopped ? " (stopped)" : "";
        return r;
    });
    EXPECT_EQ(out, "answered answered waits stopped at once (stopped)");
}

// One host after another waits for each answer, with no gap between sends, whatever SendGap says;
// the concurrent pass takes its gap as configured.
TEST(PassOptions, TheGapIsOnlyTheConcurrentPasss)
{
    const struct {
        quint32 inFlight;
        double sendGap;
        uint32_t wantInFlight;
        double wantGap;
    } cases[] = {
        {0, TKonfigParams::DefaultSendGap, 1, 0}, {1, 5, 1, 0}, {2, TKonfigParams::DefaultSendGap, 2, 1},
        {256, 0.5, 256, 0.5}, {256, 0, 256, 0},
    };
    for (const auto &c : cases) {
        TKonfigParams params;
        params.TimeOut = 750;
        params.InFlight = c.inFlight;
        params.SendGap = c.sendGap;
        const TConcurrentPassOptions options = PassOptions(params);
        EXPECT_EQ(options.TimeOutMs, 750u) << c.inFlight;
        EXPECT_EQ(options.InFlight, c.wantInFlight) << c.inFlight;
        EXPECT_EQ(options.SendGapMs, c.wantGap) << c.inFlight << " " << c.sendGap;
    }
}

} // namespace
