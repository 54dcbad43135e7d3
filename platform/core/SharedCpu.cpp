/*
 * Keeps two threads on one CPU: Pin saves both affinity masks and narrows them, MoveOn picks
 * another CPU from the saved masks, and Release puts them back. Pid 0 means the calling thread, so
 * one thread must make all these calls, the destructor's included.
 */
#include "platform/core/SharedCpu.h"

#include "platform/core/ThreadId.h"

namespace platform {

bool TSharedCpu::Pin()
{
    if (FPinned)
        return true;
    const pid_t main = pid_t(MainThreadId());
    if (pid_t(CurrentThreadId()) == main)
        return false;
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof FOwn, &FOwn) != 0
        || sched_getaffinity(main, sizeof FMain, &FMain) != 0 || !CPU_ISSET(cpu, &FOwn) || !CPU_ISSET(cpu, &FMain))
        return false;
    // PinBoth sets the main thread first, so on failure the caller's own mask is still unchanged
    // and one mask needs restoring.
    if (!PinBoth(cpu)) {
        sched_setaffinity(main, sizeof FMain, &FMain);
        return false;
    }
    cpu_set_t shared;
    CPU_AND(&shared, &FOwn, &FMain);
    FShared = CPU_COUNT(&shared);
    FCpu = cpu;
    FPinned = true;
    return true;
}

bool TSharedCpu::PinBoth(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(pid_t(MainThreadId()), sizeof one, &one) == 0
        && sched_setaffinity(0, sizeof one, &one) == 0;
}

bool TSharedCpu::MoveOn()
{
    if (!FPinned)
        return false;
    // Wraps around: from CPU 3 with 1 and 3 shared, it reaches 1. Step 0 is left out, so the
    // current CPU does not count as a next one.
    for (int step = 1; step < CPU_SETSIZE; ++step) {
        const int cpu = (FCpu + step) % CPU_SETSIZE;
        if (!CPU_ISSET(cpu, &FOwn) || !CPU_ISSET(cpu, &FMain))
            continue;
        if (!PinBoth(cpu))
            break;
        FCpu = cpu;
        return true;
    }
    Release();
    return false;
}

void TSharedCpu::Release()
{
    if (!FPinned)
        return;
    FPinned = false;
    sched_setaffinity(pid_t(MainThreadId()), sizeof FMain, &FMain);
    sched_setaffinity(0, sizeof FOwn, &FOwn);
}

} // namespace platform
