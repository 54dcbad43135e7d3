#include "platform/core/MainThreadCalls.h"

#include "platform/core/Futex.h"
#include "platform/core/ThreadId.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <mutex>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After a call the event loop stays here this long, asleep, for the worker's next call, so that a
// worker calling in quick succession does not pay an event-loop round trip each time...
constexpr auto kLinger = 250us;
// ...but gives the loop back after this long, so that input and painting still get their turn
// while calls keep arriving.
constexpr auto kMaxBusy = 16ms;
// While each call comes this soon after the one before, the main thread first looks for the next
// one awake for as long: on a virtual machine, waking a thread whose CPU went idle, or setting and
// cancelling the time-out of a sleep, costs several times a short call.
constexpr auto kAwakeLinger = 40us;
// A caller looks this long, awake, whether its call has run before it sleeps.
constexpr auto kCallerSpin = 30us;
// A clock that jumps this far between two looks of the main thread means it lost its CPU to other
// work...
constexpr auto kPreempted = 100us;
// ...and then the main thread waits for calls only asleep for this many times as long as it was
// off the CPU: a thread that shares its CPU with a busy task loses a slice of that task's length
// now and then, and so at most one part in this many of its time...
constexpr int kLeaveCpuFactor = 50;
// ...but not for longer than this: a long stall (the machine suspended) says nothing of the load.
constexpr auto kLeaveCpuAtMost = 1s;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Where the main thread is, as far as a caller needs to know to get its call run.
enum class Main : uint32_t {
    Elsewhere, // in its event loop or other work: a caller wakes the loop
    Asleep,    // asleep on Queue::mainWord: a caller wakes it there
    Awake,     // looking at the queue: nothing to wake
    Running,   // running a call: it looks at the queue again afterwards, unless the call waits in
               // an event loop of its own, so a caller wakes the loop too
};

struct Call {
    const std::function<void()> *fn;
    int callerCpu; // where the caller waits for it
    std::exception_ptr error;
    std::atomic<bool> done{false};
};

struct Queue {
    // What callers and the main thread both change at each call.
    alignas(64) std::mutex lock;
    std::deque<Call *> calls;
    std::atomic<size_t> queued{0}; // calls.size(), for a look without the lock
    // Changed (under lock) by a new call or an event the main thread may wait for; the main thread
    // sleeps on it.
    std::atomic<uint32_t> mainWord{0};
    bool loopPoked = false; // the event loop has been woken and has not drained yet
    int efd = -1;
    // What the main thread changes and waiting callers look at.
    alignas(64) std::atomic<Main> main{Main::Elsewhere}; // changed under lock
    std::atomic<int> mainCpu{-1};                        // where the main thread is at work
    // Changed when a call has run while a caller sleeps on it.
    alignas(64) std::atomic<uint32_t> doneWord{0};
    std::atomic<int> sleepers{0}; // callers asleep on doneWord
    // The main thread's own.
    alignas(64) Clock::time_point lastCallEnd;
    int lastCallerCpu = -1;
    bool callsQuick = false;          // the last call came soon after the one before
    Clock::time_point sleepOnlyUntil; // other work wanted the CPU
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
    // A caller that looks sees done at its next look; one that sleeps has counted itself first.
    // The caller may be gone once done is set: nothing of c is touched after it.
    c->done.store(true, std::memory_order_seq_cst);
    if (q.sleepers.load(std::memory_order_seq_cst) > 0) {
        q.doneWord.fetch_add(1, std::memory_order_seq_cst);
        FutexWakeAll(q.doneWord);
    }
    q.lastCallEnd = Clock::now();
}

// Main thread, under q.lock.
void SayWhereMainIs(Queue &q, Main where)
{
    q.main.store(where, std::memory_order_relaxed);
    // Stored only when it changed: callers look at this line while they wait.
    const int cpu = sched_getcpu();
    if (q.mainCpu.load(std::memory_order_relaxed) != cpu)
        q.mainCpu.store(cpu, std::memory_order_relaxed);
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
    SayWhereMainIs(q, Main::Running);
    q.lastCallerCpu = c->callerCpu;
    q.callsQuick = Clock::now() - q.lastCallEnd < kAwakeLinger;
    return c;
}

// Main thread, not under q.lock: looks for a call, awake, for up to kAwakeLinger. On the caller's
// CPU it steps aside at each look, so that the caller goes on at once. False when no call came, or
// when the thread lost its CPU meanwhile: then it sleeps between calls for a while.
bool AwaitCallAwake(Queue &q, bool onCallerCpu)
{
    const auto start = Clock::now();
    for (auto last = start;;) {
        if (CallWaiting(q))
            return true;
        if (onCallerCpu)
            sched_yield();
        else
            CpuRelax();
        const auto now = Clock::now();
        if (now - last > kPreempted) {
            const Clock::duration leave = (now - last) * kLeaveCpuFactor;
            q.sleepOnlyUntil = now + std::min<Clock::duration>(leave, kLeaveCpuAtMost);
            return false;
        }
        if (now - start > kAwakeLinger)
            return false;
        last = now;
    }
}

// Main thread, under lk: sleeps on mainWord until it changes or until deadline, and says where it
// is meanwhile.
void SleepOnMainWord(Queue &q, std::unique_lock<std::mutex> &lk, const Clock::time_point *deadline)
{
    const uint32_t seen = q.mainWord.load(std::memory_order_relaxed);
    const Main was = q.main.load(std::memory_order_relaxed);
    q.main.store(Main::Asleep, std::memory_order_relaxed);
    lk.unlock();
    if (deadline)
        FutexWaitUntil(q.mainWord, seen, *deadline);
    else
        FutexWait(q.mainWord, seen);
    lk.lock();
    q.main.store(was, std::memory_order_relaxed);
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
            break;
        }
        if (Call *c = NextCall(q)) {
            lk.unlock();
            RunOne(q, c);
            lk.lock();
            continue;
        }
        if (!linger)
            break;
        SayWhereMainIs(q, Main::Awake);
        if (q.callsQuick && Clock::now() >= q.sleepOnlyUntil) {
            const bool onCallerCpu = q.lastCallerCpu == q.mainCpu.load(std::memory_order_relaxed);
            lk.unlock();
            const bool came = AwaitCallAwake(q, onCallerCpu);
            lk.lock();
            if (came)
                continue;
        }
        // Asleep: the worker's next call wakes this wait directly.
        const auto until = Clock::now() + kLinger;
        while (!CallWaiting(q) && Clock::now() < until)
            SleepOnMainWord(q, lk, &until);
        if (!CallWaiting(q))
            break;
    }
    q.main.store(Main::Elsewhere, std::memory_order_relaxed);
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

// Tells the main thread of a change it may wait for. Under q.lock; true when it sleeps on
// mainWord and needs waking there (best done after the lock is let go).
bool TellMainLocked(Queue &q, bool wakeLoop)
{
    q.mainWord.fetch_add(1, std::memory_order_relaxed);
    switch (q.main.load(std::memory_order_relaxed)) {
    case Main::Asleep:
        return true;
    case Main::Awake:
        break;
    case Main::Elsewhere:
    case Main::Running:
        if (wakeLoop && !q.loopPoked) {
            q.loopPoked = true;
            PokeLoop(q.efd);
        }
        break;
    }
    return false;
}

// Caller: until c has run. Awake for a while as long as the main thread is at the queue or running
// a call, for then it comes to c soon; asleep at once when the main thread has first to wake up,
// for then the caller may hold up the very CPU that the main thread wants.
void AwaitDone(Queue &q, const Call &c)
{
    const auto done = [&c] { return c.done.load(std::memory_order_seq_cst); };
    // On the caller's own CPU, the main thread gets to the call only once the caller lets go of it.
    const auto mainAtWork = [&q, &c] {
        const Main m = q.main.load(std::memory_order_relaxed);
        return (m == Main::Awake || m == Main::Running)
            && q.mainCpu.load(std::memory_order_relaxed) != c.callerCpu;
    };
    const auto start = Clock::now();
    while (!done() && mainAtWork() && Clock::now() - start < kCallerSpin)
        CpuRelax();
    if (done())
        return;
    q.sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        const uint32_t seen = q.doneWord.load(std::memory_order_seq_cst);
        if (done())
            break;
        FutexWait(q.doneWord, seen);
    }
    q.sleepers.fetch_sub(1, std::memory_order_relaxed);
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
    Call c{&call, sched_getcpu(), nullptr};
    bool wake;
    {
        std::lock_guard<std::mutex> lk(q.lock);
        q.calls.push_back(&c);
        q.queued.store(q.calls.size(), std::memory_order_release);
        wake = TellMainLocked(q, true);
    }
    if (wake)
        FutexWakeAll(q.mainWord);
    AwaitDone(q, c);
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
        std::unique_lock<std::mutex> lk(q.lock);
        // Looked at under the lock: a Set from now on tells the main thread only once it sleeps.
        if (ev.Wait(0))
            return true;
        if (CallWaiting(q))
            continue;
        if (timeoutMs != TEvent::Infinite && Clock::now() >= deadline) {
            lk.unlock();
            return ev.Wait(0);
        }
        SleepOnMainWord(q, lk, timeoutMs == TEvent::Infinite ? nullptr : &deadline);
    }
}

void WakeMainThreadWaiters()
{
    Queue &q = TheQueue();
    bool wake;
    {
        std::lock_guard<std::mutex> lk(q.lock);
        wake = TellMainLocked(q, false);
    }
    if (wake)
        FutexWakeAll(q.mainWord);
}

} // namespace platform
