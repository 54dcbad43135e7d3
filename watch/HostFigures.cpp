/*
 * Turns a host's probe results into an up or down verdict and into loss and round-trip figures.
 * THostVerdict counts the current run of failures, which Tell weighs against a threshold;
 * TProbeWindow is a ring where one index finds both a probe's answer bit and its time. Neither
 * class locks, so an object shared between threads needs a lock around it, as in TWatch.
 */
#include "watch/HostFigures.h"

#include <algorithm>

void THostVerdict::Add(const TPingResult &result, qint64 whenMs)
{
    // Compares with the previous result, so this must come before FLast is overwritten.
    if (!FProbed || result.Answered != FLast.Answered)
        FSinceMs = whenMs;
    FProbed = true;
    FLast = result;
    FFailures = result.Answered ? 0 : FFailures + 1;
}

THostVerdict::TChange THostVerdict::Tell(int failuresForDown)
{
    if (!Probed())
        return TChange::None;
    const TTold before = FTold;
    // With a threshold of 2 and Up told, the first failure leaves Up, the second gives WentDown,
    // and a third gives None.
    if (FLast.Answered)
        FTold = TTold::Up;
    else if (FFailures >= std::max(1, failuresForDown))
        FTold = TTold::Down;
    if (before == TTold::Unknown || before == FTold)
        return TChange::None;
    return FTold == TTold::Down ? TChange::WentDown : TChange::CameBack;
}

void TProbeWindow::Add(const TPingResult &result)
{
    const uint8_t bit = uint8_t(1u << (FNext % 8));
    uint8_t &byte = FAnswered[size_t(FNext) / 8];
    // The bit is cleared as well as set, because a reused slot still holds the result of 100
    // probes ago.
    byte = result.Answered ? byte | bit : byte & ~bit;
    const uint32_t micros = result.RoundTripMicros;
    // Begin copies the narrow times before the new one is stored, since RoundTrip reads only FWide
    // from then on.
    if (!FWide && micros > UINT16_MAX)
        FWide.Begin(FRoundTrips);
    if (FWide)
        FWide.Set(FNext, micros);
    else
        FRoundTrips[FNext] = uint16_t(micros);
    // Until the ring is full FNext equals FCount, so slots 0 to FCount - 1 are always the filled
    // ones.
    FNext = uint8_t((FNext + 1) % kWindow);
    FCount = uint8_t(std::min(FCount + 1, kWindow));
}

TProbeWindow::TWideRoundTrips &TProbeWindow::TWideRoundTrips::operator=(const TWideRoundTrips &o)
{
    if (this != &o) {
        FValues.reset(o.FValues ? new uint32_t[kWindow] : nullptr);
        if (o.FValues)
            std::copy_n(o.FValues.get(), kWindow, FValues.get());
    }
    return *this;
}

void TProbeWindow::TWideRoundTrips::Begin(const std::array<uint16_t, kWindow> &narrow)
{
    FValues.reset(new uint32_t[kWindow]);
    std::copy(narrow.begin(), narrow.end(), FValues.get());
}

int TProbeWindow::Lost() const
{
    int lost = 0;
    for (int i = 0; i < FCount; ++i)
        lost += Answered(i) ? 0 : 1;
    return lost;
}

double TProbeWindow::LossShare() const { return FCount ? double(Lost()) / FCount : 0.0; }

bool TProbeWindow::RoundTrips(uint32_t &minimum, double &mean, uint32_t &maximum) const
{
    int answers = 0;
    uint64_t sum = 0;
    for (int i = 0; i < FCount; ++i) {
        if (!Answered(i))
            continue;
        const uint32_t micros = RoundTrip(i);
        // The first answer sets both bounds, so the caller's starting values do not matter.
        minimum = answers ? std::min(minimum, micros) : micros;
        maximum = answers ? std::max(maximum, micros) : micros;
        sum += micros;
        ++answers;
    }
    if (answers)
        mean = double(sum) / answers;
    return answers > 0;
}
