#pragma once
// Raw results as the database packs them, each as a few variable-length numbers: a pending row
// holds what one commit brought, of any hosts; a block holds up to kBlockProbes results of one
// host within one hour. And the figures of a set of results (a block's, an hour's).
#include "store/SampleStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace store {

constexpr qint64 kHourMs = 3600000;
constexpr int kBlockProbes = 256;

inline qint64 HourOf(qint64 ms) { return ms >= 0 ? ms / kHourMs : (ms - kHourMs + 1) / kHourMs; }

struct TRawProbe {
    qint64 WhenMs = 0;
    TStoredOutcome Outcome = TStoredOutcome::Answered;
    uint32_t Status = 0;
    uint32_t RttUs = 0;
    bool Lost() const { return Outcome != TStoredOutcome::Answered; }
};

// Probes in time order; the block's first time is that of the first.
std::string PackProbes(const TRawProbe *begin, const TRawProbe *end);
// Appends the probes of a block to out; false when the data does not decode (nothing appended).
bool UnpackProbes(const uint8_t *data, size_t size, qint64 firstMs, std::vector<TRawProbe> &out);

// A result of a pending row: its host's id with it.
struct TPendingProbe {
    int64_t Host = 0;
    TRawProbe Probe;
};
// Any order; firstMs is the earliest time among them.
std::string PackPending(const std::vector<TPendingProbe> &probes, qint64 firstMs);
// The same one probe at a time: appends it to a pending row being packed.
void AppendPending(std::string &out, const TPendingProbe &probe, qint64 firstMs);
// Appends the results of the hosts from firstHost to lastHost; false when the row does not decode.
bool UnpackPending(const uint8_t *data, size_t size, qint64 firstMs, std::vector<TPendingProbe> &out,
                   int64_t firstHost = INT64_MIN, int64_t lastHost = INT64_MAX);

// The figures of a set of results; quantiles are the lower nearest rank of the answers' round
// trips: the median is the ((n-1)/2)-th smallest, p10 the ((n-1)/10)-th, p90 the (9(n-1)/10)-th.
struct TFigures {
    uint32_t Probes = 0, Lost = 0, Answered = 0;
    uint32_t MinUs = 0, P10Us = 0, MedianUs = 0, P90Us = 0, MaxUs = 0;
    uint64_t SumUs = 0;
};
TFigures FiguresOf(const TRawProbe *begin, const TRawProbe *end);

} // namespace store
