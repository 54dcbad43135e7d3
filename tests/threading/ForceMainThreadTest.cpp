#include "threading/ForceMainThread.h"

#include "platform/core/MainThreadCalls.h"
#include "tests/Patience.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <sched.h>
#include <sys/wait.h>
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

// A run of calls leaves every CPU set as it was: the main thread's, the worker's, and those of a
// thread and a child process that the main thread starts meanwhile, which inherit its set for good.
TEST(ForceMainThread, ARunOfCallsChangesNoThreadsCpus)
{
    const cpu_set_t mainBefore = CpusOf(0);
    std::atomic<bool> done{false};
    bool ownKept = true, threadKept = false, childKept = false;
    std::thread worker([&] {
        const cpu_set_t own = CpusOf(0);
        for (int i = 0; i < 200; ++i) {
            ForceMainThread([] {});
            const cpu_set_t now = CpusOf(0);
            ownKept = ownKept && CPU_EQUAL(&now, &own);
        }
        ForceMainThread([&] {
            std::thread([&] {
                const cpu_set_t set = CpusOf(0);
                threadKept = CPU_EQUAL(&set, &mainBefore);
            }).join();
            const pid_t child = fork();
            if (child == 0) {
                const cpu_set_t set = CpusOf(0);
                _exit(CPU_EQUAL(&set, &mainBefore) ? 0 : 1);
            }
            int status = 0;
            childKept = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        });
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, tests::kPatienceMs));
    worker.join();
    EXPECT_TRUE(ownKept);
    EXPECT_TRUE(threadKept);
    EXPECT_TRUE(childKept);
    const cpu_set_t mainAfter = CpusOf(0);
    EXPECT_TRUE(CPU_EQUAL(&mainAfter, &mainBefore));
}

// Calls from two workers at once, while the main thread also has other work in its event loop:
// every call runs once, in the main thread, and no caller is left waiting. Now and then a caller
// pauses, so that its next call finds the main thread lingering for it, asleep, or back in its
// event loop.
TEST(ForceMainThread, CallsFromSeveralWorkersAllRunOnce)
{
    constexpr int kFirst = 20'000, kOthers = 2'000;
    std::atomic<int> finished{0};
    int first = 0, others = 0, elsewhere = 0;
    QTimer busy; // now and then the event loop is busy for a while, as when it paints
    QObject::connect(&busy, &QTimer::timeout, [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    busy.start(1);
    std::thread one([&] {
        for (int i = 0; i < kFirst; ++i) {
            if (i % 1000 == 999)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ForceMainThread([&] { IsMainThread() ? ++first : ++elsewhere; });
        }
        ++finished;
    });
    std::thread other([&] {
        for (int i = 0; i < kOthers; ++i)
            ForceMainThread([&] { IsMainThread() ? ++others : ++elsewhere; });
        ++finished;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, tests::kPatienceMs));
    one.join();
    other.join();
    EXPECT_EQ(first, kFirst);
    EXPECT_EQ(others, kOthers);
    EXPECT_EQ(elsewhere, 0);
}

// Calls at every pace, from back to back to slower than the main thread waits for the next one,
// meet the main thread at each turn of that wait: looking for calls awake, falling asleep, asleep,
// back in its event loop. None is lost and none runs twice.
TEST(ForceMainThread, CallsAtEveryPaceAllRunOnce)
{
    constexpr int kCalls = 6'000;
    QEventLoop loop;
    QTimer::singleShot(tests::kPatienceMs, &loop, &QEventLoop::quit);
    std::atomic<bool> finished{false};
    int ran = 0, elsewhere = 0;
    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) {
            // Gaps from none to 0.4 ms, kept busy so that the worker sets the pace.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 100 * 4);
            while (std::chrono::steady_clock::now() < until) {
            }
            ForceMainThread([&] { IsMainThread() ? ++ran : ++elsewhere; });
        }
        finished = true;
        ForceMainThread([&loop] { loop.quit(); });
    });
    loop.exec(); // a real event loop, as the program's, wakes at once for a call
    EXPECT_TRUE(finished);
    worker.join();
    EXPECT_EQ(ran, kCalls);
    EXPECT_EQ(elsewhere, 0);
}

} // namespace
