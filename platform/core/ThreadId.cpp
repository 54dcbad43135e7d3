#include "platform/core/ThreadId.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

// Asked on every call into the main thread: kept rather than asked of the system each time.
thread_local TThreadId tCurrent = 0;
std::atomic<TThreadId> gMain{0};

// A forked child (only the forking thread lives on in it) must see its own ids.
void ForgetIdsInChild()
{
    tCurrent = 0;
    gMain.store(0, std::memory_order_relaxed);
}
[[maybe_unused]] const int kForgetOnFork = pthread_atfork(nullptr, nullptr, ForgetIdsInChild);

} // namespace

TThreadId CurrentThreadId()
{
    if (tCurrent == 0)
        tCurrent = TThreadId(gettid());
    return tCurrent;
}

TThreadId MainThreadId()
{
    // On Linux the first thread's id is the process id.
    TThreadId id = gMain.load(std::memory_order_relaxed);
    if (id == 0) {
        id = TThreadId(getpid());
        gMain.store(id, std::memory_order_relaxed);
    }
    return id;
}

} // namespace platform
