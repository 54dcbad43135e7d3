#pragma once
// What is known of one host beyond its status: the last result, since when it answers or not,
// whether a change is due to be told, and the round-trip times and losses of its last 100 probes.
#include "probe/Ping.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>

// The told state of a host and what decides it.
class THostVerdict {
public:
    // One probe's result, taken at whenMs (milliseconds since the epoch).
    void Add(const TPingResult &result, qint64 whenMs);

    bool Probed() const { return FProbed; }
    const TPingResult &Last() const { return FLast; }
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
    TPingResult FLast;
    qint64 FSinceMs = 0;
    int FFailures = 0;
    TTold FTold = TTold::Unknown;
    bool FProbed = false;
};

// The losses and round trips of the last 100 probes, which only the window shows.
class TProbeWindow {
public:
    static constexpr int kWindow = 100;
    static_assert(kWindow <= UINT8_MAX);

    void Add(const TPingResult &result);

    int Probes() const { return FCount; } // in the window
    int Lost() const;
    double LossShare() const; // 0 to 1 over the window; 0 before the first probe
    // Round-trip times of the answers in the window, in microseconds; false without an answer.
    bool RoundTrips(uint32_t &minimum, double &mean, uint32_t &maximum) const;

private:
    bool Answered(int i) const { return FAnswered[size_t(i) / 8] >> (i % 8) & 1; }
    uint32_t RoundTrip(int i) const { return FWide ? FWide[size_t(i)] : FRoundTrips[size_t(i)]; }

    // The window in four bytes a round trip, copied with the figures.
    class TWideRoundTrips {
    public:
        TWideRoundTrips() = default;
        TWideRoundTrips(const TWideRoundTrips &o) { *this = o; }
        TWideRoundTrips(TWideRoundTrips &&) = default;
        TWideRoundTrips &operator=(const TWideRoundTrips &o);
        TWideRoundTrips &operator=(TWideRoundTrips &&) = default;
        explicit operator bool() const { return bool(FValues); }
        uint32_t operator[](size_t i) const { return FValues[i]; }
        void Set(size_t i, uint32_t value) { FValues[i] = value; }
        void Begin(const std::array<uint16_t, kWindow> &narrow);

    private:
        std::unique_ptr<uint32_t[]> FValues;
    };

    // Small, so that recording a probe of one of thousands of hosts touches little memory: round
    // trips take two bytes each while they fit in them, as nearly all do; the first one of
    // 65.536 ms or more moves the window to four bytes each for good.
    TWideRoundTrips FWide;
    uint8_t FCount = 0; // up to kWindow
    uint8_t FNext = 0;
    std::array<uint16_t, kWindow> FRoundTrips{};
    std::array<uint8_t, (kWindow + 7) / 8> FAnswered{}; // a bit per probe
};

// Both, as the tooltip reads them.
class THostFigures : public THostVerdict, public TProbeWindow {
public:
    THostFigures() = default;
    THostFigures(const THostVerdict &verdict, const TProbeWindow &window) : THostVerdict(verdict), TProbeWindow(window) {}

    void Add(const TPingResult &result, qint64 whenMs)
    {
        THostVerdict::Add(result, whenMs);
        TProbeWindow::Add(result);
    }
};
