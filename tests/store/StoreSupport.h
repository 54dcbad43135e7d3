#pragma once
// A store in a folder of the test's own with a clock the test moves, probes made up from a seed,
// and a look at the database with plain SQL.
#include "store/SampleStore.h"
#include "store/Sqlite.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>

namespace tests {

constexpr qint64 kHourMs = 3600000;
constexpr qint64 kDayMs = 24 * kHourMs;
// An hour's start, some while after the epoch.
constexpr qint64 kStartMs = 472222 * kHourMs;

// A host's probe at whenMs: mostly answers of 0.1 to 50 ms, a loss now and then, rarely an error.
inline TStoredProbe MadeUpProbe(const QString &key, qint64 whenMs, std::mt19937 &random)
{
    TStoredProbe p{key, QStringLiteral("name of ") + key, whenMs, TStoredOutcome::Answered, 0, 0};
    const unsigned roll = random() % 100;
    if (roll < 4) {
        p.Outcome = TStoredOutcome::NoAnswer;
    } else if (roll == 4) {
        p.Outcome = TStoredOutcome::Error;
        p.Status = 11000 + random() % 50;
    } else {
        p.RoundTripMicros = 100 + random() % 50000;
    }
    return p;
}

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path = Dir.filePath(QStringLiteral("norvela.db"));
    std::atomic<qint64> Now{kStartMs};

    TStoreOptions Options(const TStoreLimits &limits = {})
    {
        TStoreOptions o;
        o.Limits = limits;
        o.Clock = [this] { return Now.load(); };
        o.Notice = [this](const QString &text) {
            std::lock_guard<std::mutex> lk(FNoticeLock);
            FNotices << text;
        };
        return o;
    }
    std::unique_ptr<TSampleStore> Open(const TStoreLimits &limits = {})
    {
        return std::make_unique<TSampleStore>(Path, Options(limits));
    }
    QStringList Notices()
    {
        std::lock_guard<std::mutex> lk(FNoticeLock);
        return FNotices;
    }
    void ClearNotices()
    {
        std::lock_guard<std::mutex> lk(FNoticeLock);
        FNotices.clear();
    }
    // The first column of the first row of a query on the database as it is on disk.
    int64_t Sql(const char *query, const QString &path = {})
    {
        store::TDatabase db;
        db.Open(path.isEmpty() ? Path : path, SQLITE_OPEN_READONLY);
        return db.Int(query, -1);
    }

private:
    std::mutex FNoticeLock;
    QStringList FNotices;
};

} // namespace tests
