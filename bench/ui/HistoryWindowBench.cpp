// Opening the History window on a full history (the file at its 1 MiB bound and its older file as
// full): the time the main thread spends from Load to the first painting of the rows, against
// reading and splitting the two files, the work the window leaves to a thread of its own. Below 1
// the main thread does less than that reading would; the budget is 100 ms of the main thread.
#include "BenchRatio.h"
#include "app/HistoryWindow.h"
#include "watch/HistoryLog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <ctime>

namespace {

QTemporaryDir g_dir;

QString HistoryFile() { return g_dir.filePath(QStringLiteral("norvela.log")); }

// A file just under the bound, of changes of 250 hosts with names.
void WriteFull(const QString &fileName, qint64 firstMs)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (int i = 0;; ++i) {
        const int host = i % 250;
        const QByteArray line =
            HistoryLine({firstMs + i * 1000LL, i % 2 == 0, QStringLiteral("10.0.0.%1").arg(host + 1),
                         QStringLiteral("host %1 on the second floor").arg(host),
                         {i % 2 == 0 ? TPingOutcome::Answered : TPingOutcome::NoAnswer, i % 2 == 0, 0, 420}});
        if (f.size() + line.size() > THistoryLog::kDefaultLimit)
            break;
        f.write(line);
    }
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Main-thread time only (its processor time: while the file is read it sleeps in its event loop).
void BM_OpenHistoryWindow(benchmark::State &state)
{
    qint64 rows = 0;
    for (auto _ : state) {
        THistoryWindow w;
        QEventLoop loop;
        QObject::connect(&w, &THistoryWindow::Loaded, &loop, &QEventLoop::quit);
        const double start = ThreadSeconds();
        w.Load(HistoryFile(), QString());
        if (w.Loading())
            loop.exec();
        w.grab();
        state.SetIterationTime(ThreadSeconds() - start);
        rows = w.Table->model()->rowCount();
    }
    state.counters["rows"] = double(rows);
}

// Measured the same way, on the main thread.
void BM_ReadHistory(benchmark::State &state)
{
    for (auto _ : state) {
        const double start = ThreadSeconds();
        benchmark::DoNotOptimize(ReadHistory(HistoryFile()).size());
        state.SetIterationTime(ThreadSeconds() - start);
    }
}

BENCHMARK(BM_OpenHistoryWindow)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHistory)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WriteFull(HistoryFile() + QStringLiteral(".1"), 0);
    WriteFull(HistoryFile(), 1LL << 40);
    return bench::RunAndPrintRatios(argc, argv, {{"BM_OpenHistoryWindow/manual_time", "BM_ReadHistory/manual_time"}});
}
