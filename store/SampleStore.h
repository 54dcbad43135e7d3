#pragma once
// The sample store: every probe's result kept in an SQLite database, written by a thread of its
// own; raw results for days, hourly figures for longer, the file held under a size cap; and the
// figures per pixel column that a chart of one host draws.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// How a probe ended, as the database keeps it (the numbers are part of the file's format).
enum class TStoredOutcome : uint8_t {
    Answered = 0,
    NoAnswer = 1,   // nothing came back within the time-out
    Error = 2,      // an ICMP error came back; Status says which
    Unresolved = 3, // the name has no address
    NoSocket = 4,   // no ICMP socket could be opened
    NotHostAddress = 5, // multicast, broadcast or unspecified: nothing was sent
};
constexpr TStoredOutcome kLastStoredOutcome = TStoredOutcome::NotHostAddress;

struct TStoredProbe {
    QString Key;  // the host's address as the list keys it
    QString Name; // its display name now
    qint64 WhenMs = 0; // milliseconds since the epoch
    TStoredOutcome Outcome = TStoredOutcome::NoAnswer;
    uint32_t Status = 0;          // of an Error
    uint32_t RoundTripMicros = 0; // of an answer
};

struct TStoreLimits {
    static constexpr int kDefaultRawDays = 7;
    static constexpr int kDefaultHourlyDays = 400;
    static constexpr qint64 kDefaultCapBytes = 512LL << 20;
    int RawDays = kDefaultRawDays;       // raw results are kept this long
    int HourlyDays = kDefaultHourlyDays; // and the hourly figures this long
    qint64 CapBytes = kDefaultCapBytes;  // the oldest raw results go first when the file is larger
};

// Milliseconds since the epoch: the store's idea of now (tests move it).
using TStoreClock = std::function<qint64()>;
// A problem the user should hear of (a file set aside, nothing stored); called from the store's
// thread after the line went to standard error.
using TStoreNotice = std::function<void(const QString &text)>;

struct TStoreOptions {
    TStoreLimits Limits;
    size_t QueueCapacity = 1 << 18; // probes waiting for the writer; more are dropped and counted
    int CommitIntervalMs = 1000;    // one transaction at most this often
    TStoreClock Clock;              // empty: the system clock
    TStoreNotice Notice;
};

class TStoreWriter;

// Opens (or creates) the database at path in its own thread and keeps what Add hands it. A file
// that is no database of ours, or a corrupt one, is renamed aside with a time stamp and a new one
// begun; a file that cannot be written, or one that another process already stores into, leaves
// the store off: it then keeps nothing and says so once.
class TSampleStore {
public:
    explicit TSampleStore(const QString &path, TStoreOptions options = {});
    // Writes what was added and closes the database.
    ~TSampleStore();
    TSampleStore(const TSampleStore &) = delete;
    TSampleStore &operator=(const TSampleStore &) = delete;

    QString Path() const;

    // Any thread; returns at once. Dropped (and counted) when the writer is far behind.
    void Add(TStoredProbe probe);
    // Waits until everything added before is committed (or dropped).
    void Flush();
    // Waits until the raw results due for packing, the hourly figures due, the retention and the
    // cap have been seen to at the clock's now.
    void Maintain();
    // Any thread; takes effect at the writer's next round.
    void SetLimits(const TStoreLimits &limits);

    enum class TState : uint8_t { Opening, Storing, Off };
    TState State() const;
    uint64_t Dropped() const;
    // Probes committed so far: a reader's cue that there is more to read.
    uint64_t Stored() const;

private:
    std::unique_ptr<TStoreWriter> FWriter;
};

// One pixel column of a chart, or the figures of the whole range shown.
struct TChartColumn {
    qint64 FromMs = 0, ToMs = 0;     // the span the column stands for
    qint64 FirstMs = 0, LastMs = 0;  // of the probes in it
    uint32_t Probes = 0, Lost = 0, Answered = 0;
    uint32_t MinUs = 0, MedianUs = 0, MaxUs = 0; // of the answers; the median is weighted by
                                                 // probes where blocks or hours stand in for them
    double SumUs = 0;
    double MeanUs() const { return Answered ? SumUs / Answered : 0; }
    double LossShare() const { return Probes ? double(Lost) / Probes : 0; }
};

struct TChart {
    qint64 FromMs = 0, ToMs = 0;
    std::vector<TChartColumn> Columns;
    TChartColumn Total;
    // The newest probe in the range, when raw results hold it.
    bool HasLast = false;
    qint64 LastMs = 0;
    bool LastLost = false;
    uint32_t LastUs = 0;
    // The usual time between two probes of the host (0: not known): a longer pause is a gap.
    qint64 IntervalMs = 0;
};

// One line of an export: a raw probe, or an hour whose raw results are gone.
struct TStoredRow {
    qint64 FromMs = 0, ToMs = 0;
    uint32_t Probes = 0, Lost = 0, Answered = 0;
    uint32_t MinUs = 0, MedianUs = 0, MaxUs = 0;
    bool Hourly = false;
    TStoredOutcome Outcome = TStoredOutcome::Answered; // of a raw probe
    uint32_t Status = 0;                               // of an Error
};

// Reads a database that a store writes, here or in another process, each call on a connection of
// its own. Safe to call from any one thread at a time.
class TSampleReader {
public:
    explicit TSampleReader(QString path) : FPath(std::move(path)) {}

    // The range [fromMs, toMs) of host key in `columns` columns. False when the database cannot
    // be read; a host it does not know gives empty columns.
    bool ReadChart(const QString &key, qint64 fromMs, qint64 toMs, int columns, TChart &chart) const;
    // Every raw probe of the range, and the hourly figures where raw results are gone, by time.
    bool ReadRows(const QString &key, qint64 fromMs, qint64 toMs, std::vector<TStoredRow> &rows) const;
    // The host's display name as last stored; empty when unknown.
    QString HostName(const QString &key) const;

private:
    QString FPath;
};
