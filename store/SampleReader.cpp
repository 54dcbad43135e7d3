// Reading a host's results back: raw results where they are kept, hourly figures where they are
// gone, gathered into pixel columns. A block that lies within one column counts by its figures
// and is not decoded, so the cost follows the blocks and columns rather than the results.
#include "store/Blocks.h"
#include "store/SampleStore.h"
#include "store/Sqlite.h"

#include <algorithm>
#include <map>

using namespace store;

namespace {

// Results or figures that count as one: a raw result, a block, or the part of an hour in a column.
struct TPiece {
    qint64 FirstMs = 0, LastMs = 0;
    uint32_t Probes = 0, Lost = 0, Answered = 0;
    uint32_t MinUs = 0, MedianUs = 0, MaxUs = 0;
    double SumUs = 0;
};

TPiece PieceOf(const TRawProbe &p)
{
    TPiece piece{p.WhenMs, p.WhenMs, 1, p.Lost() ? 1u : 0u, p.Lost() ? 0u : 1u, p.RttUs, p.RttUs, p.RttUs, double(p.RttUs)};
    return piece;
}

// The figures columns are made of; reads the round trips of a row from column `first` on (min,
// median, max, sum), NULL where nothing answered.
void ReadFigures(const TStatement &s, int first, TPiece &piece)
{
    if (piece.Answered == 0)
        return;
    piece.MinUs = uint32_t(s.Int(first));
    piece.MedianUs = uint32_t(s.Int(first + 1));
    piece.MaxUs = uint32_t(s.Int(first + 2));
    piece.SumUs = double(s.Int(first + 3));
}

class TSpan {
public:
    TSpan(TDatabase &db, int64_t host, qint64 fromMs, qint64 toMs) : FDb(db), FHost(host), FFrom(fromMs), FTo(toMs) {}

    // Calls raw(probe) for each raw result in the span, or block(piece) for a block that whole(first,
    // last) accepts instead, and hour(piece) for an hour whose raw results are gone (its figures
    // span the whole hour). interval gets the usual time between probes.
    template <typename Whole, typename Raw, typename Block, typename Hour>
    void Visit(Whole whole, Raw raw, Block block, Hour hour, qint64 &intervalMs)
    {
        const qint64 h0 = HourOf(FFrom), h1 = HourOf(FTo - 1);
        std::vector<qint64> gaps;
        // Hours with figures, and how many raw results each still has.
        std::map<qint64, std::pair<TPiece, uint32_t>> hours;
        TStatement hourly(FDb, "SELECT hour, probes, lost, min_us, median_us, max_us, sum_us FROM hourly "
                               "WHERE host = ?1 AND hour >= ?2 AND hour <= ?3");
        hourly.Bind(1, FHost).Bind(2, h0).Bind(3, h1);
        while (hourly.Step()) {
            TPiece p;
            p.FirstMs = hourly.Int(0) * kHourMs;
            p.LastMs = p.FirstMs + kHourMs - 1;
            p.Probes = uint32_t(hourly.Int(1));
            p.Lost = uint32_t(hourly.Int(2));
            p.Answered = p.Probes - p.Lost;
            ReadFigures(hourly, 3, p);
            hours[hourly.Int(0)] = {p, 0};
            if (p.Probes > 0)
                gaps.push_back(kHourMs / p.Probes);
        }
        TStatement blocks(FDb, "SELECT first_ms, last_ms, probes, lost, min_us, median_us, max_us, sum_us, data "
                               "FROM blocks WHERE host = ?1 AND first_ms >= ?2 AND first_ms < ?3 ORDER BY first_ms");
        // The host's results not yet packed, in the span's hours, by time.
        std::vector<TRawProbe> pending = Pending(h0 * kHourMs, (h1 + 1) * kHourMs);
        for (size_t i = 1; i < pending.size(); ++i)
            gaps.push_back(pending[i].WhenMs - pending[i - 1].WhenMs);
        // The newest block is always decoded: its last result is the newest one but for pending's.
        qint64 newestBlock = INT64_MIN;
        blocks.Bind(1, FHost).Bind(2, h0 * kHourMs).Bind(3, (h1 + 1) * kHourMs);
        while (blocks.Step()) {
            newestBlock = blocks.Int(0);
            const auto it = hours.find(HourOf(newestBlock));
            if (it != hours.end())
                it->second.second += uint32_t(blocks.Int(2));
        }
        for (const TRawProbe &r : pending) {
            const auto it = hours.find(HourOf(r.WhenMs));
            if (it != hours.end())
                ++it->second.second;
        }
        // An hour the cap or the retention thinned out is drawn from its figures alone.
        const auto fromHour = [&](qint64 ms) {
            const auto it = hours.find(HourOf(ms));
            return it != hours.end() && it->second.second < it->second.first.Probes;
        };
        for (const auto &[h, entry] : hours)
            if (entry.second < entry.first.Probes)
                hour(entry.first);

        std::vector<TRawProbe> probes;
        blocks.Bind(1, FHost).Bind(2, h0 * kHourMs).Bind(3, (h1 + 1) * kHourMs);
        while (blocks.Step()) {
            const qint64 first = blocks.Int(0), last = blocks.Int(1);
            if (last < FFrom || first >= FTo || fromHour(first))
                continue;
            TPiece p{first, last, uint32_t(blocks.Int(2)), uint32_t(blocks.Int(3)), 0, 0, 0, 0, 0};
            p.Answered = p.Probes - p.Lost;
            if (p.Probes > 1)
                gaps.push_back((last - first) / (p.Probes - 1));
            if (first >= FFrom && last < FTo && first != newestBlock && whole(first, last)) {
                ReadFigures(blocks, 4, p);
                block(p);
                continue;
            }
            size_t size = 0;
            const uint8_t *data = blocks.Blob(8, size);
            probes.clear();
            if (!UnpackProbes(data, size, first, probes))
                throw TSqlError(SQLITE_CORRUPT, "a block of results does not decode");
            for (const TRawProbe &r : probes)
                if (r.WhenMs >= FFrom && r.WhenMs < FTo)
                    raw(r);
        }
        for (const TRawProbe &r : pending)
            if (r.WhenMs >= FFrom && r.WhenMs < FTo && !fromHour(r.WhenMs))
                raw(r);
        intervalMs = 0;
        if (!gaps.empty()) {
            std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
            intervalMs = gaps[gaps.size() / 2];
        }
    }

private:
    std::vector<TRawProbe> Pending(qint64 fromMs, qint64 toMs)
    {
        std::vector<TRawProbe> out;
        std::vector<TPendingProbe> all;
        TStatement rows(FDb, "SELECT first_ms, data FROM pending WHERE first_ms < ?1");
        rows.Bind(1, toMs);
        while (rows.Step()) {
            size_t size = 0;
            const uint8_t *data = rows.Blob(1, size);
            all.clear();
            if (!UnpackPending(data, size, rows.Int(0), all))
                throw TSqlError(SQLITE_CORRUPT, "pending results do not decode");
            for (const TPendingProbe &p : all)
                if (p.Host == FHost && p.Probe.WhenMs >= fromMs && p.Probe.WhenMs < toMs)
                    out.push_back(p.Probe);
        }
        std::stable_sort(out.begin(), out.end(), [](const TRawProbe &a, const TRawProbe &b) { return a.WhenMs < b.WhenMs; });
        return out;
    }

    TDatabase &FDb;
    int64_t FHost;
    qint64 FFrom, FTo;
};

// Adds a piece's counts and extremes to a column.
void AddCounts(TChartColumn &c, const TPiece &p)
{
    if (c.Probes == 0 || p.FirstMs < c.FirstMs)
        c.FirstMs = p.FirstMs;
    if (c.Probes == 0 || p.LastMs > c.LastMs)
        c.LastMs = p.LastMs;
    c.Probes += p.Probes;
    c.Lost += p.Lost;
    if (p.Answered == 0)
        return;
    c.MinUs = c.Answered == 0 ? p.MinUs : std::min(c.MinUs, p.MinUs);
    c.MaxUs = c.Answered == 0 ? p.MaxUs : std::max(c.MaxUs, p.MaxUs);
    c.Answered += p.Answered;
    c.SumUs += p.SumUs;
}

// A column as it fills: the medians of its pieces, each weighted by its answers.
struct TColumnFill {
    TChartColumn Column;
    std::vector<std::pair<uint32_t, uint32_t>> Medians;

    void Add(const TPiece &p)
    {
        AddCounts(Column, p);
        if (p.Answered > 0)
            Medians.push_back({p.MedianUs, p.Answered});
    }

    void Finish()
    {
        if (Medians.empty())
            return;
        std::sort(Medians.begin(), Medians.end());
        uint64_t total = 0;
        for (const auto &m : Medians)
            total += m.second;
        // The lower median, as of raw results.
        uint64_t seen = 0;
        for (const auto &m : Medians) {
            seen += m.second;
            if (seen >= (total + 1) / 2) {
                Column.MedianUs = m.first;
                break;
            }
        }
        Medians = {};
    }
};

bool OpenForReading(TDatabase &db, const QString &path)
{
    try {
        db.Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        sqlite3_busy_timeout(db.Handle(), 2000);
        return true;
    } catch (const TSqlError &) {
        return false;
    }
}

// The host's id; 0 when the database does not know it.
int64_t HostId(TDatabase &db, const QString &key)
{
    TStatement s(db, "SELECT id FROM hosts WHERE address = ?1");
    s.Bind(1, key);
    if (!s.Step())
        return 0;
    const int64_t id = s.Int(0);
    s.Reset();
    return id;
}

} // namespace

bool TSampleReader::ReadChart(const QString &key, qint64 fromMs, qint64 toMs, int columns, TChart &chart) const
{
    chart = TChart{};
    chart.FromMs = fromMs;
    chart.ToMs = std::max(toMs, fromMs + 1);
    columns = std::max(columns, 1);
    const qint64 span = chart.ToMs - chart.FromMs;
    std::vector<TColumnFill> fill(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        fill[size_t(i)].Column.FromMs = fromMs + span * i / columns;
        fill[size_t(i)].Column.ToMs = fromMs + span * (i + 1) / columns;
    }
    const auto columnOf = [&](qint64 ms) {
        return int(std::clamp<qint64>((ms - chart.FromMs) * columns / span, 0, columns - 1));
    };
    TDatabase db;
    if (!OpenForReading(db, FPath))
        return false;
    try {
        const int64_t host = HostId(db, key);
        if (host == 0) {
            for (auto &f : fill)
                chart.Columns.push_back(f.Column);
            return true;
        }
        TChartColumn &total = chart.Total;
        const auto add = [&](const TPiece &p) {
            fill[size_t(columnOf(p.FirstMs))].Add(p);
            AddCounts(total, p);
        };
        TSpan(db, host, chart.FromMs, chart.ToMs)
            .Visit([&](qint64 first, qint64 last) { return columnOf(first) == columnOf(last); },
                   [&](const TRawProbe &r) {
                       add(PieceOf(r));
                       if (!chart.HasLast || r.WhenMs >= chart.LastMs) {
                           chart.HasLast = true;
                           chart.LastMs = r.WhenMs;
                           chart.LastLost = r.Lost();
                           chart.LastUs = r.RttUs;
                       }
                   },
                   add,
                   [&](const TPiece &hour) {
                       // Each column the hour covers shows its figures; the total counts it once.
                       AddCounts(total, hour);
                       const qint64 first = std::max(hour.FirstMs, chart.FromMs);
                       const qint64 last = std::min(hour.LastMs, chart.ToMs - 1);
                       for (int c = columnOf(first); c <= columnOf(last); ++c) {
                           TPiece part = hour;
                           part.FirstMs = std::max(first, fill[size_t(c)].Column.FromMs);
                           part.LastMs = std::min(last, fill[size_t(c)].Column.ToMs - 1);
                           fill[size_t(c)].Add(part);
                       }
                   },
                   chart.IntervalMs);
        for (auto &f : fill) {
            f.Finish();
            chart.Columns.push_back(f.Column);
        }
        chart.Total.FromMs = chart.FromMs;
        chart.Total.ToMs = chart.ToMs;
        return true;
    } catch (const TSqlError &) {
        chart.Columns.clear();
        return false;
    }
}

bool TSampleReader::ReadRows(const QString &key, qint64 fromMs, qint64 toMs, std::vector<TStoredRow> &rows) const
{
    rows.clear();
    TDatabase db;
    if (!OpenForReading(db, FPath))
        return false;
    try {
        const int64_t host = HostId(db, key);
        if (host == 0)
            return true;
        qint64 interval = 0;
        TSpan(db, host, fromMs, std::max(toMs, fromMs + 1))
            .Visit([](qint64, qint64) { return false; },
                   [&](const TRawProbe &r) {
                       rows.push_back({r.WhenMs, r.WhenMs, 1, r.Lost() ? 1u : 0u, r.Lost() ? 0u : 1u, r.RttUs, r.RttUs,
                                       r.RttUs, false, r.Outcome, r.Status});
                   },
                   [](const TPiece &) {},
                   [&](const TPiece &h) {
                       rows.push_back({h.FirstMs, h.LastMs + 1, h.Probes, h.Lost, h.Answered, h.MinUs, h.MedianUs,
                                       h.MaxUs, true, TStoredOutcome::Answered, 0});
                   },
                   interval);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TStoredRow &a, const TStoredRow &b) { return a.FromMs < b.FromMs; });
        return true;
    } catch (const TSqlError &) {
        rows.clear();
        return false;
    }
}

QString TSampleReader::HostName(const QString &key) const
{
    TDatabase db;
    if (!OpenForReading(db, FPath))
        return {};
    try {
        TStatement s(db, "SELECT name FROM hosts WHERE address = ?1");
        s.Bind(1, key);
        if (!s.Step())
            return {};
        const QString name = s.Text(0);
        s.Reset();
        return name;
    } catch (const TSqlError &) {
        return {};
    }
}
