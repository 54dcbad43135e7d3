#pragma once
// Many echo requests in flight at once, on one ICMP socket per address family that the sweep opens
// for itself (a ping socket where the system allows it, else a raw one, as the echo service does).
// Requests go out in the order their targets were added, spaced by a gap, with a cap on how many
// are outstanding; replies and ICMP errors are matched to their requests as they come, and each
// request times out its own time-out after it was sent.
#include "platform/core/EchoStop.h"
#include "platform/core/IPAddress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using TSweepTarget = TEchoTarget;

enum class TSweepOutcome : uint8_t {
    Answered,
    TimedOut,
    Error,    // an ICMP error about our request; Status says which (as the echo service's statuses)
    NotSent,  // the request could not go: Status = EchoLocalErrorStatus(errno)
    NoSocket, // no ICMP socket of the family could be opened; EchoUnavailableReason says why
};

struct TSweepResult {
    size_t Index = 0; // the caller's tag of the target
    TSweepOutcome Outcome = TSweepOutcome::TimedOut;
    uint32_t Status = 0;          // EchoStatusSuccess when answered
    uint32_t RoundTripMicros = 0; // from the send to the answer, the error or the time-out
};

struct TSweepOptions {
    uint32_t TimeoutMs = 1000;
    uint32_t MaxInFlight = 1000; // requests outstanding at once; at most 65,536 per family
    uint32_t GapMicros = 1000;   // at least this long between two sends; 0: back to back
    int ReceiveBuffer = 0;       // bytes per socket; 0: room for a burst of MaxInFlight replies
};

class TEchoSweep {
public:
    explicit TEchoSweep(const TSweepOptions &options);
    ~TEchoSweep();
    TEchoSweep(const TEchoSweep &) = delete;
    TEchoSweep &operator=(const TEchoSweep &) = delete;

    // Any thread, also while Run runs: queues a target, sent after those added before it. The
    // unspecified address (0.0.0.0, ::) is never sent: it settles as NotSent.
    void Add(size_t index, const TSweepTarget &target);
    // Before the first Add: room for count targets, so that adding a whole list at once does not
    // regrow the queue on the way.
    void Reserve(size_t count);
    // Any thread: no more targets will be added; Run returns once every queued target has settled.
    void EndOfTargets();

    // Runs in the calling thread until every target has settled after EndOfTargets, or until stop
    // is set: then it returns at once and unsettled targets are not reported. onSent(index) when a
    // request leaves, onSettled(result) once per target; either may be empty. Run once per sweep.
    void Run(const TEchoStop *stop, const std::function<void(size_t)> &onSent,
             const std::function<void(const TSweepResult &)> &onSettled);

    // Replies the kernel dropped for want of receive-buffer room since construction.
    uint64_t KernelDrops() const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace platform
