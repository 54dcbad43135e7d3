#include "platform/core/SyncEvent.h"

#include "platform/core/MainThreadCalls.h"

#include <chrono>

namespace platform {

TEvent::TEvent(bool manualReset, bool initialState)
    : FManualReset(manualReset), FSignalled(initialState)
{
}

void TEvent::Set()
{
    {
        // Notified under the lock: a waiter that returns may free the event at once.
        std::lock_guard<std::mutex> lk(FLock);
        FSignalled = true;
        if (FManualReset)
            FCond.notify_all();
        else
            FCond.notify_one();
    }
    // The main thread may be waiting for this event while it serves calls from workers.
    WakeMainThreadWaiters();
}

void TEvent::Reset()
{
    std::lock_guard<std::mutex> lk(FLock);
    FSignalled = false;
}

bool TEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lk(FLock);
    const auto ready = [this] { return FSignalled; };
    if (timeoutMs == Infinite)
        FCond.wait(lk, ready);
    else if (!FCond.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (!FManualReset)
        FSignalled = false;
    return true;
}

} // namespace platform
