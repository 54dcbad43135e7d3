#pragma once
// What is known of one host beyond its status: the last result, the round-trip times and losses
// of its last 100 probes, since when it answers or not, and whether a change is due to be told.
#include "probe/Ping.h"

#include <QtGlobal>

#include <array>
#include <cstdint>

class THostFigures {
public:
    static constexpr int kWindow = 100;

    // One probe's result, taken at whenMs (milliseconds since the epoch).
    void Add(const TPingResult &result, qint64 whenMs);

    bool Probed() const { return FCount > 0; }
    const TPingResult &Last() const { return FLast; }
    int Probes() const { return FCount; } // in the window
    int Lost() const;
    double LossShare() const; // 0 to 1 over the window; 0 before the first probe
    // Round-trip times of the answers in the window, in microseconds; false without an answer.
    bool RoundTrips(uint32_t &minimum, double &mean, uint32_t &maximum) const;
    // When the current run of answers (or of failures) began: the last change, or the first probe.
    qint64 SinceMs() const { return FSinceMs; }
    int ConsecutiveFailures() const { return FFailures; }

    // The state told to the user: unknown until the first verdict, then down after `failuresForDown`
    // failures in a row and up again after one answer. The first verdict is not a change.
    enum class TTold : uint8_t { Unknown, Up, Down };
    enum class TChange : uint8_t { None, WentDown, CameBack };
    // Call after Add; moves the told state on and says whether that is a change to tell.
    TChange Tell(int failuresForDown);
    TTold Told() const { return FTold; }
    // Back to unknown: the next verdict is a start, not a change.
    void ForgetTold() { FTold = TTold::Unknown; }

private:
    bool Answered(int i) const { return FAnswered[size_t(i) / 64] >> (i % 64) & 1; }

    // Small and with what every probe changes up front, so that recording a probe of one of
    // thousands of hosts touches little memory: the window as round trips and a bit per answer.
    TPingResult FLast;
    qint64 FSinceMs = 0;
    int FCount = 0;
    int FNext = 0;
    int FFailures = 0;
    TTold FTold = TTold::Unknown;
    std::array<uint64_t, (kWindow + 63) / 64> FAnswered{};
    std::array<uint32_t, kWindow> FRoundTrips{};
};
