#include "platform/core/MainThreadCalls.h"

#include "platform/core/ThreadId.h"

#include <QCoreApplication>
#include <QSocketNotifier>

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

// A caller checks this many times whether its call has run before it sleeps: the main thread,
// lingering in its loop on another CPU, usually runs a call in less time than a sleep and a
// wake-up take.
constexpr int kSpins = 200;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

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
    std::atomic<int> sleepers{0}; // callers asleep on doneCond
    uint64_t wakeups = 0;
    bool mainListening = false; // the main thread waits on mainCond and needs no event-loop wake-up
    bool loopPoked = false;     // the event loop has been woken and has not drained yet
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
    // A caller that spins sees done at its next look; one that sleeps has counted itself first.
    // The caller may be gone once done is set: nothing of c is touched after it.
    c->done.store(true, std::memory_order_seq_cst);
    if (q.sleepers.load(std::memory_order_seq_cst) > 0) {
        { const std::lock_guard<std::mutex> lk(q.lock); }
        q.doneCond.notify_all();
    }
}

bool CallWaiting(const Queue &q)
{
    return q.queued.load(std::memory_order_acquire) > 0;
}

// The next call to run. Under q.lock.
Call *NextCall(Queue &q)
{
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
    Call c{&call, nullptr};
    {
        std::lock_guard<std::mutex> lk(q.lock);
        q.calls.push_back(&c);
        q.queued.store(q.calls.size(), std::memory_order_release);
        if (!q.mainListening && !q.loopPoked) {
            q.loopPoked = true;
            PokeLoop(q.efd);
        }
    }
    q.mainCond.notify_all();
    const auto done = [&c] { return c.done.load(std::memory_order_seq_cst); };
    for (int k = 0; k < kSpins && !done(); ++k)
        CpuRelax();
    if (!done()) {
        std::unique_lock<std::mutex> lk(q.lock);
        q.sleepers.fetch_add(1, std::memory_order_seq_cst);
        q.doneCond.wait(lk, done);
        q.sleepers.fetch_sub(1, std::memory_order_relaxed);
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
