#pragma once
// One queue of synchronous calls into the main thread. The main thread runs them from its event
// loop and also while it waits in WaitServingCalls, so a main thread that waits for a worker never
// deadlocks with a worker that waits for the main thread.
#include "platform/core/SyncEvent.h"

#include <cstdint>
#include <functional>

namespace platform {

bool InMainThread();

// Runs call in the main thread and returns when it has run; an exception it throws is rethrown
// here. Called in the main thread, it runs the call in place.
void RunInMainThread(const std::function<void()> &call);

// Main thread: runs the calls queued so far. Elsewhere: nothing.
void ProcessMainThreadCalls();

// Main thread: waits for ev (true) or the time-out (false), running queued calls meanwhile.
// Any other thread: a plain wait.
bool WaitServingCalls(TEvent &ev, uint32_t timeoutMs = TEvent::Infinite);

// Makes a main thread inside WaitServingCalls look at its event again.
void WakeMainThreadWaiters();

} // namespace platform
