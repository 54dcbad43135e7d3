#pragma once
// The concurrent pass: every host of a list probed with many echoes in flight at once, in list
// order, names looked up meanwhile, each address once, each result recorded on the one path the
// one-at-a-time pass records by. With one probe in flight it probes one host after another, which
// is how a face without the window's own pass probes.
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "platform/core/EchoStop.h"
#include "monitor/Record.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TConcurrentPassOptions {
    uint32_t TimeOutMs = 1000;
    uint32_t InFlight = 1;  // probes out at once
    double SendGapMs = 1;   // the smallest gap between two sends
    int ReceiveBuffer = 0;  // bytes; 0 sizes it for a burst of replies
};

// The options a configuration asks for. One host after another (InFlight absent, 0 or 1) waits
// for each answer before the next send, as the window's own pass does: the gap between sends is
// only the concurrent pass's.
TConcurrentPassOptions PassOptions(const TKonfigParams &params);

// What a pass tells as it goes, from its own threads: a host's echo went out (the row shows the
// arrow), a host has its result (stored in its status). Either may be empty.
struct TPassObserver {
    std::function<void(const TElement_Host &)> Sent;
    std::function<void(const TElement_Host &)> Settled;
};

struct TPassSummary {
    size_t Settled = 0;       // hosts that got a result, each copy of an address counted
    uint64_t KernelDrops = 0; // replies the kernel dropped for want of room
    bool Stopped = false;     // stop was set before every host had its result
};

// Probes hosts (elements of one list, which outlive the pass) until each has its result or stop is
// set, in the calling thread and, while names are looked up, one more.
TPassSummary RunConcurrentPass(const std::vector<TElement_Host *> &hosts, const TConcurrentPassOptions &options,
                               const TResults &results, const platform::TEchoStop &stop,
                               const TPassObserver &observer);
