#include "platform/core/AsyncLookup.h"

#include "tests/NetSandbox.h"
#include "tests/Patience.h"
#include "tests/SilentNameServer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using netsandbox::ChildSetup;
using netsandbox::RunIsolated;

namespace {

using Clock = std::chrono::steady_clock;

long MillisSince(Clock::time_point start)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string Text(const TLookupAnswer &a)
{
    switch (a.Result) {
    case TLookupResult::UnknownName:
        return "unknown";
    case TLookupResult::NoAddress:
        return "no address";
    case TLookupResult::Found:
        break;
    }
    if (!a.V6)
        return "v4 " + std::to_string(a.V4[0]) + "." + std::to_string(a.V4[1]) + "." + std::to_string(a.V4[2]) + "."
               + std::to_string(a.V4[3]);
    return "v6 " + CanonicalIPv6(a.V6Address).toStdString() + "%" + std::to_string(a.ScopeId);
}

// Takes answers until the tags wanted have all come (or the suite's patience runs out).
std::map<size_t, std::string> Collect(TAsyncLookups &lookups, size_t wanted)
{
    std::map<size_t, std::string> got;
    const auto end = Clock::now() + std::chrono::milliseconds(tests::kPatienceMs);
    while (got.size() < wanted && Clock::now() < end) {
        pollfd p{lookups.Fd(), POLLIN, 0};
        poll(&p, 1, 100);
        for (const auto &[tag, answer] : lookups.Take())
            got[tag] = Text(answer);
    }
    return got;
}

// The process's eventfds: each object of lookups and what it left behind hold one.
size_t OpenEventFds()
{
    size_t n = 0;
    const std::string folder = "/proc/self/fd/";
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            char target[64];
            const ssize_t len = readlink((folder + e->d_name).c_str(), target, sizeof target - 1);
            n += len > 0 && std::string(target, size_t(len)) == "anon_inode:[eventfd]";
        }
        closedir(d);
    }
    return n;
}

// Each test runs its lookups in a fresh sandbox with this hosts file.
class AsyncLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = netsandbox::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
    static std::string InSandbox(const std::function<std::string()> &fn)
    {
        ChildSetup setup;
        setup.hosts = "127.0.0.1 localhost\n"
                      "10.251.7.9 four.test\n"
                      "fd00:251::7 six.test\n"
                      "10.251.7.5 both.test\n"
                      "fd00:251::5 both.test\n";
        return RunIsolated(setup, fn);
    }
};

// Names from a private hosts file, many at once through a few places; the numeric forms as the
// blocking lookup reads them, never asking the resolver.
TEST_F(AsyncLookups, AnswerManyNamesAtOnceByTheLookupRules)
{
    const std::string out = InSandbox([] {
        const struct {
            const char *name;
            const char *answer;
        } cases[] = {
            {"four.test", "v4 10.251.7.9"},
            {"six.test", "v6 fd00:251::7%0"},   // no IPv4 address: the IPv6 one
            {"both.test", "v4 10.251.7.5"},     // the IPv4 address first
            {"nosuch.test", "unknown"},          // no name server answers at 127.0.0.1
            {"localhost", "v4 127.0.0.1"},
            {"10.1.2.3", "v4 10.1.2.3"},
            {"10.1.2.3 \t", "v4 10.1.2.3"},      // blanks behind a dotted quad
            {"0177.1", "unknown"},               // old numeric forms are refused
            {"1.2.3", "unknown"},
            {"0x7f.0.0.1", "unknown"},
            {"::1", "v6 ::1%0"},
            {"fe80::1%1", "v6 fe80::1%1"},
            {"", "unknown"},
        };
        constexpr size_t kRounds = 8;
        const size_t n = std::size(cases);
        TAsyncLookups lookups(4);
        for (size_t round = 0; round < kRounds; ++round)
            for (size_t i = 0; i < n; ++i)
                lookups.Start(round * n + i, cases[i].name);
        std::string r = lookups.Pending() == kRounds * n ? "" : "pending wrong at start; ";
        const std::map<size_t, std::string> got = Collect(lookups, kRounds * n);
        for (size_t tag = 0; tag < kRounds * n; ++tag) {
            const auto it = got.find(tag);
            const std::string answer = it == got.end() ? "(none)" : it->second;
            if (answer != cases[tag % n].answer)
                r += cases[tag % n].name + std::string(": ") + answer + "; ";
        }
        if (lookups.Pending() != 0)
            r += "pending " + std::to_string(lookups.Pending()) + " at the end; ";
        return r.empty() ? std::string("ok") : r;
    });
    EXPECT_EQ(out, "ok");
}

// A name server that never answers holds up neither the other lookups nor the owner: names from
// the hosts file answer while it hangs, and dropping the lookups or setting the stop returns at
// once (the hang lasts minutes; the bounds only tell "at once" from it).
TEST_F(AsyncLookups, ASilentNameServerHoldsNothingUp)
{
    const std::string out = InSandbox([] {
        tests::TSilentNameServer server;
        if (!server.Why().empty())
            return server.Why();
        std::string r;
        auto lookups = std::make_unique<TAsyncLookups>(2);
        lookups->Start(0, "hang.test");
        if (!server.WaitForQuery("hang"))
            return std::string("the resolver never asked the name server");
        // Through the one place left, one after the other.
        lookups->Start(1, "four.test");
        lookups->Start(2, "localhost");
        const std::map<size_t, std::string> got = Collect(*lookups, 2);
        r += "answered:";
        for (const auto &[tag, answer] : got)
            r += " " + std::to_string(tag) + " " + answer;
        r += "; pending " + std::to_string(lookups->Pending());
        auto start = Clock::now();
        lookups.reset();
        const long dropMs = MillisSince(start);
        r += dropMs < 500 ? "; dropped at once" : "; dropping took " + std::to_string(dropMs) + " ms";

        TEchoStop stop;
        TLookupAnswer answer;
        answer.V4 = {9, 9, 9, 9};
        Clock::time_point stopped;
        std::thread stopper([&] {
            if (server.WaitForQuery("hang2")) {
                stopped = Clock::now();
                stop.Set();
            }
        });
        const TWaitedLookup waited = LookupFirstAddress("hang2.test", answer, &stop);
        stopper.join();
        const long stopMs = MillisSince(stopped);
        r += waited == TWaitedLookup::Interrupted ? "; interrupted" : "; not interrupted";
        r += stopMs < 500 ? " at once" : " after " + std::to_string(stopMs) + " ms";
        r += answer.V4 == TIPv4Bytes{9, 9, 9, 9} ? "" : ", answer touched";
        // A stop set before the lookup asks nobody.
        r += LookupFirstAddress("four.test", answer, &stop) == TWaitedLookup::Interrupted ? "; interrupted" : "; looked up";
        stop.Reset();
        r += LookupFirstAddress("four.test", answer, &stop) == TWaitedLookup::Done ? "; " + Text(answer) : "; ?";
        return r;
    });
    EXPECT_EQ(out, "answered: 1 v4 10.251.7.9 2 v4 127.0.0.1; pending 1; dropped at once; interrupted at once; "
                   "interrupted; v4 10.251.7.9");
}

// Lookups left behind, queued or with the resolver, free themselves when the resolver is done
// with them: what they hold (the eventfd among it) goes, with nobody left to take the answers.
TEST_F(AsyncLookups, LookupsLeftBehindFreeThemselves)
{
    const std::string out = InSandbox([] {
        const size_t before = OpenEventFds();
        {
            TAsyncLookups lookups(3);
            for (size_t i = 0; i < 40; ++i)
                lookups.Start(i, i % 2 ? "four.test" : "nosuch.test");
            if (OpenEventFds() != before + 1)
                return std::string("no eventfd while lookups run");
        }
        // Meanwhile another owner's lookups run as usual.
        TAsyncLookups other;
        other.Start(7, "both.test");
        std::string r = Collect(other, 1)[7];
        const auto end = Clock::now() + std::chrono::milliseconds(tests::kPatienceMs);
        while (OpenEventFds() != before + 1 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return r + (OpenEventFds() == before + 1 ? "; freed" : "; still held");
    });
    EXPECT_EQ(out, "v4 10.251.7.5; freed");
}

} // namespace
