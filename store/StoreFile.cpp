// The database file: opened for writing under a lock that keeps a second copy of the program out,
// set aside when damaged, and what the user hears of it.
#include "store/Schema.h"
#include "store/StoreWriter.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace store;

bool TStoreWriter::OpenFile()
{
    // A damaged file is set aside once; the new one that replaces it must then open.
    for (int attempt = 0;; ++attempt) {
        // The lock is flock(2) on a descriptor of the database itself: SQLite's own locks are
        // fcntl(2) locks, which it does not disturb, and it goes with the process however that
        // ends. The descriptor stays open while SQLite has the file, since closing any descriptor
        // of a file drops the process's fcntl locks on it.
        FLockFd = ::open(FPath.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (FLockFd < 0) {
            TurnOff(QStringLiteral("Probes are not stored: %1 cannot be opened for writing (%2).")
                        .arg(FPath, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        if (flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
            TurnOff(QStringLiteral("Probes are not stored: another copy of the program stores them in %1.").arg(FPath));
            return false;
        }
        try {
            FDb.Open(FPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
            PrepareForWriting(FDb);
            FInsertHost.Prepare(FDb, "INSERT INTO hosts(address, name) VALUES(?1, ?2)");
            FRenameHost.Prepare(FDb, "UPDATE hosts SET name = ?1 WHERE id = ?2");
            FInsertPending.Prepare(FDb, "INSERT INTO pending(first_ms, data) VALUES(?1, ?2)");
            FTakePending.Prepare(FDb, "SELECT id, first_ms, data FROM pending ORDER BY id");
            FDropPending.Prepare(FDb, "DELETE FROM pending WHERE id <= ?1");
            FInsertBlock.Prepare(FDb, "INSERT INTO blocks(host, first_ms, last_ms, probes, lost, min_us, median_us, "
                                      "max_us, sum_us, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
            FHourBlocks.Prepare(FDb, "SELECT first_ms, data FROM blocks WHERE host = ?1 AND first_ms >= ?2 "
                                     "AND first_ms < ?3");
            FInsertHourly.Prepare(FDb, "INSERT OR REPLACE INTO hourly(host, hour, probes, lost, min_us, p10_us, "
                                       "median_us, p90_us, max_us, sum_us) "
                                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
            LoadState();
            FState = TSampleStore::TState::Storing;
            return true;
        } catch (const TSqlError &e) {
            const QString why = QString::fromStdString(e.what());
            if (!e.Corrupt() || attempt > 0) {
                TurnOff(QStringLiteral("Probes are not stored: %1 cannot be used (%2).").arg(FPath, why));
                return false;
            }
            if (!MoveAside(why))
                return false;
        }
    }
}

void TStoreWriter::CloseFile()
{
    for (TStatement *s : {&FInsertHost, &FRenameHost, &FInsertPending, &FTakePending, &FDropPending, &FInsertBlock,
                          &FHourBlocks, &FInsertHourly})
        s->Finalize();
    FDb.Close();
    if (FLockFd >= 0)
        ::close(FLockFd);
    FLockFd = -1;
}

bool TStoreWriter::MoveAside(const QString &why)
{
    CloseFile();
    const QString stamp = QDateTime::fromMSecsSinceEpoch(Now()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = FPath + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = FPath + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(FPath, aside)) {
        TurnOff(QStringLiteral("Probes are not stored: %1 is damaged (%2) and cannot be renamed.").arg(FPath, why));
        return false;
    }
    // The log and the index of the old file must not meet the new one.
    for (const char *suffix : {"-wal", "-shm"})
        if (QFile::exists(FPath + QLatin1String(suffix)))
            QFile::rename(FPath + QLatin1String(suffix), aside + QLatin1String(suffix));
    Say(QStringLiteral("The probe database %1 was damaged (%2); it was renamed %3 and a new one begun.")
            .arg(FPath, why, aside));
    return true;
}

void TStoreWriter::SetAside(const QString &why)
{
    if (MoveAside(why))
        OpenFile();
}

void TStoreWriter::Say(const QString &text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    if (FOptions.Notice)
        FOptions.Notice(text);
}

void TStoreWriter::TurnOff(const QString &text)
{
    // Said before the state changes: whoever waits for the writer to have opened the file finds
    // the notice given.
    Say(text);
    FState = TSampleStore::TState::Off;
    CloseFile();
    {
        std::lock_guard<std::mutex> lk(FLock);
        FQueue.clear();
        FQueue.shrink_to_fit();
    }
}

void TStoreWriter::LoadState()
{
    FHostIds.clear();
    FHostNames.clear();
    FPendingCounts.clear();
    FPendingMost = FPendingBytes = 0;
    FPendingOldest = INT64_MAX;
    FToAggregate.clear();
    TStatement hosts(FDb, "SELECT id, address, name FROM hosts");
    while (hosts.Step()) {
        FHostIds.insert(hosts.Text(1), hosts.Int(0));
        if (const QString name = hosts.Text(2); !name.isEmpty())
            FHostNames.insert(hosts.Int(0), name);
    }
    ReadPending([this](size_t bytes) {
        for (const TPendingProbe &p : FEntries)
            NotePending(p);
        FPendingBytes += int64_t(bytes);
    });
    // Hours packed since the last hour with figures still need theirs.
    TStatement lastHour(FDb, "SELECT max(hour) FROM hourly WHERE host = ?1");
    TStatement later(FDb, "SELECT DISTINCT first_ms / 3600000 FROM blocks WHERE host = ?1 AND first_ms >= ?2");
    std::vector<std::pair<int64_t, qint64>> due;
    for (const int64_t host : std::as_const(FHostIds)) {
        lastHour.Bind(1, host);
        const qint64 after = lastHour.Step() && !lastHour.IsNull(0) ? lastHour.Int(0) + 1 : 0;
        lastHour.Reset();
        later.Bind(1, host).Bind(2, after * kHourMs);
        while (later.Step())
            due.emplace_back(host, later.Int(0));
    }
    AddToAggregate(due);
}
