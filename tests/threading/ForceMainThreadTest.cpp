#include "threading/ForceMainThread.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return step == 2; }, 5000)) << c.name;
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000)) << c.name;
        worker.join();
        EXPECT_EQ(caught, "from the main thread") << c.name;
    }
}

} // namespace
