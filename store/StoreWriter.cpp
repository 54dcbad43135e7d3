/*
 * Moves probes from the callers' threads into the database on one writer thread. Add puts a probe
 * in a bounded queue under FLock; Run swaps the queue out, and Round, without that lock, writes
 * the batch, packs, sums up and prunes in one transaction. Counters read along with the batch tell
 * Flush and Maintain when their requests have been met. The writer caches host ids and pending
 * totals, and reads them again from the database after a failed round.
 */
#include "store/StoreWriter.h"

#include "platform/core/FreedMemory.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>

using namespace store;

namespace {

// How long one round's upkeep may take: the writer shares the machine with the passes.
constexpr qint64 kUpkeepBudgetMs = 100;
constexpr size_t kLargeBatch = 4096;

} // namespace

TSampleStore::TSampleStore(const QString &path, TStoreOptions options)
    : FWriter(std::make_unique<TStoreWriter>(path, std::move(options)))
{
}

TSampleStore::~TSampleStore() = default;
QString TSampleStore::Path() const { return FWriter->Path(); }
void TSampleStore::Add(TStoredProbe probe) { FWriter->Add(std::move(probe)); }
void TSampleStore::Flush() { FWriter->Flush(); }
void TSampleStore::Maintain() { FWriter->Maintain(); }
void TSampleStore::SetLimits(const TStoreLimits &limits) { FWriter->SetLimits(limits); }
TSampleStore::TState TSampleStore::State() const { return FWriter->State(); }
uint64_t TSampleStore::Dropped() const { return FWriter->Dropped(); }
uint64_t TSampleStore::Stored() const { return FWriter->Stored(); }

TStoreWriter::TStoreWriter(const QString &path, TStoreOptions options)
    : FPath(path), FOptions(std::move(options)), FLimits(FOptions.Limits), FRetainedLimits(FOptions.Limits)
{
    FThread = std::thread([this] { Run(); });
}

TStoreWriter::~TStoreWriter()
{
    {
        std::lock_guard<std::mutex> lk(FLock);
        // The writer reads FStop in the same locked step that takes the queue, so its last round
        // still gets what was queued before.
        FStop = true;
    }
    FWake.notify_one();
    FThread.join();
}

qint64 TStoreWriter::Now() const
{
    return FOptions.Clock ? FOptions.Clock() : QDateTime::currentMSecsSinceEpoch();
}

void TStoreWriter::Add(TStoredProbe &&probe)
{
    if (FState == TSampleStore::TState::Off)
        return;
    size_t queued;
    {
        std::lock_guard<std::mutex> lk(FLock);
        queued = FQueue.size();
        // A full queue refuses the probe rather than making the caller wait for the disk.
        if (queued >= FOptions.QueueCapacity) {
            ++FDropped;
            return;
        }
        FQueue.push_back(std::move(probe));
        ++FAccepted;
    }
    // Half full: the writer commits now rather than at its next second.
    if (queued + 1 == HalfQueue())
        FWake.notify_one();
}

void TStoreWriter::Flush()
{
    std::unique_lock<std::mutex> lk(FLock);
    // Probes accepted later do not prolong the wait: with 120 accepted and 100 handled, it ends
    // once FHandled reaches 120. Handled does not mean stored: a failed round counts too.
    const uint64_t target = FAccepted;
    FFlushAsked = true;
    FWake.notify_one();
    FDone.wait(lk, [&] { return FState != TSampleStore::TState::Opening && FHandled >= target; });
}

void TStoreWriter::Maintain()
{
    std::unique_lock<std::mutex> lk(FLock);
    // A request made during a round gets a higher number than that round took, so it waits for the
    // next; one round serves all the requests numbered up to its own.
    const uint64_t ticket = ++FMaintainAsked;
    FWake.notify_one();
    FDone.wait(lk, [&] { return FMaintainDone >= ticket; });
}

void TStoreWriter::SetLimits(const TStoreLimits &limits)
{
    std::lock_guard<std::mutex> lk(FLock);
    FLimits = limits;
}

void TStoreWriter::Run()
{
    const bool open = OpenFile();
    auto nextRound = std::chrono::steady_clock::now();
    TQueue batch;
    for (;;) {
        uint64_t handled, maintained;
        bool stop;
        {
            std::unique_lock<std::mutex> lk(FLock);
            // nextRound starts as the present, so the first round comes at once and frees whoever
            // waits for the file to be opened. Later rounds come at the deadline even with nothing
            // queued, since upkeep depends on the clock.
            FWake.wait_until(lk, nextRound, [&] {
                return FStop || FFlushAsked || FMaintainAsked > FMaintainDone
                    || FQueue.size() >= HalfQueue();
            });
            batch.swap(FQueue);
            // Read under the same lock as the swap, so it counts exactly the probes of this batch
            // and the earlier ones.
            handled = FAccepted;
            maintained = FMaintainAsked;
            stop = FStop;
            FFlushAsked = false;
            FOptions.Limits = FLimits;
        }
        nextRound = std::chrono::steady_clock::now() + std::chrono::milliseconds(FOptions.CommitIntervalMs);
        const size_t taken = batch.size();
        // With storing off the loop still empties the queue and advances the counters, or Flush
        // and Maintain would wait for ever.
        if (open && FState == TSampleStore::TState::Storing)
            Round(batch, maintained > FMaintainDone);
        batch.clear();
        // A pass over many hosts came and went: its probes' memory goes back.
        if (taken >= kLargeBatch)
            platform::ReleaseFreedMemory();
        {
            std::lock_guard<std::mutex> lk(FLock);
            FHandled = handled;
            FMaintainDone = maintained;
        }
        FDone.notify_all();
        if (stop)
            break;
    }
    CloseFile();
}

void TStoreWriter::Round(TQueue &batch, bool unlimited)
{
    QElapsedTimer clock;
    clock.start();
    const auto overBudget = [&] { return !unlimited && clock.elapsed() > kUpkeepBudgetMs; };
    const qint64 now = Now();
    const size_t count = batch.size();
    try {
        TTransaction t(FDb);
        WriteBatch(batch);
        SealDue(now);
        if (AggregateDue(now, overBudget))
            Retain(now);
        KeepUnderCap();
        t.Commit();
        FStored += count;
    } catch (const TSqlError &e) {
        // What the cache says may not have been committed: read it again.
        if (e.Corrupt()) {
            // The transaction has rolled back by now, during unwinding, so the file can be closed
            // and renamed.
            SetAside(QString::fromStdString(e.what()));
        } else {
            if (!FSaid[e.Code])
                Say(QStringLiteral("Probes could not be stored in %1: %2.").arg(FPath, QString::fromStdString(e.what())));
            FSaid[e.Code] = true;
            try {
                // Ids of hosts whose insertion was rolled back must leave the cache, or later
                // results would refer to rows that do not exist.
                LoadState();
            } catch (const TSqlError &) {
                TurnOff(QStringLiteral("Probes are no longer stored: %1 cannot be read.").arg(FPath));
            }
        }
    }
    // Read once, as Add may raise it meanwhile: 150 dropped with 100 already told reports 50.
    const uint64_t dropped = FDropped;
    if (dropped != FDroppedTold) {
        std::fprintf(stderr, "%llu probes were not stored: the writer of %s fell behind.\n",
                     static_cast<unsigned long long>(dropped - FDroppedTold), qUtf8Printable(FPath));
        FDroppedTold = dropped;
    }
}

void TStoreWriter::WriteBatch(TQueue &batch)
{
    if (batch.empty())
        return;
    // The batch's earliest time is handed to AppendPending for every entry; the row keeps it in
    // first_ms, and ReadPending gives it back to UnpackPending.
    qint64 first = INT64_MAX;
    for (const TStoredProbe &p : batch)
        first = std::min(first, p.WhenMs);
    // One row for the whole batch, packed as the probes leave it: a batch of many hosts is never
    // held twice. The commit appends the row at the end of the file.
    std::string data;
    for (; !batch.empty(); batch.pop_front()) {
        const TStoredProbe &p = batch.front();
        const bool answered = p.Outcome == TStoredOutcome::Answered;
        const TPendingProbe pending{HostId(p), TRawProbe{p.WhenMs, p.Outcome, p.Status, answered ? p.RoundTripMicros : 0}};
        AppendPending(data, pending, first);
        NotePending(pending);
    }
    FInsertPending.Bind(1, first).BindBlob(2, data.data(), data.size()).Run();
    FPendingBytes += int64_t(data.size());
}

int64_t TStoreWriter::HostId(const TStoredProbe &p)
{
    const auto known = FHostIds.constFind(p.Key);
    if (known == FHostIds.cend()) {
        FInsertHost.Bind(1, p.Key).Bind(2, p.Name).Run();
        const int64_t id = sqlite3_last_insert_rowid(FDb.Handle());
        FHostIds.insert(p.Key, id);
        if (!p.Name.isEmpty())
            FHostNames.insert(id, p.Name);
        return id;
    }
    const int64_t id = *known;
    // A host without a name has no entry here; value() then gives an empty string, which equals an
    // empty p.Name, so nothing is updated.
    if (FHostNames.value(id) != p.Name) {
        FRenameHost.Bind(1, p.Name).Bind(2, id).Run();
        if (p.Name.isEmpty())
            FHostNames.remove(id);
        else
            FHostNames.insert(id, p.Name);
    }
    return id;
}

void TStoreWriter::NotePending(const TPendingProbe &p)
{
    // The largest count of any one host, kept up as probes come so that SealDue need not scan:
    // counts of 3 and 5 becoming 4 and 5 leave it at 5.
    FPendingMost = std::max(FPendingMost, ++FPendingCounts[p.Host]);
    FPendingOldest = std::min(FPendingOldest, p.Probe.WhenMs);
}

int64_t TStoreWriter::ReadPending(const std::function<void(size_t bytes)> &each, int64_t firstHost, int64_t lastHost)
{
    int64_t last = -1;
    while (FTakePending.Step()) {
        last = FTakePending.Int(0);
        size_t size = 0;
        const uint8_t *data = FTakePending.Blob(2, size);
        // FEntries holds the entries of one row at a time, so the callback must use them before it
        // returns.
        FEntries.clear();
        if (!UnpackPending(data, size, FTakePending.Int(1), FEntries, firstHost, lastHost)) {
            FTakePending.Reset();
            throw TSqlError(SQLITE_CORRUPT, "pending results do not decode");
        }
        each(size);
    }
    // Seal deletes the pending rows up to this id, the last one read; it is -1 when there were
    // none.
    return last;
}
