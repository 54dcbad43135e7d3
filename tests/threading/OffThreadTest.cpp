#include "threading/OffThread.h"

#include <QObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

// The work runs away from the caller; what it hands back runs on the receiver's thread.
TEST(RunOffThread, HandsTheResultBackToTheReceiversThread)
{
    QObject receiver;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<QThread *> workThread{nullptr};
    QThread *callThread = nullptr;
    int result = 0;
    RunOffThread(&receiver, [&, released] {
        workThread = QThread::currentThread();
        released.wait();
        return std::function<void()>([&] {
            callThread = QThread::currentThread();
            result = 42;
        });
    });
    // The caller is not held while the work waits.
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result != 0; }, 30000));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(callThread, QThread::currentThread());
    EXPECT_NE(workThread.load(), QThread::currentThread());
}

// A receiver destroyed while the work runs never gets the call; the call is dropped, not kept.
TEST(RunOffThread, ACallForADestroyedReceiverIsDropped)
{
    auto receiver = std::make_unique<QObject>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> dropped{false};
    bool called = false;
    // Tells when the call, and whatever it holds, is gone.
    std::shared_ptr<void> token(nullptr, [&](void *) { dropped = true; });
    RunOffThread(receiver.get(), [&, released, token = std::move(token)]() mutable {
        released.wait();
        auto held = std::move(token);
        return std::function<void()>([&called, held] { called = true; });
    });
    receiver.reset();
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped.load(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
