#pragma once
// A kernel-style event object: manual reset (stays set until Reset) or automatic reset
// (one successful Wait consumes the signal).
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class TEvent {
public:
    static constexpr uint32_t Infinite = 0xFFFFFFFFu;

    explicit TEvent(bool manualReset, bool initialState = false);
    TEvent(const TEvent &) = delete;
    TEvent &operator=(const TEvent &) = delete;

    void Set();
    void Reset();
    // True when the event was (or became) signalled within timeoutMs; Infinite waits for ever.
    bool Wait(uint32_t timeoutMs = Infinite);

private:
    std::mutex FLock;
    std::condition_variable FCond;
    const bool FManualReset;
    bool FSignalled;
};

} // namespace platform
