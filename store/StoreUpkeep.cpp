// What the writer does besides inserting: packs raw results into blocks, makes the hourly figures
// of hours that are over, drops what is older than the limits keep, and holds the file under its cap.
#include "store/StoreWriter.h"

#include "platform/core/MappedMemory.h"

using namespace store;

namespace {

// Results recorded just before the hour turned may still be on their way to the writer.
constexpr qint64 kGraceMs = 10000;
// Pending rows are packed at the latest when they hold this much (many hosts, slow passes).
constexpr int64_t kPendingBytes = 8 << 20;
// Pending is packed into blocks a range of hosts at a time, each range reading pending anew:
// pending then holds a block's worth of results of every host, which unpacked all at once would
// take 24 bytes each (15 MiB for 2,570 hosts). A range holds about a 64th of the results, and at
// least this many.
constexpr int64_t kSealRangeProbes = 4096;
constexpr int64_t kSealRanges = 64;
constexpr qint64 kDayMs = 24 * kHourMs;

// Probes decoded or taken for one block or hour; the writer's thread only.
std::vector<TRawProbe> &Scratch()
{
    thread_local std::vector<TRawProbe> probes;
    probes.clear();
    return probes;
}

void BindRoundTrips(TStatement &s, int first, std::initializer_list<uint64_t> values, bool answered)
{
    int i = first;
    for (const uint64_t v : values) {
        if (answered)
            s.Bind(i++, int64_t(v));
        else
            s.BindNull(i++);
    }
}

} // namespace

void TStoreWriter::SealDue(qint64 now)
{
    if (FPendingCounts.empty())
        return;
    if (FPendingMost >= kBlockProbes || HourOf(FPendingOldest) < HourOf(now - kGraceMs)
        || FPendingBytes >= kPendingBytes)
        Seal();
}

void TStoreWriter::Seal()
{
    // Ranges of host ids that cover every id, each with about a range's worth of results.
    std::vector<std::pair<int64_t, int64_t>> counts;
    counts.reserve(size_t(FPendingCounts.size()));
    int64_t total = 0;
    for (auto it = FPendingCounts.cbegin(); it != FPendingCounts.cend(); ++it) {
        counts.emplace_back(it.key(), it.value());
        total += it.value();
    }
    std::sort(counts.begin(), counts.end());
    const int64_t perRange = std::max(kSealRangeProbes, total / kSealRanges);
    std::vector<int64_t> starts{INT64_MIN};
    int64_t inRange = 0;
    for (const auto &[host, count] : counts) {
        if (inRange > 0 && inRange + count > perRange) {
            starts.push_back(host);
            inRange = 0;
        }
        inRange += count;
    }
    int64_t last = -1;
    std::vector<std::pair<int64_t, qint64>> due;
    for (size_t r = 0; r < starts.size(); ++r) {
        const int64_t lastHost = r + 1 < starts.size() ? starts[r + 1] - 1 : INT64_MAX;
        // The range's results lie in memory of their own, unmapped whole once they are packed:
        // in the writer's arena, the few blocks that outlive them would keep their pages.
        platform::TMappedMemory mapped;
        std::pmr::monotonic_buffer_resource pool(64 * 1024, &mapped);
        TProbesByHost byHost(&pool);
        last = ReadPending(
            [&](size_t) {
                for (const TPendingProbe &p : FEntries) {
                    std::pmr::vector<TRawProbe> &probes = byHost[p.Host];
                    if (probes.empty())
                        probes.reserve(size_t(FPendingCounts.value(p.Host, 1)));
                    probes.push_back(p.Probe);
                }
            },
            starts[r], lastHost);
        SealHosts(byHost, due);
    }
    AddToAggregate(due);
    FDropPending.Bind(1, last).Run();
    FPendingCounts.clear();
    FPendingMost = FPendingBytes = 0;
    FPendingOldest = INT64_MAX;
}

void TStoreWriter::SealHosts(TProbesByHost &byHost, std::vector<std::pair<int64_t, qint64>> &due)
{
    for (auto &[host, probes] : byHost) {
        std::stable_sort(probes.begin(), probes.end(),
                         [](const TRawProbe &a, const TRawProbe &b) { return a.WhenMs < b.WhenMs; });
        // Blocks of one hour each, of at most kBlockProbes results.
        for (size_t i = 0; i < probes.size();) {
            const qint64 hour = HourOf(probes[i].WhenMs);
            size_t j = i;
            while (j < probes.size() && j - i < size_t(kBlockProbes) && HourOf(probes[j].WhenMs) == hour)
                ++j;
            const TRawProbe *begin = probes.data() + i, *end = probes.data() + j;
            const std::string data = PackProbes(begin, end);
            const TFigures f = FiguresOf(begin, end);
            FInsertBlock.Bind(1, host).Bind(2, begin->WhenMs).Bind(3, (end - 1)->WhenMs).Bind(4, f.Probes);
            FInsertBlock.Bind(5, f.Lost).BindBlob(10, data.data(), data.size());
            BindRoundTrips(FInsertBlock, 6, {f.MinUs, f.MedianUs, f.MaxUs, f.SumUs}, f.Answered > 0);
            FInsertBlock.Run();
            due.emplace_back(host, hour);
            i = j;
        }
    }
}

bool TStoreWriter::AggregateDue(qint64 now, const std::function<bool()> &overBudget)
{
    const qint64 openHour = HourOf(now - kGraceMs);
    const qint64 pendingHour = FPendingCounts.empty() ? INT64_MAX : HourOf(FPendingOldest);
    bool finished = true;
    size_t kept = 0;
    for (size_t i = 0; i < FToAggregate.size(); ++i) {
        const auto [host, hour] = FToAggregate[i];
        // Not yet: the hour goes on, or some of its results are not packed.
        const bool due = hour < openHour && hour < pendingHour;
        if (due && finished && overBudget())
            finished = false;
        if (due && finished)
            Aggregate(host, hour);
        else
            FToAggregate[kept++] = FToAggregate[i];
    }
    FToAggregate.resize(kept);
    if (FToAggregate.empty())
        FToAggregate.shrink_to_fit();
    return finished;
}

void TStoreWriter::AddToAggregate(std::vector<std::pair<int64_t, qint64>> &due)
{
    FToAggregate.insert(FToAggregate.end(), due.begin(), due.end());
    due.clear();
    due.shrink_to_fit();
    std::sort(FToAggregate.begin(), FToAggregate.end());
    FToAggregate.erase(std::unique(FToAggregate.begin(), FToAggregate.end()), FToAggregate.end());
}

void TStoreWriter::Aggregate(int64_t host, qint64 hour)
{
    std::vector<TRawProbe> &probes = Scratch();
    FHourBlocks.Bind(1, host).Bind(2, hour * kHourMs).Bind(3, (hour + 1) * kHourMs);
    while (FHourBlocks.Step()) {
        size_t size = 0;
        const uint8_t *data = FHourBlocks.Blob(1, size);
        if (!UnpackProbes(data, size, FHourBlocks.Int(0), probes)) {
            FHourBlocks.Reset();
            throw TSqlError(SQLITE_CORRUPT, "a block of results does not decode");
        }
    }
    // Blocks the cap dropped before their hour was over leave nothing to sum up.
    if (probes.empty())
        return;
    const TFigures f = FiguresOf(probes.data(), probes.data() + probes.size());
    FInsertHourly.Bind(1, host).Bind(2, hour).Bind(3, f.Probes).Bind(4, f.Lost);
    BindRoundTrips(FInsertHourly, 5, {f.MinUs, f.P10Us, f.MedianUs, f.P90Us, f.MaxUs, f.SumUs}, f.Answered > 0);
    FInsertHourly.Run();
}

void TStoreWriter::Retain(qint64 now)
{
    const TStoreLimits &limits = FOptions.Limits;
    // Raw results of an hour go when all of it is older than the limit.
    const qint64 rawCutoff = HourOf(now - limits.RawDays * kDayMs);
    const qint64 hourlyCutoff = HourOf(now - limits.HourlyDays * kDayMs);
    if (rawCutoff == FRetainedHour && limits.RawDays == FRetainedLimits.RawDays
        && limits.HourlyDays == FRetainedLimits.HourlyDays)
        return;
    TStatement dropBlocks(FDb, "DELETE FROM blocks WHERE host = ?1 AND first_ms < ?2");
    TStatement dropHourly(FDb, "DELETE FROM hourly WHERE host = ?1 AND hour < ?2");
    for (const int64_t host : std::as_const(FHostIds)) {
        // An hour whose figures are still due keeps its raw results until it has them.
        const auto due =
            std::lower_bound(FToAggregate.begin(), FToAggregate.end(), std::pair<int64_t, qint64>{host, INT64_MIN});
        const bool waiting = due != FToAggregate.end() && due->first == host && due->second < rawCutoff;
        if (!waiting)
            dropBlocks.Bind(1, host).Bind(2, rawCutoff * kHourMs).Run();
        dropHourly.Bind(1, host).Bind(2, hourlyCutoff).Run();
    }
    FRetainedHour = rawCutoff;
    FRetainedLimits = limits;
}

void TStoreWriter::KeepUnderCap()
{
    const qint64 cap = FOptions.Limits.CapBytes;
    if (cap <= 0)
        return;
    const int64_t pageSize = FDb.Int("PRAGMA page_size");
    const auto used = [&] { return (FDb.Int("PRAGMA page_count") - FDb.Int("PRAGMA freelist_count")) * pageSize; };
    if (used() > cap) {
        // Room for a while, so that the cap is not met again at the next round.
        const qint64 target = cap / 10 * 9;
        TStatement oldestRaw(FDb, "DELETE FROM blocks WHERE id IN (SELECT id FROM blocks ORDER BY id LIMIT 64)");
        TStatement oldestHour(FDb, "DELETE FROM hourly WHERE hour = (SELECT min(hour) FROM hourly)");
        for (TStatement *oldest : {&oldestRaw, &oldestHour}) {
            while (used() > target) {
                oldest->Run();
                if (sqlite3_changes(FDb.Handle()) == 0)
                    break;
            }
        }
    }
    // Give back what a smaller cap freed.
    if (FDb.Int("PRAGMA page_count") * pageSize > cap && FDb.Int("PRAGMA freelist_count") > 0)
        FDb.Exec("PRAGMA incremental_vacuum");
}
