/*
 * Drives a TQBThread from the main thread through starting, stopping, waiting and destruction,
 * with lambdas on its handlers that record what ran, where and how often. Handlers may run in the
 * main thread or in the worker, so what both touch is atomic, locked, or ordered by an event or a
 * wait. A worker's call into the main thread needs that thread to pump its events or to wait
 * inside the component. The tests therefore use WaitUntil, which pumps, for things delivered
 * later, and WaitFor for the end of a run.
 */
#include "threading/QBThread.h"

#include "threading/ForceMainThread.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/core/MainThreadCalls.h"
#include "tests/Patience.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using platform::TEvent;

namespace {

// Records what happened where, from any thread.
class Log {
public:
    void Add(const std::string &what)
    {
        std::lock_guard<std::mutex> lk(FLock);
        // The suffix comes from the thread that calls Add, so a handler's entry shows where it
        // really ran.
        FItems.push_back(what + (IsMainThread() ? " @main" : " @worker"));
    }
    // Returns a copy, so the caller can compare the entries without the lock while the worker goes
    // on adding.
    std::vector<std::string> Items() const
    {
        std::lock_guard<std::mutex> lk(FLock);
        return FItems;
    }
    bool Has(const std::string &item) const
    {
        const auto items = Items();
        return std::find(items.begin(), items.end(), item) != items.end();
    }

private:
    // Mutable, because the const readers must lock it too.
    mutable std::mutex FLock;
    std::vector<std::string> FItems;
};

// Runs the main thread's event loop until the condition holds, or returns false when the time is
// up. A blocking wait here would leave a worker stuck in its call into the main thread.
bool WaitUntil(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, tests::kPatienceMs);
}

TEST(QBThread, EventsComeInOrderEachInItsThread)
{
    TQBThread t;
    Log log;
    TEvent synchDone(true);
    t.OnStart = [&](QObject *) { log.Add("start"); };
    t.OnExecute2 = [&](QObject *s, const TQBThread::TSynchProc &synch,
                       const TQBThread::TTerminatedFunc &terminated, TEvent *stop) {
        log.Add(std::string("execute ") + (s == &t ? "sender ok" : "sender wrong"));
        synch(7);
        // This entry can only follow "synch 7" every time if synch returns after OnSynchProc has
        // run; a call that was merely queued could let the worker log first.
        log.Add("after synch");
        synchDone.Set();
        // Keeps the run going until the stop request, so the checks on Running and Terminated
        // below meet a live run.
        stop->Wait();
        log.Add(terminated() ? "stopped" : "woken but not stopped");
    };
    t.OnSynchProc = [&](QObject *, int32_t data) { log.Add("synch " + std::to_string(data)); };
    t.OnBreak = [&](QObject *) {
        log.Add(std::string("break") + (t.Terminated() ? " after the stop flag" : " before the stop flag"));
    };
    t.OnTerminate = [&](QObject *) { log.Add(t.Running() ? "terminate running" : "terminate idle"); };

    // Terminated is true for an idle component, false during a run until a stop is asked for, and
    // true again at the end.
    EXPECT_TRUE(t.Terminated());
    t.Execute();
    EXPECT_TRUE(t.Running());
    // Wait(0) only polls. The main thread has to keep pumping, since the worker cannot reach
    // synchDone.Set() before synch(7) has been served.
    ASSERT_TRUE(WaitUntil([&] { return synchDone.Wait(0); }));
    EXPECT_FALSE(t.Terminated());
    t.Terminate(false);
    // Terminate(false) does not wait for the worker, so the test waits for the seventh and last
    // entry, the one from OnTerminate.
    ASSERT_TRUE(WaitUntil([&] { return log.Items().size() == 7; }));
    EXPECT_EQ(log.Items(), (std::vector<std::string>{
                               "start @main", "execute sender ok @worker", "synch 7 @main",
                               "after synch @worker", "break before the stop flag @main",
                               "stopped @worker", "terminate idle @main"}));
    EXPECT_FALSE(t.Running());
    EXPECT_TRUE(t.Terminated());
}

TEST(QBThread, ExecuteWhileRunningIsIgnored)
{
    TQBThread t;
    std::atomic<int> starts{0}, runs{0};
    TEvent gate(true);
    t.OnStart = [&](QObject *) { ++starts; };
    t.OnExecute = [&](QObject *, const TQBThread::TSynchProc &) {
        ++runs;
        // Holds the first run open, so the second Execute surely finds the component running.
        gate.Wait();
    };
    // The step of 100 tells the cases apart: runs would be 101 if both handlers ran and 100 if
    // only this one did.
    t.OnExecute2 = [&](QObject *, auto &, auto &, auto *) { runs += 100; }; // OnExecute wins
    t.Execute();
    t.Execute();
    gate.Set();
    t.WaitFor();
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(runs, 1);
    t.Execute(); // a new run after the end
    t.WaitFor();
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(runs, 2);
}

TEST(QBThread, TerminateWithoutWaitingReturnsAtOnce)
{
    TQBThread t;
    TEvent gate(true);
    std::atomic<bool> ended{false};
    int breaks = 0;
    t.OnBreak = [&](QObject *) { ++breaks; };
    t.Terminate(true); // idle: nothing, no OnBreak
    EXPECT_EQ(breaks, 0);
    t.OnExecute2 = [&](QObject *, auto &, auto &, auto *) {
        gate.Wait(); // ignores the stop request until the gate opens
        ended = true;
    };
    t.Execute();
    t.Terminate(false);
    // Nothing was pumped since Terminate, so OnBreak has to be called inside it and not queued.
    EXPECT_EQ(breaks, 1);
    EXPECT_TRUE(t.Running());
    // Terminated reports the stop request and Running the run itself, so both are true while the
    // body still ignores the request.
    EXPECT_TRUE(t.Terminated());
    EXPECT_FALSE(ended);
    // Must come before WaitFor, because the body ends only once the gate is open.
    gate.Set();
    t.WaitFor();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(t.Running());
}

// The main thread waits for the worker while the worker waits in a call into the main thread.
TEST(QBThread, WaitingInTheMainThreadServesTheWorkersCalls)
{
    enum Wait { TerminateAndWait, WaitForTheEnd, Destroy };
    for (const Wait how : {TerminateAndWait, WaitForTheEnd, Destroy}) {
        auto t = std::make_unique<TQBThread>();
        std::atomic<int> calls{0}, terminates{0};
        TEvent calling(true);
        t->OnSynchProc = [&](QObject *, int32_t) { ++calls; };
        t->OnTerminate = [&](QObject *) { ++terminates; };
        t->OnExecute2 = [&](QObject *, const TQBThread::TSynchProc &synch,
                            const TQBThread::TTerminatedFunc &terminated, TEvent *) {
            // Nobody asks for a stop in the WaitForTheEnd case, so there the loop has a fixed
            // length; in the other two it goes on until the stop flag is up.
            for (int i = 0; how == WaitForTheEnd ? i < 200 : !terminated(); ++i) {
                calling.Set();
                // Odd turns go through OnSynchProc and even ones through ForceMainThread, and both
                // add to calls, so 200 turns make 100 calls of each kind and 200 in total.
                if (i % 2)
                    synch(i);
                else
                    ForceMainThread([&calls] { ++calls; });
            }
        };
        t->Execute();
        calling.Wait(); // the worker is on its way into the main thread, which does not pump here
        if (how == TerminateAndWait)
            t->Terminate(true);
        else if (how == WaitForTheEnd)
            t->WaitFor();
        else
            t.reset();
        // After Destroy there is no component left to ask. In the other cases OnTerminate may
        // still be queued when the wait returns, so it is pumped for.
        if (t) {
            EXPECT_FALSE(t->Running()) << how;
            EXPECT_TRUE(WaitUntil([&] { return terminates == 1; })) << how;
        }
        EXPECT_GT(calls, 0) << how;
        if (how == WaitForTheEnd) {
            EXPECT_EQ(calls, 200);
        }
    }
}

// A component freed as soon as its run has ended never gets OnTerminate afterwards.
TEST(QBThread, ComponentFreedAtTheEndGetsNoOnTerminate)
{
    for (const bool whileRunning : {false, true}) {
        // The counters are shared with the handlers by value, so a handler that came too late
        // would still write to live memory and be counted.
        auto terminated = std::make_shared<std::atomic<int>>(0);
        auto bodyDone = std::make_shared<std::atomic<bool>>(false);
        auto t = std::make_unique<TQBThread>();
        int breaks = 0;
        t->OnBreak = [&](QObject *) { ++breaks; };
        t->OnTerminate = [terminated](QObject *) { ++*terminated; };
        t->OnExecute2 = [bodyDone, whileRunning](QObject *, auto &, auto &, TEvent *stop) {
            if (whileRunning)
                stop->Wait();
            *bodyDone = true;
        };
        t->Execute();
        if (!whileRunning)
            t->WaitFor(); // may deliver OnTerminate while it waits; that is before the end
        // Taken before the destruction: with an ended run, OnTerminate may or may not have been
        // delivered by now, and both are fine as long as the number stays the same.
        const int delivered = *terminated;
        t.reset(); // waits for the body when it still runs
        EXPECT_TRUE(*bodyDone) << whileRunning;
        // Destruction wakes the body through its stop event but does not call OnBreak, unlike
        // Terminate on a running component.
        EXPECT_EQ(breaks, 0) << whileRunning;
        QTest::qWait(100); // the worker's last call into the main thread would be served here
        EXPECT_EQ(*terminated, delivered) << whileRunning;
        if (whileRunning) {
            // The body was held in stop->Wait() until the destruction, so no OnTerminate could
            // come before it either.
            EXPECT_EQ(delivered, 0);
        }
    }
}

TEST(QBThread, AnErrorInTheWorkStillEndsTheRun)
{
    TQBThread t;
    std::atomic<int> terminates{0};
    t.OnTerminate = [&](QObject *) { ++terminates; };
    // An exception that left a thread's function would end the whole program, so the component has
    // to catch it and still finish the run.
    t.OnExecute = [](QObject *, auto &) { throw std::runtime_error("work failed"); };
    t.Execute();
    ASSERT_TRUE(WaitUntil([&] { return terminates == 1; }));
    EXPECT_FALSE(t.Running());
}

TEST(QBThread, OnTerminateInTheWorkerWhenNotSynchronised)
{
    TQBThread t;
    Log log;
    t.SetOnTerminateSynch(false);
    t.OnTerminate = [&](QObject *) { log.Add("terminate"); };
    t.OnExecute = [](QObject *, auto &) {};
    t.Execute();
    t.WaitFor();
    // Read without pumping: in this mode OnTerminate runs in the worker before WaitFor returns.
    EXPECT_EQ(log.Items(), std::vector<std::string>{"terminate @worker"});
}

// A component whose next starts the system refuses, as it does at its process limit.
class RefusingThread : public TQBThread {
public:
    // Starts still to be refused; it counts down, so a later start goes through.
    int refusals = 0;

protected:
    void StartThread(std::function<void()> work) override
    {
        if (refusals > 0) {
            --refusals;
            // Thrown before the base class is called, so no thread exists, and of the type
            // std::thread itself throws when it cannot start.
            throw std::system_error(EAGAIN, std::generic_category(), "thread not started");
        }
        TQBThread::StartThread(std::move(work));
    }
};

// A start that fails, in OnStart or because no thread can be had, leaves the component idle: no
// run, no OnTerminate, nothing to wait for, and the next start works.
TEST(QBThread, AStartThatFailsLeavesTheComponentIdle)
{
    // With refused false OnStart throws; with refused true OnStart succeeds and StartThread throws
    // after it.
    for (const bool refused : {false, true}) {
        RefusingThread t;
        t.refusals = refused ? 1 : 0;
        bool failOnStart = !refused;
        int starts = 0, breaks = 0;
        std::atomic<int> runs{0}, terminates{0};
        t.OnStart = [&](QObject *) {
            ++starts;
            // The component already counts as running inside OnStart, so a failed start has to
            // take that back.
            EXPECT_TRUE(t.Running());
            // Throws on the first call only, so the second Execute succeeds.
            if (std::exchange(failOnStart, false))
                throw std::runtime_error("start failed");
        };
        t.OnBreak = [&](QObject *) { ++breaks; };
        t.OnExecute = [&](QObject *, auto &) { ++runs; };
        t.OnTerminate = [&](QObject *) { ++terminates; };
        if (refused) {
            EXPECT_THROW(t.Execute(), std::system_error);
        } else {
            EXPECT_THROW(t.Execute(), std::runtime_error);
        }
        EXPECT_FALSE(t.Running()) << refused;
        EXPECT_TRUE(t.Terminated()) << refused;
        // With no run to wait for, both calls must return at once, and Terminate must not call
        // OnBreak.
        t.WaitFor();
        t.Terminate(true);
        EXPECT_EQ(breaks, 0) << refused;

        t.Execute();
        t.WaitFor();
        // The failed start counts too, as OnStart was entered in both cases; only the second one
        // reaches the body.
        EXPECT_EQ(starts, 2) << refused;
        EXPECT_EQ(runs, 1) << refused;
        EXPECT_TRUE(WaitUntil([&] { return terminates == 1; })) << refused;
    }
}

// OnTerminate starting the next run at once: every restart runs, in either thread of delivery.
TEST(QBThread, ARestartFromOnTerminateStartsTheNextRun)
{
    for (const bool synch : {true, false}) {
        TQBThread t;
        t.SetOnTerminateSynch(synch);
        std::atomic<int> starts{0}, runs{0}, terminates{0}, runningInOnTerminate{0};
        t.OnStart = [&](QObject *) { ++starts; };
        t.OnExecute = [&](QObject *, auto &) { ++runs; };
        t.OnTerminate = [&](QObject *) {
            runningInOnTerminate += t.Running();
            t.WaitFor(); // its own run: returns at once
            // Deliveries 1 to 49 each start another run and the 50th does not, which with the
            // first Execute makes 50 runs.
            if (++terminates < 50)
                t.Execute();
        };
        t.Execute();
        ASSERT_TRUE(WaitUntil([&] { return terminates == 50; })) << synch;
        // With delivery in the worker, the count reaches 50 while the last handler may still be
        // running, so the run is waited for before the totals are read.
        t.WaitFor();
        EXPECT_EQ(starts, 50) << synch;
        EXPECT_EQ(runs, 50) << synch;
        EXPECT_EQ(runningInOnTerminate, 0) << synch;
    }
}

// Runs restarted at once (from OnTerminate and from the main thread), stopped, waited for and
// destroyed at random moments, in both modes of OnTerminate. Every started run executes its
// body, every run but the one in progress at the destruction gets OnTerminate, and none arrives
// after the destruction. The thread-sanitizer build checks the rest.
TEST(QBThread, RestartsAndDestructionsAtRandomMoments)
{
    constexpr int kComponents = 2000;
    struct Counts {
        std::atomic<int> starts{0}, bodies{0}, terminates{0}, restartsLeft{0}, afterDestruction{0};
        std::atomic<bool> destroyed{false};
    };
    // A fixed seed repeats the same choices in each execution; only the timing of the threads
    // differs.
    std::mt19937 random(20261215);
    for (const bool synch : {true, false}) {
        std::vector<std::shared_ptr<Counts>> all;
        for (int n = 0; n < kComponents; ++n) {
            auto counts = std::make_shared<Counts>();
            all.push_back(counts);
            counts->restartsLeft = int(random() % 4);
            auto t = std::make_unique<TQBThread>();
            TQBThread *component = t.get();
            t->SetOnTerminateSynch(synch);
            // 0 returns at once, 1 makes up to three synchronous calls, 2 waits briefly for the
            // stop event, and 3 calls into the main thread directly.
            const unsigned body = random() % 4;
            t->OnStart = [counts](QObject *) { ++counts->starts; };
            t->OnSynchProc = [](QObject *, int32_t) {};
            t->OnExecute2 = [counts, body](QObject *, const TQBThread::TSynchProc &synchProc,
                                           const TQBThread::TTerminatedFunc &terminated, TEvent *stop) {
                ++counts->bodies;
                if (body == 1)
                    for (int i = 0; i < 3 && !terminated(); ++i)
                        synchProc(i);
                else if (body == 2)
                    stop->Wait(1);
                else if (body == 3)
                    ForceMainThread([] {});
            };
            t->OnTerminate = [counts, component](QObject *) {
                if (counts->destroyed)
                    ++counts->afterDestruction;
                ++counts->terminates;
                // The old value is tested: starting from 2, two deliveries restart the component
                // and the third finds 0.
                if (counts->restartsLeft-- > 0)
                    component->Execute();
            };
            t->Execute();
            for (unsigned steps = random() % 8; steps > 0; --steps) {
                switch (random() % 6) {
                case 0: platform::ProcessMainThreadCalls(); break;
                case 1: t->Execute(); break;
                case 2: t->Terminate(false); break;
                case 3: t->Terminate(true); break;
                case 4: t->WaitFor(); break;
                default: std::this_thread::yield(); break;
                }
            }
            t.reset();
            // Set only after the destructor has returned, so an OnTerminate delivered while it
            // waits is not taken for a late one.
            counts->destroyed = true;
            EXPECT_EQ(counts->starts, counts->bodies) << synch << " " << n;
            // Only the run cut short by the destruction may lack its OnTerminate: after 3 bodies,
            // 2 or 3 deliveries are right.
            EXPECT_GE(counts->terminates, counts->bodies - 1) << synch << " " << n;
            EXPECT_LE(counts->terminates, counts->bodies) << synch << " " << n;
        }
        // A late OnTerminate would be delivered now.
        platform::ProcessMainThreadCalls();
        QCoreApplication::processEvents();
        for (const auto &counts : all)
            ASSERT_EQ(counts->afterDestruction, 0) << synch;
    }
}

} // namespace
