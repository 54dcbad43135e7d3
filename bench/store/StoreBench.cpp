// The sample store's figures, each printed as min/median/max over several rounds beside a
// reference measured in the same run:
// - one pass of 2,570 results inserted in one transaction through libsqlite3 and through Qt SQL;
// - what handing a result to the store costs the thread that records it;
// - bytes on disk per raw result once hours of probes a second are packed;
// - the chart of seven days of probes a second: reading and drawing its first frame, and a
//   redraw, against reading every raw probe of those days;
// - the window's start-up (until its first pass has ended) beside a 100 MB database, against
//   the same start-up without one.
// Nothing here sends anything but to loopback: the window's hosts are the configuration written
// here, 127.0.0.1 alone.
#include "app/LatencyChartWindow.h"
#include "app/MainForm.h"
#include "monitor/StoreSink.h"
#include "platform/core/FilePath.h"
#include "store/Blocks.h"
#include "store/Schema.h"
#include "store/Sqlite.h"
#include "storage/WspolnyXML.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#ifdef NORVELA_BENCH_QTSQL
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRegularExpression>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Host numbers run over this many values too, and per-result figures divide by it. One label in
// BenchSink spells the number out as 2,570, so change the two together.
constexpr int kPass = 2570;
constexpr qint64 kHourMs = 3600000;

// Uses the steady clock, so a change of the system time cannot bend a figure. The call through
// std::function is paid once per measurement, not once per result.
double MillisecondsOf(const std::function<void()> &work)
{
    const auto t = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Printed at the start and at the end of the run, so that figures taken on a busy machine can be
// recognised. Where the file cannot be read the strings stay empty and only the two spaces come
// back.
std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Needs at least one value, since front() and back() of an empty vector are undefined. It sorts a
// copy of its own: the callers' vectors keep the order of the rounds, which Ratios relies on.
void Print(const char *what, std::vector<double> v, const char *unit, const char *goal = "")
{
    std::sort(v.begin(), v.end());
    // The median is the element at size / 2: of 21 values the eleventh, of an even number the
    // upper of the two in the middle.
    std::printf("%-46s %9.3f %9.3f %9.3f %-6s %s\n", what, v.front(), v[v.size() / 2], v.back(), unit, goal);
}

std::vector<double> Ratios(const std::vector<double> &a, const std::vector<double> &b)
{
    // Values are paired by round, so b must be at least as long as a. Print then takes the median
    // of the ratios, which need not equal the ratio of the two medians.
    std::vector<double> r;
    for (size_t i = 0; i < a.size(); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

// A made-up pass result: answers of spread round trips, now and then a loss.
TStoredProbe ProbeOf(int host, qint64 whenMs, uint32_t lowUs, uint32_t highUs, std::mt19937 &random)
{
    // The host number is spread over the last three parts of the address, so 300 gives 10.0.1.44.
    // The round trip lies between lowUs and highUs, both included, and highUs must not be below
    // lowUs.
    TStoredProbe p{QStringLiteral("10.%1.%2.%3").arg(host >> 16).arg((host >> 8) & 255).arg(host & 255), QString(),
                   whenMs, TStoredOutcome::Answered, 0, lowUs + uint32_t(random() % (highUs - lowUs + 1))};
    // About one result in a hundred. The draw is made for each result, so a given seed yields the
    // same series every time.
    if (random() % 100 == 0)
        p.Outcome = TStoredOutcome::NoAnswer;
    return p;
}

// --- one pass inserted ------------------------------------------------------------------------

// Row by row, as a table of one row per result would take them.
const char *const kTable = "CREATE TABLE IF NOT EXISTS results(host INTEGER, t_ms INTEGER, rtt_us INTEGER, "
                           "outcome INTEGER, status INTEGER, PRIMARY KEY(host, t_ms)) WITHOUT ROWID";
// A second row with the same host and t_ms is skipped instead of failing, so each caller must pass
// a new time per pass or the later passes would insert nothing.
const char *const kInsert = "INSERT OR IGNORE INTO results(host, t_ms, rtt_us, outcome, status) VALUES(?1, ?2, ?3, ?4, ?5)";

// The statement is prepared before the clock starts. Beginning the transaction, binding, running
// and committing are timed, as they are in InsertQtSql, so the two figures cover the same work.
double InsertDirect(store::TDatabase &db, qint64 t)
{
    store::TStatement insert(db, kInsert);
    return MillisecondsOf([&] {
        store::TTransaction tx(db);
        for (int h = 1; h <= kPass; ++h) {
            insert.Bind(1, h).Bind(2, t).Bind(3, 100 + h).Bind(4, 0).BindNull(5);
            insert.Run();
        }
        tx.Commit();
    });
}

#ifdef NORVELA_BENCH_QTSQL
double InsertQtSql(QSqlDatabase &db, qint64 t)
{
    QSqlQuery insert(db);
    // The numbered placeholders become plain ones, which Qt binds by position from 0: what was ?1
    // is position 0 and ?5 is position 4.
    insert.prepare(QString::fromLatin1(kInsert).replace(QRegularExpression(QStringLiteral("\\?\\d")), QStringLiteral("?")));
    return MillisecondsOf([&] {
        db.transaction();
        for (int h = 1; h <= kPass; ++h) {
            insert.bindValue(0, h);
            insert.bindValue(1, t);
            insert.bindValue(2, 100 + h);
            insert.bindValue(3, 0);
            // An invalid QVariant is bound as NULL, which matches BindNull(5) in InsertDirect.
            insert.bindValue(4, QVariant());
            insert.exec();
        }
        db.commit();
    });
}
#endif

void BenchInsert(const QString &folder, int rounds)
{
    const QString direct = folder + QStringLiteral("/direct.db");
    // Both files get their table and settings from the same code, so the two libraries start from
    // equal databases. The handle goes out of scope at the end of each turn, before the ones below
    // are opened.
    for (const QString &path : {direct, folder + QStringLiteral("/qtsql.db")}) {
        store::TDatabase db;
        db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        store::PrepareForWriting(db);
        db.Exec(kTable);
    }
    store::TDatabase db;
    db.Open(direct, SQLITE_OPEN_READWRITE);
    store::PrepareForWriting(db);
    std::vector<double> viaDirect, viaQt;
#ifdef NORVELA_BENCH_QTSQL
    QSqlDatabase qt = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    qt.setDatabaseName(folder + QStringLiteral("/qtsql.db"));
    qt.open();
    // In SQLite synchronous belongs to the connection and is not kept in the file, so whatever
    // another connection has set does not reach this one.
    QSqlQuery(qt).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
#endif
    // The two libraries take turns within a round, so a change in the machine's load touches both
    // and their ratio stays meaningful. With 7 rounds the times run from 0 to 20,000 in steps of
    // 1,000, and no key repeats.
    for (int r = 0; r < rounds * 3; ++r) {
        viaDirect.push_back(InsertDirect(db, 1000 * r));
#ifdef NORVELA_BENCH_QTSQL
        viaQt.push_back(InsertQtSql(qt, 1000 * r));
#endif
    }
    // The store's own way: the pass packed into one row.
    std::vector<double> packed;
    // The same hosts and round trips as in the row-by-row inserts, so that only the form of
    // storage differs.
    std::vector<store::TPendingProbe> pass;
    for (int h = 1; h <= kPass; ++h)
        pass.push_back({h, store::TRawProbe{1000, TStoredOutcome::Answered, 0, uint32_t(100 + h)}});
    store::TStatement insertPacked(db, "INSERT INTO pending(first_ms, data) VALUES(?1, ?2)");
    for (int r = 0; r < rounds * 3; ++r)
        packed.push_back(MillisecondsOf([&] {
            store::TTransaction tx(db);
            // Packing is inside the timed part because it is the price of writing a single row.
            // The string outlives Run, so the bound pointer stays valid while the statement runs.
            const std::string data = store::PackPending(pass, 1000);
            insertPacked.Bind(1, 1000).BindBlob(2, data.data(), data.size()).Run();
            tx.Commit();
        }));
    std::printf("one pass of %d results in one transaction, a row each:\n", kPass);
    Print("  libsqlite3 (reference)", viaDirect, "ms");
#ifdef NORVELA_BENCH_QTSQL
    Print("  Qt SQL", viaQt, "ms");
    Print("  Qt SQL against libsqlite3", Ratios(viaQt, viaDirect), "x");
#else
    std::printf("  Qt SQL: its SQLite driver is not installed\n");
#endif
    Print("  the store: packed into one row", packed, "ms");
}

// --- the recording thread's share -------------------------------------------------------------

void BenchSink(const QString &folder, int rounds)
{
    TSampleStore store(folder + QStringLiteral("/sink.db"));
    store.Flush();
    const TResults::TSink sink = StoreSink(store);
    std::vector<TRecordedProbe> pass;
    for (int h = 0; h < kPass; ++h)
        pass.push_back({QStringLiteral("10.0.%1.%2").arg(h >> 8).arg(h & 255), QString(), QStringLiteral("name"), 0,
                        TPingResult{TPingOutcome::Answered, true, 0, 42}});
    // The reference: the copy of each result that any queue makes.
    std::vector<double> viaSink, viaCopy;
    for (int r = 0; r < rounds * 3; ++r) {
        // All results of a round share one time, set before the clock starts so that the
        // assignment is not charged to the sink.
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        for (auto &p : pass)
            p.WhenMs = t;
        // Milliseconds for the pass become microseconds for one result: 2.57 ms over 2,570 results
        // is 1 us each.
        viaSink.push_back(MillisecondsOf([&] {
            for (const auto &p : pass)
                sink(p);
        }) * 1000 / kPass);
        // Declared outside the timed part, so freeing the copies is not measured, while the
        // reserve and the copying are.
        std::vector<TRecordedProbe> copies;
        viaCopy.push_back(MillisecondsOf([&] {
            copies.reserve(pass.size());
            for (const auto &p : pass)
                copies.push_back(p);
        }) * 1000 / kPass);
        // Flush stands outside both timings, so its duration counts neither for the sink nor for
        // the copy.
        store.Flush();
    }
    std::printf("handing a result to the store, on the recording thread:\n");
    Print("  copying the result into a vector (reference)", viaCopy, "us");
    Print("  the store's sink", viaSink, "us");
    Print("  sink against the copy", Ratios(viaSink, viaCopy), "x");
    // Turns the figure per result back into one per pass: 1 us each gives 2.57 ms.
    std::vector<double> perPass;
    for (const double us : viaSink)
        perPass.push_back(us * kPass / 1000);
    Print("  the sink for a pass of 2,570 results", perPass, "ms");
}

// --- the writer's share ------------------------------------------------------------------------

// 512 passes of 2,570 hosts a second apart on the store's clock, each handed over and committed
// before the next: what a round of the writer takes, packing included (at every 256th pass).
void BenchWriter(const QString &folder)
{
    // A whole hour, so passes start on an hour's edge. The store holds a callback that refers to
    // this variable, so it must be declared before the store and outlive it; it is atomic because
    // the callback may run on another thread.
    std::atomic<qint64> now{472222 * kHourMs};
    const qint64 start = now;
    TStoreOptions options;
    options.Clock = [&] { return now.load(); };
    TSampleStore store(folder + QStringLiteral("/writer.db"), options);
    // A fixed seed, so every run writes the same values and the figures of two runs can be
    // compared.
    std::mt19937 random(9);
    std::vector<TStoredProbe> pass;
    for (int h = 0; h < kPass; ++h)
        pass.push_back(ProbeOf(h, 0, 100, 3000, random));
    // Passes 255 and 511 go to packing and the other 510 to rounds. With two values in packing,
    // its printed median is the larger one.
    std::vector<double> rounds, packing;
    for (int p = 0; p < 512; ++p) {
        now = start + p * 1000;
        for (auto &probe : pass)
            probe.WhenMs = now;
        // Adding and flushing are timed together: the figure covers handing the pass over as well
        // as Flush.
        const double ms = MillisecondsOf([&] {
            for (const auto &probe : pass)
                store.Add(probe);
            store.Flush();
        });
        (p % 256 == 255 ? packing : rounds).push_back(ms);
    }
    // Both lists together hold all 512 passes, so the average spreads the cost of the two packing
    // rounds over the passes that led to them.
    double sum = 0;
    for (const double ms : rounds)
        sum += ms;
    for (const double ms : packing)
        sum += ms;
    std::printf("the writer, a pass of %d results a second, handed over and committed:\n", kPass);
    Print("  a round", rounds, "ms");
    Print("  a round that packs 256 passes into blocks", packing, "ms");
    std::printf("  %-44s %9.3f ms\n", "on average a pass", sum / 512);
}

// --- bytes per raw result ----------------------------------------------------------------------

void BenchBytes(const QString &folder)
{
    std::printf("bytes on disk per raw result, 100 hosts probed every second for 6 hours:\n");
    const struct { const char *name; uint32_t low, high; } profiles[] = {
        {"  loopback (5-40 us)", 5, 40}, {"  LAN (0.1-3 ms)", 100, 3000}, {"  far away (20-90 ms)", 20000, 90000}};
    for (const auto &profile : profiles) {
        const QString path = folder + QStringLiteral("/bytes.db");
        // The three profiles use the same path one after another. The write-ahead log and its
        // shared-memory file must go with the database, or leftovers of the previous profile would
        // lie beside the new one.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        std::atomic<qint64> now{472222 * kHourMs};
        const qint64 start = now;
        TStoreOptions options;
        options.Clock = [&] { return now.load(); };
        int64_t results = 0;
        {
            // The inner scope destroys the store before the file is opened and measured below.
            TSampleStore store(path, options);
            std::mt19937 random(7);
            // 21,600 seconds of 100 hosts make 2,160,000 results. Each time is shifted by 0 to 7
            // ms, so the intervals are not perfectly even and packing does not get an
            // unrealistically easy series.
            for (qint64 s = 0; s < 6 * 3600; ++s) {
                for (int h = 0; h < 100; ++h)
                    store.Add(ProbeOf(h, start + s * 1000 + random() % 8, profile.low, profile.high, random));
                results += 100;
                // The store's clock moves in steps of ten minutes, to the end of the seconds just
                // added: s = 599 sets it to start + 600,000 ms. Maintain then runs, 36 times in
                // all.
                if (s % 600 == 599) {
                    now = start + (s + 1) * 1000;
                    store.Maintain();
                }
            }
            now += 60000;
            store.Maintain();
        }
        store::TDatabase db;
        db.Open(path, SQLITE_OPEN_READONLY);
        const int64_t page = db.Int("PRAGMA page_size");
        // Pages on the free list belong to the file but hold nothing. With 1,000 pages of 4,096
        // bytes and 100 of them free, 900 count, which is 3,686,400 bytes.
        const int64_t used = (db.Int("PRAGMA page_count") - db.Int("PRAGMA freelist_count")) * page;
        // Only the packed bytes themselves, without page or row overhead. They are divided by the
        // probes in blocks, not by all results, because some results may not be in a block yet.
        const int64_t packed = db.Int("SELECT sum(length(data)) FROM blocks");
        const int64_t inBlocks = db.Int("SELECT sum(probes) FROM blocks");
        std::printf("%-46s file %.2f, pages in use %.2f, packed data %.2f bytes per result (%lld of %lld in "
                    "blocks)  (goal <= 6)\n",
                    profile.name, double(QFileInfo(path).size()) / results, double(used) / results,
                    double(packed) / inBlocks, static_cast<long long>(inBlocks), static_cast<long long>(results));
    }
}

// --- the chart of seven days -------------------------------------------------------------------

void BenchChart(const QString &folder, int rounds)
{
    const QString path = folder + QStringLiteral("/chart.db");
    const QString key = QStringLiteral("192.0.2.10");
    std::atomic<qint64> now{472222 * kHourMs};
    const qint64 start = now;
    {
        // The store is destroyed at the end of this scope, so the reader and the windows below
        // find the finished file.
        TStoreOptions options;
        options.Clock = [&] { return now.load(); };
        TSampleStore store(path, options);
        std::mt19937 random(8);
        // 168 hours of 3,600 seconds, 604,800 probes. The clock advances after each hour has been
        // added, and Maintain runs then.
        for (qint64 hour = 0; hour < 7 * 24; ++hour) {
            for (qint64 s = hour * 3600; s < (hour + 1) * 3600; ++s) {
                TStoredProbe p = ProbeOf(0, start + s * 1000, 200, 3000, random);
                // Replaces the address made by ProbeOf with the key the reader and the window ask
                // for.
                p.Key = key;
                store.Add(p);
            }
            now = start + (hour + 1) * kHourMs;
            store.Maintain();
        }
    }
    std::vector<double> first, redraw, readAll;
    int columns = 0;
    for (int r = 0; r < rounds; ++r) {
        readAll.push_back(MillisecondsOf([&] {
            std::vector<TStoredRow> rows;
            TSampleReader(path).ReadRows(key, now - 7 * 24 * kHourMs, now, rows);
        }));
        // A new window in every round, so a first frame cannot profit from what an earlier window
        // has already read.
        TLatencyChartWindow window(path);
        // The probes lie around a made-up time. Without this clock the window's span would not end
        // where the data ends.
        window.Clock = [&] { return now.load(); };
        window.ShowHost(key, key, QStringLiteral("router"));
        window.SetSpan(TLatencyChartWindow::kSpans[2]);
        // grab() paints at once instead of waiting for the event loop, so the frame is complete
        // when the clock stops.
        first.push_back(MillisecondsOf([&] {
            window.show();
            window.Chart->grab();
        }));
        // Nothing changes between these calls, so they show the cost of drawing the same chart
        // again.
        for (int i = 0; i < 5; ++i)
            redraw.push_back(MillisecondsOf([&] { window.Chart->grab(); }));
        columns = window.Chart->Columns();
    }
    std::printf("chart of 7 days of probes a second (604,800 probes), %d columns:\n", columns);
    Print("  reading every raw probe of them (reference)", readAll, "ms");
    Print("  first frame: window shown, read and drawn", first, "ms", "(goal <= 100)");
    Print("  first frame against the reference", Ratios(first, readAll), "x");
    Print("  redraw", redraw, "ms", "(goal <= 16)");
}

// --- start-up beside a 100 MB database ---------------------------------------------------------

// Blocks and hourly figures of 2,570 hosts until the file holds 100 MB, and some results of each
// not yet packed.
void MakeLargeDatabase(const QString &path)
{
    store::TDatabase db;
    db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    store::PrepareForWriting(db);
    // One transaction around the whole filling: a commit for every row would make this far slower.
    store::TTransaction tx(db);
    // Real time here, unlike the other benches: StartUp gives the form no clock of its own, so the
    // data has to end at the present.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 7 * 24 * kHourMs;
    store::TStatement host(db, "INSERT INTO hosts(id, address, name) VALUES(?1, ?2, ?3)");
    store::TStatement pending(db, "INSERT INTO pending(first_ms, data) VALUES(?1, ?2)");
    store::TStatement hourly(db, "INSERT INTO hourly VALUES(?1, ?2, 3600, 3, 100, 200, 300, 400, 900, 1000000)");
    // 256 probes a second apart span 255,000 ms, and the next block of a host starts 256,000 ms
    // later, so blocks never overlap. The random blob only stands in for packed data of a
    // plausible size.
    store::TStatement block(db, "INSERT INTO blocks(host, first_ms, last_ms, probes, lost, min_us, median_us, max_us, "
                                "sum_us, data) VALUES(?1, ?2, ?2 + 255000, 256, 0, 100, 300, 900, 80000, "
                                "randomblob(900))");
    std::vector<store::TPendingProbe> pass;
    for (int h = 1; h <= kPass; ++h) {
        host.Bind(1, h).Bind(2, QStringLiteral("10.1.%1.%2").arg(h >> 8).arg(h & 255)).Bind(3, QStringLiteral("host")).Run();
        // Hours are counted from the epoch, rounded down, so each host gets 168 consecutive rows
        // and the table 431,760.
        for (int i = 0; i < 7 * 24; ++i)
            hourly.Bind(1, h).Bind(2, start / kHourMs + i).Run();
        // The time of 0 is a placeholder; the loop below sets the real one before each packing.
        pass.push_back({h, store::TRawProbe{0, TStoredOutcome::Answered, 0, 500}});
    }
    // A hundred passes not yet packed.
    for (int i = 0; i < 100; ++i) {
        const qint64 t = start + 7 * 24 * kHourMs - i * 1000;
        for (auto &p : pass)
            p.Probe.WhenMs = t;
        const std::string data = store::PackPending(pass, t);
        pending.Bind(1, t).BindBlob(2, data.data(), data.size()).Run();
    }
    // The size is checked once per block for every host, so the file can pass 100 MB by one such
    // turn, a little over 2.3 MB of blob data. The page count already includes what this open
    // transaction has added.
    for (int k = 0; db.Int("PRAGMA page_count") * db.Int("PRAGMA page_size") < (100LL << 20); ++k)
        for (int h = 1; h <= kPass; ++h)
            block.Bind(1, h).Bind(2, start + k * 256000).Run();
    tx.Commit();
}

class StartForm : public TMainForm {
public:
    ~StartForm() override
    {
        // Runs before the destructor of TMainForm, so the object is deleted while the form's
        // members still exist. Clearing the pointer keeps the base class from meeting a deleted
        // object.
        delete QBTH_Ping;
        QBTH_Ping = nullptr;
    }
};

double StartUp(const QString &folder)
{
    // Must come before the form is made: the configuration and the database that BenchStartUp
    // places in the folder are named after this executable.
    platform::SetExecutableFileName(folder + QStringLiteral("/norvela"));
    // The shared storage is exchanged for one inside the folder, and the former one is put back
    // only after the form has gone, so the form never sees the storage change under it.
    auto saved = WspolnyXML_Zamien(std::make_unique<TQBDataStorageXml_WspolnyXML>(folder + QStringLiteral("/norvela.xml")));
    double ms;
    {
        StartForm form;
        // Building the form is not timed. Waiting for QBTH_Ping stretches the figure to the end of
        // the first pass.
        ms = MillisecondsOf([&] {
            form.DoCreate();
            form.show();
            QCoreApplication::processEvents();
            form.QBTH_Ping->WaitFor();
        });
    }
    WspolnyXML_Zamien(std::move(saved));
    return ms;
}

void BenchStartUp(const QString &folder, int rounds)
{
    const QByteArray params = "<Refresh>60</Refresh><TimeOut>200</TimeOut>";
    const QByteArray hosts = "<Hosts><host address=\"127.0.0.1\" name=\"lo\"/></Hosts><HostNames/>";
    // No database at all (the reference), a first start that begins one, and 100 MB of probes.
    const QString off = folder + QStringLiteral("/off"), fresh = folder + QStringLiteral("/fresh"),
                  large = folder + QStringLiteral("/large");
    // Only the reference folder gets StoreMB 0; the other two leave the setting out and so run
    // with its default.
    for (const QString &f : {off, fresh, large}) {
        QDir().mkpath(f);
        QFile file(f + QStringLiteral("/norvela.cfg"));
        file.open(QIODevice::WriteOnly);
        file.write("<Norvela_Config><Params>" + params + (f == off ? "<StoreMB>0</StoreMB>" : "") + "</Params>" + hosts
                   + "</Norvela_Config>");
    }
    MakeLargeDatabase(large + QStringLiteral("/norvela.db"));
    const double size = QFileInfo(large + QStringLiteral("/norvela.db")).size() / 1048576.0;
    std::vector<double> without, first, with, firstGrowth, growth;
    // One untimed start in each folder, so that what is loaded or cached only once does not burden
    // the first timed round.
    for (const QString &f : {off, fresh, large})
        StartUp(f);
    for (int r = 0; r < rounds; ++r) {
        without.push_back(StartUp(off));
        // Without this the second round would open the database that the previous start left
        // behind, and not measure a first start.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(fresh + QStringLiteral("/norvela.db") + QLatin1String(suffix));
        first.push_back(StartUp(fresh));
        with.push_back(StartUp(large));
        // The growth is taken within a round, between starts that follow closely on one another,
        // so a slow drift of the machine largely cancels out.
        firstGrowth.push_back(first.back() - without.back());
        growth.push_back(with.back() - without.back());
    }
    std::printf("start-up until the first pass has ended, one loopback host:\n");
    Print("  no database (StoreMB 0; reference)", without, "ms");
    Print("  a new database", first, "ms");
    Print("    growth against the reference", firstGrowth, "ms");
    std::printf("  beside a database of %.0f MB:\n", size);
    Print("    start-up", with, "ms");
    Print("    growth against the reference", growth, "ms", "(goal <= 20)");
    platform::SetExecutableFileName({});
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform plugin. A value
    // from the environment wins, so the windows can still be shown on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A 0, a negative number or text that is no number all become 1 round, so Print never gets an
    // empty vector.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // Holds the files of all the benches and is removed with them at the end, so each bench needs
    // file names of its own.
    QTemporaryDir dir;
    std::printf("%d rounds; load %s\n", rounds, LoadAverage().c_str());
    std::printf("%-46s %9s %9s %9s\n", "", "min", "median", "max");
    BenchInsert(dir.path(), rounds);
    BenchSink(dir.path(), rounds);
    BenchChart(dir.path(), rounds);
    BenchStartUp(dir.path(), rounds);
    BenchWriter(dir.path());
    BenchBytes(dir.path());
    std::printf("load at the end %s\n", LoadAverage().c_str());
    return 0;
}
