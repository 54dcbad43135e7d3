#include "monitor/ConcurrentPass.h"

#include "monitor/Record.h"
#include "platform/core/AsyncLookup.h"
#include "platform/core/CodePage.h"
#include "platform/core/EchoSweep.h"
#include "platform/core/FreedMemory.h"
#include "platform/core/IPAddress.h"
#include "probe/Ping.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

using namespace platform;

namespace {

// Names looked up at once: enough that a few dead ones do not hold up the rest, few enough that
// a list of names does not flood the name server.
constexpr int kLookupsAtOnce = 32;

TPingResult ResultOf(const TSweepResult &r)
{
    switch (r.Outcome) {
    case TSweepOutcome::Answered:
        return {TPingOutcome::Answered, true, r.Status, r.RoundTripMicros};
    case TSweepOutcome::Error:
        return {TPingOutcome::Error, false, r.Status, r.RoundTripMicros};
    case TSweepOutcome::NoSocket:
        return {TPingOutcome::NoSocket, false, 0, 0};
    case TSweepOutcome::TimedOut:
    case TSweepOutcome::NotSent:
        break;
    }
    return {TPingOutcome::NoAnswer, false, r.Status, 0};
}

class TPass {
    using TCopy = std::pair<const TElement_Host *, TElement_Host *>;

public:
    TPass(const std::vector<TElement_Host *> &hosts, const TResults &results, const TPassObserver &observer)
        : FResults(results), FObserver(observer)
    {
        // Each address once: the first element of a key is probed, the later ones share its
        // result. Most lists have no copies, so they lie apart, sorted by the element they copy.
        FProbed.reserve(hosts.size());
        for (TElement_Host *h : hosts) {
            if (h->Primary)
                FCopies.emplace_back(h->Primary, h);
            else
                FProbed.push_back(h);
        }
        // A copy whose first element is not in this list is probed itself.
        std::vector<const TElement_Host *> probed(FProbed.begin(), FProbed.end());
        std::sort(probed.begin(), probed.end());
        std::erase_if(FCopies, [&](const TCopy &c) {
            if (std::binary_search(probed.begin(), probed.end(), c.first))
                return false;
            FProbed.push_back(c.second);
            return true;
        });
        std::sort(FCopies.begin(), FCopies.end());
    }

    size_t Count() const { return FProbed.size(); }
    const TElement_Host &Host(size_t i) const { return *FProbed[i]; }

    void Sent(size_t i)
    {
        ForEach(i, [this](TElement_Host &h) {
            h.InFlight = true;
            if (FObserver.Sent)
                FObserver.Sent(h);
        });
    }

    // Any thread, once per address.
    void Settle(size_t i, const TPingResult &result)
    {
        FResults.Record(*FProbed[i], result);
        const TElement_Host::TSts sts = result.Answered ? TElement_Host::hsOK : TElement_Host::hsBrak;
        ForEach(i, [&](TElement_Host &h) {
            h.Sts = sts;
            h.InFlight = false;
            FSettled.fetch_add(1, std::memory_order_relaxed);
            if (FObserver.Settled)
                FObserver.Settled(h);
        });
    }

    size_t SettledCount() const { return FSettled.load(); }

private:
    template <typename F> void ForEach(size_t i, F &&f)
    {
        TElement_Host *h = FProbed[i];
        f(*h);
        auto c = std::lower_bound(FCopies.begin(), FCopies.end(), TCopy(h, nullptr));
        for (; c != FCopies.end() && c->first == h; ++c)
            f(*c->second);
    }

    const TResults &FResults;
    const TPassObserver &FObserver;
    std::vector<TElement_Host *> FProbed;
    std::vector<TCopy> FCopies;
    std::atomic<size_t> FSettled{0};
};

// Looks the names up, many at once, and hands each address to the sweep as it comes; then tells
// the sweep that no more come. Ends at once when stop is set.
void LookUpNames(const std::vector<std::pair<size_t, QByteArray>> &names, TPass &pass, TEchoSweep &sweep,
                 const TEchoStop &stop)
{
    TAsyncLookups lookups(kLookupsAtOnce);
    for (const auto &[i, name] : names)
        lookups.Start(i, name);
    pollfd fds[2] = {{lookups.Fd(), POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
    // Without an eventfd the answers are looked for now and then.
    const int wait = lookups.Fd() < 0 ? 20 : -1;
    while (lookups.Pending() > 0 && !stop.IsSet()) {
        if (poll(fds, 2, wait) < 0 && errno != EINTR)
            break;
        for (const auto &[i, answer] : lookups.Take()) {
            if (answer.Result != TLookupResult::Found) {
                pass.Settle(i, {TPingOutcome::Unresolved, false, 0, 0});
                continue;
            }
            const TSweepTarget t = TargetOf(answer);
            if (IsHostAddress(t))
                sweep.Add(i, t);
            else
                pass.Settle(i, {TPingOutcome::NotHostAddress, false, 0, 0});
        }
    }
    sweep.EndOfTargets();
}

} // namespace

namespace {

TPassSummary RunPass(const std::vector<TElement_Host *> &hosts, const TConcurrentPassOptions &options,
                     const TResults &results, const TEchoStop &stop, const TPassObserver &observer)
{
    TPass pass(hosts, results, observer);
    TSweepOptions sweepOptions;
    sweepOptions.TimeoutMs = options.TimeOutMs;
    sweepOptions.MaxInFlight = std::max<uint32_t>(1, options.InFlight);
    sweepOptions.GapMicros = uint32_t(std::lround(std::clamp(options.SendGapMs, 0.0, 1e6) * 1000));
    sweepOptions.ReceiveBuffer = options.ReceiveBuffer;
    TEchoSweep sweep(sweepOptions);

    std::vector<std::pair<size_t, QByteArray>> names;
    sweep.Reserve(pass.Count());
    for (size_t i = 0; i < pass.Count(); ++i) {
        const QString &text = pass.Host(i).Host;
        TSweepTarget t;
        if (!LiteralTarget(text, t))
            names.emplace_back(i, ToAnsi(text));
        else if (IsHostAddress(t))
            sweep.Add(i, t);
        else
            pass.Settle(i, {TPingOutcome::NotHostAddress, false, 0, 0});
    }
    std::thread lookups;
    if (names.empty())
        sweep.EndOfTargets();
    else
        lookups = std::thread([&] { LookUpNames(names, pass, sweep, stop); });

    sweep.Run(
        &stop, [&pass](size_t i) { pass.Sent(i); },
        [&pass](const TSweepResult &r) { pass.Settle(r.Index, ResultOf(r)); });
    if (lookups.joinable())
        lookups.join();

    TPassSummary summary;
    summary.Settled = pass.SettledCount();
    summary.KernelDrops = sweep.KernelDrops();
    summary.Stopped = stop.IsSet() && summary.Settled < hosts.size();
    return summary;
}

} // namespace

TConcurrentPassOptions PassOptions(const TKonfigParams &params)
{
    TConcurrentPassOptions options;
    options.TimeOutMs = params.TimeOut;
    options.InFlight = std::max<uint32_t>(1, params.InFlight);
    options.SendGapMs = params.Concurrent() ? double(params.SendGap) : 0.0;
    return options;
}

TPassSummary RunConcurrentPass(const std::vector<TElement_Host *> &hosts, const TConcurrentPassOptions &options,
                               const TResults &results, const TEchoStop &stop, const TPassObserver &observer)
{
    const TPassSummary summary = RunPass(hosts, options, results, stop, observer);
    // The pass's tables are gone: their memory goes back rather than staying with this thread.
    platform::ReleaseFreedMemory();
    return summary;
}
