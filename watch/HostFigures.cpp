#include "watch/HostFigures.h"

#include <algorithm>

void THostFigures::Add(const TPingResult &result, qint64 whenMs)
{
    if (FCount == 0 || result.Answered != FLast.Answered)
        FSinceMs = whenMs;
    FRing[size_t(FNext)] = {result.Answered, result.RoundTripMicros};
    FNext = (FNext + 1) % kWindow;
    FCount = std::min(FCount + 1, kWindow);
    FLast = result;
    FFailures = result.Answered ? 0 : FFailures + 1;
}

int THostFigures::Lost() const
{
    int lost = 0;
    for (int i = 0; i < FCount; ++i)
        lost += FRing[size_t(i)].Answered ? 0 : 1;
    return lost;
}

double THostFigures::LossShare() const { return FCount ? double(Lost()) / FCount : 0.0; }

bool THostFigures::RoundTrips(uint32_t &minimum, double &mean, uint32_t &maximum) const
{
    int answers = 0;
    uint64_t sum = 0;
    for (int i = 0; i < FCount; ++i) {
        const TProbe &p = FRing[size_t(i)];
        if (!p.Answered)
            continue;
        minimum = answers ? std::min(minimum, p.RoundTripMicros) : p.RoundTripMicros;
        maximum = answers ? std::max(maximum, p.RoundTripMicros) : p.RoundTripMicros;
        sum += p.RoundTripMicros;
        ++answers;
    }
    if (answers)
        mean = double(sum) / answers;
    return answers > 0;
}

THostFigures::TChange THostFigures::Tell(int failuresForDown)
{
    if (!Probed())
        return TChange::None;
    const TTold before = FTold;
    if (FLast.Answered)
        FTold = TTold::Up;
    else if (FFailures >= std::max(1, failuresForDown))
        FTold = TTold::Down;
    if (before == TTold::Unknown || before == FTold)
        return TChange::None;
    return FTold == TTold::Down ? TChange::WentDown : TChange::CameBack;
}
