#pragma once
// Pins the calling thread and the main thread to the CPU the calling thread runs on, and gives
// both their own CPU sets back. Two threads that hand work to each other all the time then switch
// on one core instead of waking each other across cores.
#include <sched.h>

namespace platform {

class TSharedCpu {
public:
    TSharedCpu() = default;
    ~TSharedCpu() { Release(); }
    TSharedCpu(const TSharedCpu &) = delete;
    TSharedCpu &operator=(const TSharedCpu &) = delete;

    // False where a thread may not run on the current CPU or the system refuses; nothing changed
    // then. Called in the main thread it does nothing.
    bool Pin();
    // Pinned, moves both threads on to the next CPU that both may run on; false (and released)
    // where there is none or the system refuses.
    bool MoveOn();
    void Release();
    bool Pinned() const { return FPinned; }
    // The CPUs both threads may run on, as found by the last Pin.
    int SharedCpus() const { return FShared; }

private:
    bool PinBoth(int cpu);

    bool FPinned = false;
    int FCpu = -1, FShared = 0;
    cpu_set_t FOwn{}, FMain{};
};

} // namespace platform
