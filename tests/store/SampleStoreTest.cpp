// The store as a table: what a pass leaves in it, how raw results turn into blocks and hourly
// figures, what retention and the cap drop, and the file under a crash, damage, a second copy of
// the program and a folder it cannot write.
#include "tests/Patience.h"
#include "tests/Permissions.h"
#include "tests/store/StoreSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <sys/stat.h>

using namespace tests;

namespace {

// The figures of a set of probes, worked out here by sorting the answers.
struct Figures {
    int64_t Probes = 0, Lost = 0;
    std::optional<int64_t> Min, P10, Median, P90, Max, Sum;
    bool operator==(const Figures &) const = default;
};

// Each rank found on its own with nth_element, the extremes and the sum apart.
Figures Direct(const std::vector<TStoredProbe> &probes)
{
    std::vector<int64_t> rtts;
    for (const TStoredProbe &p : probes)
        if (p.Outcome == TStoredOutcome::Answered)
            rtts.push_back(p.RoundTripMicros);
    Figures f;
    f.Probes = int64_t(probes.size());
    f.Lost = int64_t(probes.size() - rtts.size());
    if (rtts.empty())
        return f;
    const auto rank = [&](size_t k) {
        std::nth_element(rtts.begin(), rtts.begin() + ptrdiff_t(k), rtts.end());
        return rtts[k];
    };
    const size_t n = rtts.size() - 1;
    f.P10 = rank(n / 10);
    f.Median = rank(n / 2);
    f.P90 = rank(9 * n / 10);
    f.Min = *std::min_element(rtts.begin(), rtts.end());
    f.Max = *std::max_element(rtts.begin(), rtts.end());
    f.Sum = std::accumulate(rtts.begin(), rtts.end(), int64_t(0));
    return f;
}

std::optional<int64_t> Column(const store::TStatement &s, int i)
{
    return s.IsNull(i) ? std::nullopt : std::optional<int64_t>(s.Int(i));
}

// Probes of hosts every stepMs from fromMs until toMs (excluded), with a little jitter.
std::map<QString, std::vector<TStoredProbe>> MadeUpProbes(const QStringList &hosts, qint64 fromMs, qint64 toMs,
                                                          qint64 stepMs, unsigned seed)
{
    std::mt19937 random(seed);
    std::map<QString, std::vector<TStoredProbe>> out;
    for (qint64 t = fromMs; t < toMs; t += stepMs)
        for (const QString &h : hosts)
            out[h].push_back(MadeUpProbe(h, t + qint64(random() % 5), random));
    return out;
}

// Adds the probes hour by hour with the clock at each hour's end, as a running program would.
void Feed(TSampleStore &store, std::atomic<qint64> &now, const std::map<QString, std::vector<TStoredProbe>> &probes,
          qint64 fromMs, qint64 toMs)
{
    for (qint64 hour = fromMs; hour < toMs; hour += kHourMs) {
        for (const auto &[host, list] : probes)
            for (const TStoredProbe &p : list)
                if (p.WhenMs >= hour && p.WhenMs < hour + kHourMs)
                    store.Add(p);
        now = std::min(hour + kHourMs, toMs);
        store.Maintain();
    }
}

bool SameProbe(const TStoredRow &row, const TStoredProbe &p)
{
    return !row.Hourly && row.FromMs == p.WhenMs && row.Outcome == p.Outcome
        && (p.Outcome != TStoredOutcome::Answered || row.MinUs == p.RoundTripMicros);
}

} // namespace

// One pass: one pending row, a host per address with its display name, a later name replacing
// the old one; each kind of result comes back as it went in.
TEST_F(StoreTest, PassIsOneRowAndComesBackAsItWentIn)
{
    const struct { const char *key, *name; TStoredOutcome outcome; uint32_t status, rtt; } pass[] = {
        {"127.0.0.1", "lo", TStoredOutcome::Answered, 0, 42},
        {"::1", "", TStoredOutcome::Answered, 0, 9},
        {"10.251.0.2", "silent", TStoredOutcome::NoAnswer, 0, 0},
        {"10.251.0.3", "refused", TStoredOutcome::Error, 11003, 0},
        {"host.invalid", "", TStoredOutcome::Unresolved, 0, 0},
        {"10.251.0.4", "", TStoredOutcome::NoSocket, 0, 0},
        {"224.0.0.1", "", TStoredOutcome::NotHostAddress, 0, 0},
    };
    auto store = Open();
    for (const auto &p : pass)
        store->Add({p.key, p.name, kStartMs, p.outcome, p.status, p.rtt});
    store->Flush();
    EXPECT_EQ(store->State(), TSampleStore::TState::Storing);
    EXPECT_EQ(store->Stored(), std::size(pass));
    EXPECT_EQ(Sql("SELECT count(*) FROM pending"), 1);

    for (const auto &p : pass) {
        SCOPED_TRACE(p.key);
        std::vector<TStoredRow> rows;
        ASSERT_TRUE(TSampleReader(Path).ReadRows(p.key, kStartMs, kStartMs + 1, rows));
        ASSERT_EQ(rows.size(), 1u);
        const bool answered = p.outcome == TStoredOutcome::Answered;
        EXPECT_EQ(rows[0].FromMs, kStartMs);
        EXPECT_EQ(rows[0].Outcome, p.outcome);
        EXPECT_EQ(rows[0].Lost, answered ? 0u : 1u);
        EXPECT_EQ(rows[0].MinUs, p.rtt);
        EXPECT_EQ(rows[0].Status, p.status);
        EXPECT_EQ(TSampleReader(Path).HostName(p.key), p.name);
    }

    store->Add({"127.0.0.1", "loopback", kStartMs + 1000, TStoredOutcome::Answered, 0, 40});
    store->Flush();
    EXPECT_EQ(Sql("SELECT count(*) FROM hosts"), int64_t(std::size(pass)));
    EXPECT_EQ(Sql("SELECT count(*) FROM pending"), 2);
    EXPECT_EQ(TSampleReader(Path).HostName("127.0.0.1"), "loopback");

    // A name may also go, or come to a host that had none; a store opened again knows them.
    store->Add({"127.0.0.1", "", kStartMs + 2000, TStoredOutcome::Answered, 0, 40});
    store->Add({"::1", "six", kStartMs + 2000, TStoredOutcome::Answered, 0, 9});
    store.reset();
    store = Open();
    store->Add({"::1", "", kStartMs + 3000, TStoredOutcome::Answered, 0, 9});
    store->Add({"127.0.0.1", "", kStartMs + 3000, TStoredOutcome::Answered, 0, 9});
    store->Add({"10.251.0.2", "silent", kStartMs + 3000, TStoredOutcome::NoAnswer, 0, 0});
    store->Flush();
    EXPECT_EQ(TSampleReader(Path).HostName("127.0.0.1"), "");
    EXPECT_EQ(TSampleReader(Path).HostName("::1"), "");
    EXPECT_EQ(TSampleReader(Path).HostName("10.251.0.2"), "silent");
    EXPECT_EQ(Sql("SELECT count(*) FROM hosts"), int64_t(std::size(pass)));
}

// Results are packed into blocks of one hour and at most 256 results; an hour that is over gets
// figures equal to those worked out from its probes; the packed results read back exactly. Forty
// hosts fill pending with more results than are unpacked at once, so they are packed in parts.
TEST_F(StoreTest, BlocksAndHourlyFiguresMatchTheProbes)
{
    for (const auto &[count, stepMs] : {std::pair{2, qint64(1000)}, {40, qint64(10000)}}) {
        SCOPED_TRACE(count);
        QFile::remove(Path);
        QFile::remove(Path + "-wal");
        QFile::remove(Path + "-shm");
        Now = kStartMs;
        QStringList hosts;
        for (int i = 0; i < count; ++i)
            hosts << QStringLiteral("192.0.2.%1").arg(i + 1);
        const qint64 end = kStartMs + 5 * kHourMs / 2;
        const auto probes = MadeUpProbes(hosts, kStartMs, end, stepMs, 1);
        auto store = Open();
        Feed(*store, Now, probes, kStartMs, end);

        EXPECT_EQ(Sql("SELECT max(probes) FROM blocks"), 256);
        EXPECT_EQ(Sql("SELECT count(*) FROM blocks WHERE first_ms / 3600000 != last_ms / 3600000"), 0);
        EXPECT_EQ(Sql("SELECT count(*) FROM hourly"), 2 * hosts.size());

        store::TDatabase db;
        db.Open(Path, SQLITE_OPEN_READONLY);
        store::TStatement hourly(db, "SELECT probes, lost, min_us, p10_us, median_us, p90_us, max_us, sum_us FROM "
                                     "hourly JOIN hosts ON hosts.id = hourly.host WHERE address = ?1 AND hour = ?2");
        for (const QString &host : hosts) {
            std::vector<TStoredRow> rows;
            ASSERT_TRUE(TSampleReader(Path).ReadRows(host, kStartMs, end, rows));
            const auto &sent = probes.at(host);
            ASSERT_EQ(rows.size(), sent.size()) << qPrintable(host);
            for (size_t i = 0; i < rows.size(); ++i)
                ASSERT_TRUE(SameProbe(rows[i], sent[i])) << "probe " << i << " of " << qPrintable(host);
            for (qint64 h = 0; h < 2; ++h) {
                SCOPED_TRACE(h);
                std::vector<TStoredProbe> ofHour;
                std::copy_if(sent.begin(), sent.end(), std::back_inserter(ofHour), [&](const TStoredProbe &p) {
                    return p.WhenMs / kHourMs == kStartMs / kHourMs + h;
                });
                hourly.Bind(1, host).Bind(2, kStartMs / kHourMs + h);
                ASSERT_TRUE(hourly.Step());
                const Figures stored{hourly.Int(0), hourly.Int(1), Column(hourly, 2), Column(hourly, 3),
                                     Column(hourly, 4), Column(hourly, 5), Column(hourly, 6), Column(hourly, 7)};
                hourly.Reset();
                EXPECT_EQ(stored, Direct(ofHour));
            }
        }
    }
}

// Raw results go when their hour is older than RawDays; the hourly figures stay until HourlyDays.
TEST_F(StoreTest, RetentionDropsRawResultsAndKeepsHourlyFigures)
{
    const qint64 end = kStartMs + 10 * kDayMs;
    const auto probes = MadeUpProbes({"192.0.2.7"}, kStartMs, end, 5 * 60000, 2);
    auto store = Open();
    Feed(*store, Now, probes, kStartMs, end);

    const qint64 rawFrom = (end - 7 * kDayMs) / kHourMs * kHourMs;
    EXPECT_EQ(Sql("SELECT min(first_ms) / 3600000 FROM blocks"), rawFrom / kHourMs);
    // All but the last hour, which the clock has only just left.
    EXPECT_EQ(Sql("SELECT count(*) FROM hourly"), 10 * 24 - 1);
    std::vector<TStoredRow> rows;
    ASSERT_TRUE(TSampleReader(Path).ReadRows("192.0.2.7", kStartMs, end, rows));
    const auto hourlyRows = std::count_if(rows.begin(), rows.end(), [](const TStoredRow &r) { return r.Hourly; });
    EXPECT_EQ(hourlyRows, (rawFrom - kStartMs) / kHourMs);
    const auto &sent = probes.at("192.0.2.7");
    const auto kept = std::count_if(sent.begin(), sent.end(), [&](const TStoredProbe &p) { return p.WhenMs >= rawFrom; });
    EXPECT_EQ(qsizetype(rows.size()) - hourlyRows, kept);
    // What an hour of the dropped days says is what its raw results said.
    std::vector<TStoredProbe> firstHour(sent.begin(), sent.begin() + 12);
    EXPECT_EQ(rows[0].Probes, Direct(firstHour).Probes);
    EXPECT_EQ(rows[0].MedianUs, Direct(firstHour).Median.value_or(0));

    store->SetLimits({7, 2, TStoreLimits::kDefaultCapBytes});
    store->Maintain();
    EXPECT_EQ(Sql("SELECT min(hour) FROM hourly"), (end - 2 * kDayMs) / kHourMs);
}

// Over the cap the oldest raw results go first and the newest stay; the file stays under it.
TEST_F(StoreTest, CapDropsTheOldestRawResultsFirst)
{
    const qint64 cap = 512 << 10;
    QStringList hosts;
    for (int i = 0; i < 10; ++i)
        hosts << QStringLiteral("198.51.100.%1").arg(i);
    const qint64 end = kStartMs + 6 * kHourMs;
    const auto probes = MadeUpProbes(hosts, kStartMs, end, 1000, 3);
    {
        auto store = Open({7, 400, cap});
        Feed(*store, Now, probes, kStartMs, end);
        EXPECT_LE(Sql("PRAGMA page_count") * Sql("PRAGMA page_size"), cap);
    }
    EXPECT_LE(QFileInfo(Path).size(), cap);
    EXPECT_GT(Sql("SELECT min(first_ms) FROM blocks"), kStartMs + 2 * kHourMs);
    // The last ten minutes of every host are all there.
    for (const QString &host : {hosts.front(), hosts.back()}) {
        std::vector<TStoredRow> rows;
        ASSERT_TRUE(TSampleReader(Path).ReadRows(host, end - 600000, end, rows));
        EXPECT_EQ(rows.size(), 600u) << qPrintable(host);
    }
}

// The child of the next test, which alone runs it: stores passes until it is killed, telling each
// committed pass.
TEST(StoreChild, DISABLED_StoresPassesUntilKilled)
{
    const QString path = qEnvironmentVariable("NORVELA_STORE_CHILD");
    ASSERT_FALSE(path.isEmpty()) << "run by KilledWriterLosesNoCommittedPass";
    // On the system's clock, which the store's retention goes by.
    const qint64 start = qEnvironmentVariable("NORVELA_STORE_CHILD_START").toLongLong();
    TSampleStore store(path);
    std::mt19937 random(4);
    for (int pass = 0;; ++pass) {
        for (int h = 0; h < 200; ++h)
            store.Add(MadeUpProbe(QStringLiteral("203.0.113.%1").arg(h), start + pass * 1000, random));
        store.Flush();
        std::printf("%d\n", pass);
        std::fflush(stdout);
    }
}

// A writer killed in the middle of its transactions: the file opens as it is and holds every
// pass it had committed, packed blocks among them.
TEST_F(StoreTest, KilledWriterLosesNoCommittedPass)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NORVELA_STORE_CHILD"), Path);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    env.insert(QStringLiteral("NORVELA_STORE_CHILD_START"), QString::number(start));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StoreChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(kPatienceMs));
    int committed = -1;
    while (committed < 300 && child.waitForReadyRead(kPatienceMs))
        while (child.canReadLine())
            committed = child.readLine().trimmed().toInt();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(kPatienceMs);
    ASSERT_GE(committed, 300);

    auto store = Open();
    store->Flush();
    EXPECT_EQ(store->State(), TSampleStore::TState::Storing);
    EXPECT_EQ(Notices(), QStringList());
    EXPECT_GT(Sql("SELECT count(*) FROM blocks"), 0);
    for (int h = 0; h < 200; ++h) {
        std::vector<TStoredRow> rows;
        const QString host = QStringLiteral("203.0.113.%1").arg(h);
        ASSERT_TRUE(TSampleReader(Path).ReadRows(host, start, start + (committed + 1) * 1000, rows));
        ASSERT_EQ(int(rows.size()), committed + 1) << qPrintable(host);
    }
    store::TDatabase db;
    db.Open(Path, SQLITE_OPEN_READONLY);
    store::TStatement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.Text(0), "ok");
}

// A file that is no database, another program's database, or ours damaged: renamed aside with a
// time stamp, said once, and a new database takes the probes.
TEST_F(StoreTest, DamagedFileIsSetAside)
{
    const auto foreign = [&] {
        store::TDatabase db;
        db.Open(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.Exec("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('keep me');");
    };
    const auto damaged = [&] {
        {
            auto store = Open();
            for (int h = 0; h < 50; ++h)
                store->Add({QStringLiteral("192.0.2.%1").arg(h), QStringLiteral("a name"), kStartMs, TStoredOutcome::Answered, 0, 5});
        }
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        ASSERT_GT(size, 8192);
        f.seek(4096);
        f.write(QByteArray(int(size - 4096), '\xA5'));
    };
    const struct { const char *name; std::function<void()> make; } cases[] = {
        {"not a database", [&] {
             QFile f(Path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("these are not the probes you are looking for\n");
         }},
        {"another program's database", foreign},
        {"damaged pages", damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Dir.path()).removeRecursively();
        QDir().mkpath(Dir.path());
        c.make();
        QFile original(Path);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        original.close();

        auto store = Open();
        store->Add({"192.0.2.99", "after", kStartMs, TStoredOutcome::Answered, 0, 7});
        store->Flush();
        EXPECT_EQ(store->State(), TSampleStore::TState::Storing);
        const QStringList aside = QDir(Dir.path()).entryList({"norvela.db.broken-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << qPrintable(QDir(Dir.path()).entryList().join(' '));
        QFile kept(Dir.filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        const QStringList told = Notices();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(aside[0])) << qPrintable(told[0]);
        std::vector<TStoredRow> rows;
        ASSERT_TRUE(TSampleReader(Path).ReadRows("192.0.2.99", kStartMs, kStartMs + 1, rows));
        EXPECT_EQ(rows.size(), 1u);
        store.reset();
        ClearNotices();
    }
}

// A second copy of the program on the same file stores nothing and says so once; the first goes on.
TEST_F(StoreTest, SecondCopyStoresNothing)
{
    auto first = Open();
    first->Flush();
    auto second = Open();
    for (int i = 0; i < 3; ++i) {
        second->Add({"192.0.2.1", "", kStartMs + i, TStoredOutcome::Answered, 0, 5});
        second->Flush();
    }
    EXPECT_EQ(second->State(), TSampleStore::TState::Off);
    first->Add({"192.0.2.2", "", kStartMs, TStoredOutcome::Answered, 0, 5});
    first->Flush();
    std::vector<TStoredRow> rows;
    ASSERT_TRUE(TSampleReader(Path).ReadRows("192.0.2.1", kStartMs, kStartMs + 10, rows));
    EXPECT_TRUE(rows.empty());
    ASSERT_TRUE(TSampleReader(Path).ReadRows("192.0.2.2", kStartMs, kStartMs + 10, rows));
    EXPECT_EQ(rows.size(), 1u);
    const QStringList told = Notices();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("another copy")) << qPrintable(told[0]);
}

// A folder the user cannot write: nothing stored, said once, and the probes go on being taken.
TEST_F(StoreTest, ReadOnlyFolderStoresNothingAndSaysSoOnce)
{
    const QString folder = Dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    Path = folder + QStringLiteral("/norvela.db");
    std::unique_ptr<TSampleStore> store;
    {
        // The store's thread starts as this one is: without root's override.
        WithoutPermissionOverride user;
        store = Open();
    }
    for (int i = 0; i < 1000; ++i)
        store->Add({"192.0.2.1", "", kStartMs + i, TStoredOutcome::Answered, 0, 5});
    store->Flush();
    store->Add({"192.0.2.1", "", kStartMs + 2000, TStoredOutcome::Answered, 0, 5});
    store->Flush();
    EXPECT_EQ(store->State(), TSampleStore::TState::Off);
    EXPECT_EQ(store->Dropped(), 0u);
    EXPECT_FALSE(QFile::exists(Path));
    const QStringList told = Notices();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(Path)) << qPrintable(told[0]);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}
