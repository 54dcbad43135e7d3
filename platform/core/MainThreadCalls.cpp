#include "platform/core/MainThreadCalls.h"

#include "platform/core/SharedCpu.h"
#include "platform/core/ThreadId.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// After a call the event loop stays here this long, asleep, for the worker's next call, so that a
// worker calling in quick succession does not pay an event-loop round trip each time...
constexpr auto kLinger = std::chrono::microseconds(250);
// ...but gives the loop back after this long, so that input and painting still get their turn
// while calls keep arriving.
constexpr auto kMaxBusy = std::chrono::milliseconds(16);

// Between a worker and the main thread on one CPU, a call costs two switches of that CPU. Either
// side yields it this many times for the other's answer before it sleeps: a yield comes back at
// once when the other sleeps (in a long echo wait), and then sleeping is cheaper.
constexpr int kYields = 3;
// A call that keeps its same-CPU caller waiting this long is a long call. When long calls fill
// over a quarter of the recent time, another task keeps taking that CPU, and the two move on to
// the next CPU. When they have tried each, they let the CPUs go for a while before they take one
// again, twice as long each time, since a task kept on one CPU takes it again and again. A main
// thread that is now and then busy for a while (painting, counting a long list) keeps its CPU.
constexpr auto kLongCall = std::chrono::microseconds(500);
constexpr auto kRecent = std::chrono::milliseconds(20);
constexpr auto kFirstRetry = std::chrono::milliseconds(20);
constexpr auto kLongestRetry = std::chrono::milliseconds(1000);

struct Call {
    const std::function<void()> *fn;
    std::exception_ptr error;
    std::atomic<bool> done{false};
};

struct Queue {
    std::mutex lock;
    std::condition_variable mainCond; // calls arrived, or an event the main thread may wait for was set
    std::condition_variable doneCond; // a call has run
    std::deque<Call *> calls;
    std::atomic<size_t> queued{0}; // calls.size(), for a look without the lock
    // The same-CPU caller hands its call over here, with no lock on either side, while the main
    // thread yields for it and looks here after each yield; other calls go through `calls`.
    std::atomic<Call *> handed{nullptr};
    std::atomic<bool> mainYielding{false};
    std::atomic<int> sleepers{0}; // callers asleep on doneCond
    uint64_t wakeups = 0;
    bool mainListening = false; // the main thread waits on mainCond and needs no event-loop wake-up
    bool loopPoked = false;     // the event loop has been woken and has not drained yet
    // The worker that shares the main thread's CPU (0: none): the main thread yields to it after a
    // call instead of going to sleep at once.
    std::atomic<TThreadId> sameCpuCaller{0};
    int efd = -1;
};

Queue &TheQueue()
{
    // Never destroyed: workers may still call in while static objects go away.
    static Queue *q = new Queue;
    return *q;
}

void PokeLoop(int efd)
{
    if (efd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(efd, &one, sizeof one);
}

void RunOne(Queue &q, Call *c)
{
    try {
        (*c->fn)();
    } catch (...) {
        c->error = std::current_exception();
    }
    // A caller that yields sees done at its next look; one that sleeps has counted itself first.
    // The caller may be gone once done is set: nothing of c is touched after it.
    c->done.store(true, std::memory_order_seq_cst);
    if (q.sleepers.load(std::memory_order_seq_cst) > 0) {
        { const std::lock_guard<std::mutex> lk(q.lock); }
        q.doneCond.notify_all();
    }
}

bool CallWaiting(const Queue &q)
{
    return q.handed.load(std::memory_order_seq_cst) || q.queued.load(std::memory_order_acquire) > 0;
}

// The next call to run: the handed one first. Under q.lock.
Call *NextCall(Queue &q)
{
    if (q.handed.load(std::memory_order_acquire))
        if (Call *c = q.handed.exchange(nullptr, std::memory_order_acq_rel))
            return c;
    if (q.calls.empty())
        return nullptr;
    Call *c = q.calls.front();
    q.calls.pop_front();
    q.queued.store(q.calls.size(), std::memory_order_release);
    return c;
}

// Runs queued calls. With linger, waits a little for further calls and stops after kMaxBusy.
void Drain(bool linger)
{
    Queue &q = TheQueue();
    std::unique_lock<std::mutex> lk(q.lock);
    q.loopPoked = false;
    const auto start = Clock::now();
    for (;;) {
        if (linger && Clock::now() - start >= kMaxBusy) {
            if (CallWaiting(q) && !q.loopPoked) {
                q.loopPoked = true;
                PokeLoop(q.efd);
            }
            return;
        }
        Call *c = NextCall(q);
        if (!c) {
            if (!linger)
                return;
            if (q.sameCpuCaller.load(std::memory_order_relaxed) != 0) {
                // The caller's next call comes one echo later, on this CPU.
                q.mainListening = true;
                q.mainYielding.store(true, std::memory_order_seq_cst);
                lk.unlock();
                for (int k = 0; k < kYields && !CallWaiting(q); ++k)
                    sched_yield();
                // A caller that saw this still set handed its call without waking anybody: the
                // look after the lock below finds it.
                q.mainYielding.store(false, std::memory_order_seq_cst);
                lk.lock();
                q.mainListening = false;
                if (CallWaiting(q))
                    continue;
            }
            // Asleep: the worker's next call wakes this wait directly.
            q.mainListening = true;
            q.mainCond.wait_for(lk, kLinger, [&q] { return CallWaiting(q); });
            q.mainListening = false;
            if (!CallWaiting(q))
                return;
            continue;
        }
        lk.unlock();
        RunOne(q, c);
        lk.lock();
    }
}

void InstallLoopWakeUp()
{
    QCoreApplication *app = QCoreApplication::instance();
    const int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!app || efd < 0)
        return;
    {
        Queue &q = TheQueue();
        std::lock_guard<std::mutex> lk(q.lock);
        if (q.efd >= 0)
            close(q.efd);
        q.efd = efd;
    }
    auto *notifier = new QSocketNotifier(efd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [efd] {
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(efd, &count, sizeof count);
        Drain(true);
    });
}

} // namespace

struct TSameCpuCalls::State {
    TSharedCpu cpu;
    Clock::time_point retryAt{};
    Clock::duration retryAfter = kFirstRetry;
    Clock::time_point recentFrom{};
    Clock::duration recentLong{};
    int moves = 0; // CPUs moved on to since the pair last took one

    // Counts a long call that ended at now; true when long calls fill too much of the recent time.
    bool TooMuchWaiting(Clock::time_point now, Clock::duration wait)
    {
        if (now - recentFrom > kRecent) {
            recentFrom = now - wait;
            recentLong = {};
        }
        recentLong += wait;
        return recentLong * 4 > kRecent;
    }

    bool Pin()
    {
        // Where the system refuses, the calls go on as between any two threads.
        if (!cpu.Pin()) {
            retryAt = Clock::time_point::max();
            return false;
        }
        TheQueue().sameCpuCaller.store(CurrentThreadId(), std::memory_order_relaxed);
        return true;
    }
    // Another task keeps taking the CPU: the next one, or none for a while.
    void Crowded()
    {
        recentFrom = {};
        if (moves + 1 < cpu.SharedCpus() && cpu.MoveOn()) {
            ++moves;
            return;
        }
        LetGo();
    }
    void LetGo()
    {
        moves = 0;
        TheQueue().sameCpuCaller.store(0, std::memory_order_relaxed);
        cpu.Release();
        retryAt = Clock::now() + retryAfter;
        retryAfter = std::min<Clock::duration>(retryAfter * 2, kLongestRetry);
    }
};

namespace {
thread_local TSameCpuCalls::State *tSameCpu = nullptr;
} // namespace

TSameCpuCalls::TSameCpuCalls() : FState(nullptr)
{
    if (InMainThread() || tSameCpu)
        return;
    FState = new State;
    FState->Pin();
    tSameCpu = FState;
}

TSameCpuCalls::~TSameCpuCalls()
{
    if (!FState)
        return;
    tSameCpu = nullptr;
    if (FState->cpu.Pinned())
        FState->LetGo();
    delete FState;
}

// Runs in the main thread as the application object is created.
Q_COREAPP_STARTUP_FUNCTION(InstallLoopWakeUp)

bool InMainThread()
{
    return CurrentThreadId() == MainThreadId();
}

void RunInMainThread(const std::function<void()> &call)
{
    if (InMainThread()) {
        call();
        return;
    }
    Queue &q = TheQueue();
    TSameCpuCalls::State *const same = tSameCpu;
    if (same && !same->cpu.Pinned() && Clock::now() >= same->retryAt)
        same->Pin();
    const bool yielding = same && same->cpu.Pinned();
    const auto posted = yielding ? Clock::now() : Clock::time_point();
    Call c{&call, nullptr};
    Call *none = nullptr;
    const bool handed = yielding && q.handed.compare_exchange_strong(none, &c, std::memory_order_seq_cst);
    if (!handed || !q.mainYielding.load(std::memory_order_seq_cst)) {
        {
            std::lock_guard<std::mutex> lk(q.lock);
            if (!handed) {
                q.calls.push_back(&c);
                q.queued.store(q.calls.size(), std::memory_order_release);
            }
            if (!q.mainListening && !q.loopPoked) {
                q.loopPoked = true;
                PokeLoop(q.efd);
            }
        }
        q.mainCond.notify_all();
    }
    // Asleep, not polling: measured with other work on the machine, a poll here took the core
    // from the main thread and cost CPU without making the calls faster. On the main thread's own
    // CPU a yield is the cheaper wait: the call runs in it.
    const auto done = [&c] { return c.done.load(std::memory_order_seq_cst); };
    for (int k = 0; yielding && k < kYields && !done(); ++k)
        sched_yield();
    if (!done()) {
        std::unique_lock<std::mutex> lk(q.lock);
        q.sleepers.fetch_add(1, std::memory_order_seq_cst);
        q.doneCond.wait(lk, done);
        q.sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
    if (yielding) {
        const auto now = Clock::now();
        if (now - posted >= kLongCall && same->TooMuchWaiting(now, now - posted))
            same->Crowded();
    }
    if (c.error)
        std::rethrow_exception(c.error);
}

void ProcessMainThreadCalls()
{
    if (InMainThread())
        Drain(false);
}

bool WaitServingCalls(TEvent &ev, uint32_t timeoutMs)
{
    if (!InMainThread())
        return ev.Wait(timeoutMs);
    Queue &q = TheQueue();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Drain(false);
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lk(q.lock);
            seen = q.wakeups;
        }
        // Read after taking the count: a Set from now on changes the count and ends the wait below.
        if (ev.Wait(0))
            return true;
        std::unique_lock<std::mutex> lk(q.lock);
        const auto woken = [&] { return CallWaiting(q) || q.wakeups != seen; };
        q.mainListening = true;
        bool timedOut = false;
        if (timeoutMs == TEvent::Infinite)
            q.mainCond.wait(lk, woken);
        else
            timedOut = !q.mainCond.wait_until(lk, deadline, woken);
        q.mainListening = false;
        if (timedOut) {
            lk.unlock();
            return ev.Wait(0);
        }
    }
}

void WakeMainThreadWaiters()
{
    Queue &q = TheQueue();
    {
        std::lock_guard<std::mutex> lk(q.lock);
        ++q.wakeups;
    }
    q.mainCond.notify_all();
}

} // namespace platform
