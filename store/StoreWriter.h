#pragma once
// The store's thread and what it keeps: the queue the sinks fill, the open database with its
// statements, and what it knows between rounds (each host's id, what pending holds, the hours
// whose figures are due).
#include "store/Blocks.h"
#include "store/SampleStore.h"
#include "store/Sqlite.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory_resource>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class TStoreWriter {
public:
    TStoreWriter(const QString &path, TStoreOptions options);
    ~TStoreWriter();

    const QString &Path() const { return FPath; }
    void Add(TStoredProbe &&probe);
    void Flush();
    void Maintain();
    void SetLimits(const TStoreLimits &limits);
    TSampleStore::TState State() const { return FState; }
    uint64_t Dropped() const { return FDropped; }
    uint64_t Stored() const { return FStored; }

private:
    // In blocks rather than one array: a pass over many hosts fills it without copying it to
    // ever larger arrays, and what the writer has taken is freed as it goes.
    using TQueue = std::deque<TStoredProbe>;

    qint64 Now() const;
    size_t HalfQueue() const { return std::max<size_t>(1, FOptions.QueueCapacity / 2); }
    void Run();
    // One round: the batch and the upkeep that fits the budget, in one transaction. Errors are
    // handled here: a damaged file is set aside, anything else said once.
    void Round(TQueue &batch, bool unlimited);
    // Empties the batch.
    void WriteBatch(TQueue &batch);
    // The probe's host's id; a new host or a new name is written first.
    int64_t HostId(const TStoredProbe &probe);

    // StoreFile.cpp: the file, its lock, setting it aside, telling the user.
    bool OpenFile();
    void CloseFile();
    // Renames the damaged file (with its log) aside and says so; false when it could not.
    bool MoveAside(const QString &why);
    // MoveAside, then a new file.
    void SetAside(const QString &why);
    void Say(const QString &text);
    void TurnOff(const QString &text);
    void LoadState();

    // Counts a probe of a new pending row (its bytes are counted apart).
    void NotePending(const store::TPendingProbe &probe);
    // Hands each pending row's results (in FEntries; those of the hosts from firstHost to
    // lastHost) and size to each, in order; the last row's id, -1 when there is none.
    int64_t ReadPending(const std::function<void(size_t bytes)> &each, int64_t firstHost = INT64_MIN,
                        int64_t lastHost = INT64_MAX);

    // StoreUpkeep.cpp: packing, hourly figures, retention and the cap.
    // Packs all of pending into blocks when a host has a block's worth, an hour is over, or
    // pending has grown large.
    void SealDue(qint64 now);
    void Seal();
    using TProbesByHost = std::pmr::unordered_map<int64_t, std::pmr::vector<store::TRawProbe>>;
    // Writes the blocks of these hosts' results, and notes the hours whose figures are due.
    void SealHosts(TProbesByHost &byHost, std::vector<std::pair<int64_t, qint64>> &due);
    // Merges these hours (and empties due) into FToAggregate.
    void AddToAggregate(std::vector<std::pair<int64_t, qint64>> &due);
    // The hours that are over, until the deadline; false when it stopped short.
    bool AggregateDue(qint64 now, const std::function<bool()> &overBudget);
    void Aggregate(int64_t host, qint64 hour);
    void Retain(qint64 now);
    void KeepUnderCap();

    const QString FPath;
    TStoreOptions FOptions;

    // Shared with the adding threads.
    std::mutex FLock;
    std::condition_variable FWake, FDone;
    TQueue FQueue;
    TStoreLimits FLimits;
    uint64_t FAccepted = 0, FHandled = 0;
    uint64_t FMaintainAsked = 0, FMaintainDone = 0;
    bool FFlushAsked = false, FStop = false;
    std::atomic<TSampleStore::TState> FState{TSampleStore::TState::Opening};
    std::atomic<uint64_t> FDropped{0}, FStored{0};

    // The writer thread's own.
    store::TDatabase FDb;
    int FLockFd = -1;
    store::TStatement FInsertHost, FRenameHost, FInsertPending, FTakePending, FDropPending, FInsertBlock, FHourBlocks,
        FInsertHourly;
    // Each host's id, and the display names that are not empty (most hosts of ranges have none).
    QHash<QString, int64_t> FHostIds;
    QHash<int64_t, QString> FHostNames;
    // What pending holds: results per host, the most of one host, the oldest time, the bytes.
    QHash<int64_t, int64_t> FPendingCounts; // nodes in blocks, not one allocation each
    int64_t FPendingMost = 0;
    qint64 FPendingOldest = INT64_MAX;
    int64_t FPendingBytes = 0;
    std::vector<store::TPendingProbe> FEntries;
    // (host, hour) with blocks and figures due, sorted, each once: one array rather than a node
    // for each of thousands of hosts left among what packing frees.
    std::vector<std::pair<int64_t, qint64>> FToAggregate;
    qint64 FRetainedHour = INT64_MIN;                    // the hour retention last ran for
    TStoreLimits FRetainedLimits;
    std::map<int, bool> FSaid; // error codes already told
    uint64_t FDroppedTold = 0;

    std::thread FThread;
};
