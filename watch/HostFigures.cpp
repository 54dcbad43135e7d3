#include "watch/HostFigures.h"

#include <algorithm>

void THostFigures::Add(const TPingResult &result, qint64 whenMs)
{
    if (FCount == 0 || result.Answered != FLast.Answered)
        FSinceMs = whenMs;
    const uint64_t bit = uint64_t(1) << (FNext % 64);
    uint64_t &word = FAnswered[size_t(FNext) / 64];
    word = result.Answered ? word | bit : word & ~bit;
    const uint32_t micros = result.RoundTripMicros;
    if (!FWide && micros > UINT16_MAX)
        FWide.Begin(FRoundTrips);
    if (FWide)
        FWide.Set(FNext, micros);
    else
        FRoundTrips[FNext] = uint16_t(micros);
    FNext = uint8_t((FNext + 1) % kWindow);
    FCount = uint8_t(std::min(FCount + 1, kWindow));
    FLast = result;
    FFailures = result.Answered ? 0 : FFailures + 1;
}

THostFigures::TWideRoundTrips &THostFigures::TWideRoundTrips::operator=(const TWideRoundTrips &o)
{
    if (this != &o) {
        FValues.reset(o.FValues ? new uint32_t[kWindow] : nullptr);
        if (o.FValues)
            std::copy_n(o.FValues.get(), kWindow, FValues.get());
    }
    return *this;
}

void THostFigures::TWideRoundTrips::Begin(const std::array<uint16_t, kWindow> &narrow)
{
    FValues.reset(new uint32_t[kWindow]);
    std::copy(narrow.begin(), narrow.end(), FValues.get());
}

int THostFigures::Lost() const
{
    int lost = 0;
    for (int i = 0; i < FCount; ++i)
        lost += Answered(i) ? 0 : 1;
    return lost;
}

double THostFigures::LossShare() const { return FCount ? double(Lost()) / FCount : 0.0; }

bool THostFigures::RoundTrips(uint32_t &minimum, double &mean, uint32_t &maximum) const
{
    int answers = 0;
    uint64_t sum = 0;
    for (int i = 0; i < FCount; ++i) {
        if (!Answered(i))
            continue;
        const uint32_t micros = RoundTrip(i);
        minimum = answers ? std::min(minimum, micros) : micros;
        maximum = answers ? std::max(maximum, micros) : micros;
        sum += micros;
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
