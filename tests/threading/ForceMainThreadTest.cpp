#include "threading/ForceMainThread.h"

#include "platform/core/MainThreadCalls.h"
#include "tests/Patience.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using Caller = void (*)(const std::function<void()> &);
const struct {
    const char *name;
    Caller call;
} kCallers[] = {
    {"ForceMainThread", [](const std::function<void()> &f) { ForceMainThread(f); }},
    {"ForceMainThreadMethod", [](const std::function<void()> &f) { ForceMainThreadMethod(f); }},
};

TEST(ForceMainThread, InTheMainThreadRunsInPlace)
{
    for (const auto &c : kCallers) {
        bool ran = false;
        c.call([&ran] { ran = true; });
        EXPECT_TRUE(ran) << c.name; // no event-loop round trip needed
    }
}

TEST(ForceMainThread, FromAWorkerRunsInTheMainThreadAndWaitsForIt)
{
    for (const auto &c : kCallers) {
        std::atomic<int> step{0};
        bool ranInMain = false, returnedAfterRun = false;
        std::thread worker([&] {
            EXPECT_FALSE(IsMainThread());
            c.call([&] {
                ranInMain = IsMainThread();
                step = 1;
            });
            returnedAfterRun = step == 1;
            step = 2;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return step == 2; }, tests::kPatienceMs)) << c.name;
        worker.join();
        EXPECT_TRUE(ranInMain) << c.name;
        EXPECT_TRUE(returnedAfterRun) << c.name;
    }
}

// The helper object is freed on the error path too (the leak checker of the sanitizer build
// would report it).
TEST(ForceMainThread, AnErrorReachesTheWorkersCaller)
{
    for (const auto &c : kCallers) {
        std::atomic<bool> done{false};
        std::string caught;
        std::thread worker([&] {
            try {
                c.call([] { throw std::runtime_error("from the main thread"); });
            } catch (const std::runtime_error &e) {
                caught = e.what();
            }
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, tests::kPatienceMs)) << c.name;
        worker.join();
        EXPECT_EQ(caught, "from the main thread") << c.name;
    }
}

cpu_set_t CpusOf(pid_t thread)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(thread, sizeof set, &set);
    return set;
}

// A worker that keeps the main thread on its own CPU for a run of calls: the calls still run in the
// main thread, errors still reach the worker, and both threads get their CPU sets back afterwards.
TEST(ForceMainThread, CallsOnTheMainThreadsCpuRunThereAndGiveTheCpusBack)
{
    const cpu_set_t mainBefore = CpusOf(0);
    std::atomic<bool> done{false};
    int ranInMain = 0;
    bool oneSharedCpu = false, ownBack = false;
    std::string caught;
    std::thread worker([&] {
        const cpu_set_t own = CpusOf(0);
        {
            const platform::TSameCpuCalls sameCpu;
            const cpu_set_t mine = CpusOf(0), main = CpusOf(getpid());
            oneSharedCpu = CPU_COUNT(&own) < 2 || (CPU_COUNT(&mine) == 1 && CPU_EQUAL(&mine, &main));
            for (int i = 0; i < 200; ++i)
                ForceMainThread([&] { ranInMain += IsMainThread(); });
            try {
                ForceMainThread([] { throw std::runtime_error("from the main thread"); });
            } catch (const std::runtime_error &e) {
                caught = e.what();
            }
        }
        const cpu_set_t after = CpusOf(0);
        ownBack = CPU_EQUAL(&after, &own);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, tests::kPatienceMs));
    worker.join();
    EXPECT_TRUE(oneSharedCpu);
    EXPECT_EQ(ranInMain, 200);
    EXPECT_EQ(caught, "from the main thread");
    EXPECT_TRUE(ownBack);
    const cpu_set_t mainAfter = CpusOf(0);
    EXPECT_TRUE(CPU_EQUAL(&mainAfter, &mainBefore));
}

// Calls handed over from the shared CPU and calls queued by other threads, while the main thread
// also has other work in its event loop: every call runs once, in the main thread, and no caller
// is left waiting. Now and then the shared CPU's caller pauses, so that its next call finds the
// main thread yielding for it, asleep for it, or back in its event loop.
TEST(ForceMainThread, CallsFromTheSharedCpuAndFromOthersAllRunOnce)
{
    constexpr int kShared = 20'000, kOthers = 2'000;
    std::atomic<int> finished{0};
    int shared = 0, others = 0, elsewhere = 0;
    QTimer busy; // now and then the event loop is busy for a while, as when it paints
    QObject::connect(&busy, &QTimer::timeout, [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    busy.start(1);
    std::thread pinned([&] {
        const platform::TSameCpuCalls sameCpu;
        for (int i = 0; i < kShared; ++i) {
            if (i % 1000 == 999)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ForceMainThread([&] { IsMainThread() ? ++shared : ++elsewhere; });
        }
        ++finished;
    });
    std::thread other([&] {
        for (int i = 0; i < kOthers; ++i)
            ForceMainThread([&] { IsMainThread() ? ++others : ++elsewhere; });
        ++finished;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, tests::kPatienceMs));
    pinned.join();
    other.join();
    EXPECT_EQ(shared, kShared);
    EXPECT_EQ(others, kOthers);
    EXPECT_EQ(elsewhere, 0);
}

// Another task that keeps taking the shared CPU: the two leave it, for another CPU or for
// wherever the scheduler puts them, rather than wait for it at every call.
TEST(ForceMainThread, CallsLeaveTheSharedCpuWhileAnotherTaskKeepsTakingIt)
{
    const cpu_set_t own = CpusOf(0);
    if (CPU_COUNT(&own) < 2)
        GTEST_SKIP() << "one CPU: nowhere else to go";
    std::atomic<bool> done{false}, stopHog{false}, hogReady{false};
    bool pinned = false, left = false;
    std::thread hog;
    std::thread worker([&] {
        {
            const platform::TSameCpuCalls sameCpu;
            const cpu_set_t shared = CpusOf(0);
            pinned = CPU_COUNT(&shared) == 1;
            if (pinned) {
                hog = std::thread([&] {
                    sched_setaffinity(0, sizeof shared, &shared);
                    hogReady = true;
                    while (!stopHog.load(std::memory_order_relaxed)) {
                    }
                });
                while (!hogReady)
                    sched_yield();
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(tests::kPatienceMs);
                while (!left && std::chrono::steady_clock::now() < until) {
                    ForceMainThread([] {});
                    const cpu_set_t now = CpusOf(0);
                    left = !CPU_EQUAL(&now, &shared);
                }
            }
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, tests::kPatienceMs + 10'000));
    worker.join();
    stopHog = true;
    if (hog.joinable())
        hog.join();
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(left);
}

} // namespace
