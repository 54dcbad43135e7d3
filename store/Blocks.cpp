/*
 * Turns probe results into compact bytes and back, and works out the figures of a range of them.
 * Blocks and pending rows store time differently but share the varint and result helpers, so a
 * change to those alters both formats. The bytes carry neither a count nor the first time:
 * decoding runs to the end of the data and needs the firstMs that packing used. A decoder that
 * fails cuts its output back to the length it had.
 */
#include "store/Blocks.h"

#include <algorithm>
#include <span>

namespace store {

namespace {

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02 in
// hex.
void PutVarint(std::string &out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

bool GetVarint(const uint8_t *&p, const uint8_t *end, uint64_t &v)
{
    v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const uint8_t b = *p++;
        v |= uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// Small changes of either sign get small numbers: 0, -1, 1, -2 become 0, 1, 2, 3. Uncoded, -1
// would take ten bytes as a varint.
uint64_t ZigZag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t UnZigZag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

// A result: the round trip in microseconds times two, or a failure as outcome * 2 + 1 (an ICMP
// error followed by its status).
void PutResult(std::string &out, const TRawProbe &p)
{
    if (!p.Lost()) {
        PutVarint(out, uint64_t(p.RttUs) << 1);
        return;
    }
    PutVarint(out, uint64_t(p.Outcome) << 1 | 1);
    if (p.Outcome == TStoredOutcome::Error)
        PutVarint(out, p.Status);
}

// An answer sets RttUs alone, so the caller must pass a fresh probe whose Outcome is still
// Answered.
bool GetResult(const uint8_t *&p, const uint8_t *end, TRawProbe &probe)
{
    uint64_t value = 0;
    if (!GetVarint(p, end, value))
        return false;
    if (!(value & 1)) {
        probe.RttUs = uint32_t(value >> 1);
        return value >> 1 <= UINT32_MAX;
    }
    const uint64_t outcome = value >> 1;
    // Outcome 0 is refused because PutResult writes an answer in the even form, never as a
    // failure.
    if (outcome < 1 || outcome > uint64_t(kLastStoredOutcome))
        return false;
    probe.Outcome = TStoredOutcome(outcome);
    uint64_t status = 0;
    if (probe.Outcome == TStoredOutcome::Error && (!GetVarint(p, end, status) || status > UINT32_MAX))
        return false;
    probe.Status = uint32_t(status);
    return true;
}

} // namespace

// Each probe: the change of the gap since the previous one, in milliseconds (zigzag: probes at a
// steady pace cost one byte), then its result.
std::string PackProbes(const TRawProbe *begin, const TRawProbe *end)
{
    std::string out;
    out.reserve(size_t(end - begin) * 3);
    qint64 prevTime = begin == end ? 0 : begin->WhenMs;
    int64_t prevGap = 0;
    for (const TRawProbe &p : std::span<const TRawProbe>(begin, end)) {
        // Probes at 0, 1000, 2000 and 3001 ms have gaps 0, 1000, 1000 and 1001, stored as the
        // changes 0, 1000, 0 and 1.
        const int64_t gap = p.WhenMs - prevTime;
        PutVarint(out, ZigZag(gap - prevGap));
        prevTime = p.WhenMs;
        prevGap = gap;
        PutResult(out, p);
    }
    return out;
}

bool UnpackProbes(const uint8_t *data, size_t size, qint64 firstMs, std::vector<TRawProbe> &out)
{
    const size_t start = out.size();
    const uint8_t *p = data;
    const uint8_t *end = data + size;
    qint64 time = firstMs;
    int64_t gap = 0;
    while (p < end) {
        uint64_t dod = 0;
        TRawProbe probe;
        if (!GetVarint(p, end, dod) || !GetResult(p, end, probe)) {
            out.resize(start);
            return false;
        }
        gap += UnZigZag(dod);
        time += gap;
        probe.WhenMs = time;
        out.push_back(probe);
    }
    return true;
}

// Each probe: its host's id, its time after the row's first time in milliseconds, its result.
std::string PackPending(const std::vector<TPendingProbe> &probes, qint64 firstMs)
{
    std::string out;
    out.reserve(probes.size() * 6);
    for (const TPendingProbe &p : probes)
        AppendPending(out, p, firstMs);
    return out;
}

void AppendPending(std::string &out, const TPendingProbe &probe, qint64 firstMs)
{
    PutVarint(out, uint64_t(probe.Host));
    // A firstMs later than the probe would wrap to a huge offset, for which UnpackPending refuses
    // the whole row.
    PutVarint(out, uint64_t(probe.Probe.WhenMs - firstMs));
    PutResult(out, probe.Probe);
}

bool UnpackPending(const uint8_t *data, size_t size, qint64 firstMs, std::vector<TPendingProbe> &out,
                   int64_t firstHost, int64_t lastHost)
{
    const size_t start = out.size();
    const uint8_t *p = data;
    const uint8_t *end = data + size;
    while (p < end) {
        uint64_t host = 0, offset = 0;
        TPendingProbe probe;
        if (!GetVarint(p, end, host) || !GetVarint(p, end, offset) || host > INT64_MAX || offset > INT64_MAX / 2
            || !GetResult(p, end, probe.Probe)) {
            out.resize(start);
            return false;
        }
        probe.Host = int64_t(host);
        probe.Probe.WhenMs = firstMs + int64_t(offset);
        // Entries carry no length, so those of other hosts are decoded too, just to find the next
        // one.
        if (probe.Host >= firstHost && probe.Host <= lastHost)
            out.push_back(probe);
    }
    return true;
}

TFigures FiguresOf(const TRawProbe *begin, const TRawProbe *end)
{
    TFigures f;
    std::vector<uint32_t> rtts;
    rtts.reserve(size_t(end - begin));
    for (const TRawProbe *p = begin; p != end; ++p) {
        ++f.Probes;
        if (p->Lost()) {
            ++f.Lost;
            continue;
        }
        rtts.push_back(p->RttUs);
        f.SumUs += p->RttUs;
    }
    f.Answered = uint32_t(rtts.size());
    // With no answers the round-trip figures stay 0, which is not a measured time; Answered tells
    // the two apart.
    if (rtts.empty())
        return f;
    std::sort(rtts.begin(), rtts.end());
    // Ten answers give last = 9, so p10 is the smallest (index 0), the median the fifth (index 4)
    // and p90 the ninth (index 8).
    const size_t last = rtts.size() - 1;
    f.MinUs = rtts.front();
    f.P10Us = rtts[last / 10];
    f.MedianUs = rtts[last / 2];
    f.P90Us = rtts[9 * last / 10];
    f.MaxUs = rtts.back();
    return f;
}

} // namespace store
