#include "store/Blocks.h"

#include <algorithm>

namespace store {

namespace {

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

uint64_t ZigZag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t UnZigZag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

} // namespace

// Each probe: the change of the gap since the previous one, in milliseconds (zigzag: probes at a
// steady pace cost one byte), then the round trip in microseconds times two, or a failure as
// outcome * 2 + 1 (an ICMP error followed by its status).
std::string PackProbes(const std::vector<TRawProbe> &probes)
{
    std::string out;
    out.reserve(probes.size() * 3);
    qint64 prevTime = probes.empty() ? 0 : probes.front().WhenMs;
    int64_t prevGap = 0;
    for (const TRawProbe &p : probes) {
        const int64_t gap = p.WhenMs - prevTime;
        PutVarint(out, ZigZag(gap - prevGap));
        prevTime = p.WhenMs;
        prevGap = gap;
        if (!p.Lost()) {
            PutVarint(out, uint64_t(p.RttUs) << 1);
            continue;
        }
        PutVarint(out, uint64_t(p.Outcome) << 1 | 1);
        if (p.Outcome == TStoredOutcome::Error)
            PutVarint(out, p.Status);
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
    bool ok = true;
    while (ok && p < end) {
        ok = false;
        uint64_t dod = 0, value = 0;
        if (!GetVarint(p, end, dod) || !GetVarint(p, end, value))
            break;
        gap += UnZigZag(dod);
        time += gap;
        TRawProbe probe;
        probe.WhenMs = time;
        if (!(value & 1)) {
            if (value >> 1 > UINT32_MAX)
                break;
            probe.RttUs = uint32_t(value >> 1);
        } else {
            const uint64_t outcome = value >> 1;
            if (outcome < 1 || outcome > uint64_t(TStoredOutcome::NoSocket))
                break;
            probe.Outcome = TStoredOutcome(outcome);
            uint64_t status = 0;
            if (probe.Outcome == TStoredOutcome::Error && (!GetVarint(p, end, status) || status > UINT32_MAX))
                break;
            probe.Status = uint32_t(status);
        }
        out.push_back(probe);
        ok = true;
    }
    if (ok)
        return true;
    out.resize(start);
    return false;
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
    if (rtts.empty())
        return f;
    std::sort(rtts.begin(), rtts.end());
    const size_t last = rtts.size() - 1;
    f.MinUs = rtts.front();
    f.P10Us = rtts[last / 10];
    f.MedianUs = rtts[last / 2];
    f.P90Us = rtts[9 * last / 10];
    f.MaxUs = rtts.back();
    return f;
}

} // namespace store
