// The program's own passes over a sweep benchmark's host list, each run as a process of its own by
// bench_probe_sweep:
//
//   core LIST    the core's concurrent pass over a host list built from IPRange entries, recording
//                through TResults into a TWatch with a history file and into a sample store, as
//                the window does: a first pass, which begins every host's figures, then a second
//                as every later one. The pass time runs from the first send to the last result
//                (the pass's observer).
//   window LIST  the real main window on the offscreen platform, the same list loaded through its
//                configuration file; after the pass it starts when shown, one pass on command,
//                timed from the command to the last result recorded, then one more during which
//                a 1 ms timer in the main thread records the longest stretch between two turns of
//                its event loop, in wall time and in the main thread's CPU time (also during the
//                pass it starts when shown).
//
// Both use time-out 1000 ms, no gap between sends and every request out at once, wait after each
// pass until the store has written it (as the refresh interval lets it), and print what
// bench_probe_sweep reads: "pass", "answered", "passcpu" (CPU time of every thread during the
// pass), "storecpu" (the store's writing after it), for the core "first", for the window "busy"
// and "start". Only loopback addresses of the list are taken.
#include "BenchWindow.h"
#include "ProbeBench.h"

#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "monitor/ConcurrentPass.h"
#include "monitor/StoreSink.h"
#include "platform/core/EchoStop.h"
#include "platform/core/FilePath.h"
#include "storage/WspolnyXML.h"
#include "watch/HistoryLog.h"
#include "watch/Watch.h"

#include <QApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>

using namespace probebench;

namespace {

constexpr quint32 kTimeOutMs = 1000;

// The list as IPRange entries of at most 256 addresses each, one per run of consecutive addresses.
QStringList LoopbackRanges(const std::vector<uint32_t> &addresses)
{
    QStringList ranges;
    for (size_t i = 0; i < addresses.size();) {
        const quint32 first = ntohl(addresses[i]);
        size_t n = 1;
        while (n < 256 && i + n < addresses.size() && ntohl(addresses[i + n]) == first + n)
            ++n;
        ranges << FormatIPv4(first) + u'-' + FormatIPv4(quint32(first + n - 1));
        i += n;
    }
    return ranges;
}

void SayOnStderr(const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

// Waits until the store has written what the pass handed it; the CPU time that took, in seconds.
// Between two passes of a face there is time for it: the refresh interval.
double FlushStore(TSampleStore *store)
{
    const double cpu = ProcessCpu();
    if (store)
        store->Flush();
    return ProcessCpu() - cpu;
}

int CorePass(const char *list)
{
    QTemporaryDir dir;
    TKonfig konfig;
    for (const QString &range : LoopbackRanges(ReadLoopbackList(list)))
        konfig.Hosts().push_back(std::make_unique<TKonfigHost_IPRange>(range));
    TListaElementow elements;
    elements.UtworzZKonfig(konfig);
    std::vector<TElement_Host *> hosts;
    for (const auto &e : elements)
        if (auto *h = dynamic_cast<TElement_Host *>(e.get()))
            hosts.push_back(h);

    TWatch watch;
    watch.SetHistory(std::make_shared<THistoryLog>(dir.filePath(QStringLiteral("norvela.log"))));
    // The figures are told the list at its load, as the window tells them.
    QSet<QString> keys;
    for (const TElement_Host *h : hosts)
        keys.insert(h->Key);
    watch.Retain(keys);
    TResults results(watch);
    const std::unique_ptr<TSampleStore> store =
        OpenSampleStore(dir.filePath(QStringLiteral("norvela.xml")), konfig.Params(), SayOnStderr);
    if (store)
        results.AddSink(StoreSink(*store));
    TConcurrentPassOptions options;
    options.TimeOutMs = kTimeOutMs;
    options.InFlight = uint32_t(hosts.size());
    options.SendGapMs = 0;
    struct Timed {
        int64_t first = 0, last = 0;
        size_t answered = 0;
        double cpu = 0, storeCpu = 0;
        uint64_t drops = 0;
    };
    const auto timedPass = [&] {
        Timed t;
        const TPassObserver observer{[&](const TElement_Host &) {
                                         if (!t.first)
                                             t.first = NowNs();
                                     },
                                     [&](const TElement_Host &h) {
                                         t.answered += h.Sts == TElement_Host::hsOK;
                                         t.last = NowNs();
                                     }};
        platform::TEchoStop stop;
        const double cpu = ProcessCpu();
        t.drops = RunConcurrentPass(hosts, options, results, stop, observer).KernelDrops;
        t.cpu = ProcessCpu() - cpu;
        t.storeCpu = FlushStore(store.get());
        return t;
    };
    // The first pass after a load, which begins every host's figures, then one as every later pass.
    const Timed first = timedPass();
    const Timed steady = timedPass();
    PrintPass(steady.first, steady.last, steady.answered, hosts.size());
    std::printf("passcpu %.6f\nstorecpu %.6f\nfirst %.6f %.6f %.6f\ndrops %llu\n", steady.cpu, steady.storeCpu,
                double(first.last - first.first) * 1e-9, first.cpu, first.storeCpu,
                static_cast<unsigned long long>(first.drops + steady.drops));
    return 0;
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// The longest stretch of the calling thread's event loop between two ticks of a 1 ms timer: in
// wall time (which also counts while the thread waits for a CPU on a busy machine) and in the
// thread's own CPU time (what it was busy with).
class LoopWatch {
public:
    LoopWatch()
    {
        FTick.setTimerType(Qt::PreciseTimer);
        FTick.setInterval(1);
        QObject::connect(&FTick, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        FLongestWallMs = FLongestCpuMs = 0;
        FLastNs = NowNs();
        FLastCpuMs = ThreadCpuMs();
        FTick.start();
    }
    void Stop()
    {
        Tick();
        FTick.stop();
    }
    double LongestWallMs() const { return FLongestWallMs; }
    double LongestCpuMs() const { return FLongestCpuMs; }

private:
    void Tick()
    {
        const int64_t now = NowNs();
        const double cpu = ThreadCpuMs();
        FLongestWallMs = std::max(FLongestWallMs, double(now - FLastNs) * 1e-6);
        FLongestCpuMs = std::max(FLongestCpuMs, cpu - FLastCpuMs);
        FLastNs = now;
        FLastCpuMs = cpu;
    }

    QTimer FTick;
    int64_t FLastNs = 0;
    double FLastCpuMs = 0, FLongestWallMs = 0, FLongestCpuMs = 0;
};

class WindowUnderTest : public TBenchWindow {
public:
    WindowUnderTest()
    {
        FResults.AddSink([this](const TRecordedProbe &probe) {
            FAnswered.fetch_add(probe.Result.Answered, std::memory_order_relaxed);
            FLastNs.store(NowNs(), std::memory_order_relaxed);
        });
    }

    void Refresh()
    {
        FAnswered = 0;
        Odwieteraz1Click(nullptr);
    }
    double FlushStore() { return ::FlushStore(FStore.get()); }
    size_t Answered() const { return FAnswered; }
    int64_t LastResultNs() const { return FLastNs; }

private:
    std::atomic<size_t> FAnswered{0};
    std::atomic<int64_t> FLastNs{0};
};

bool WriteConfiguration(const QString &fileName, const QStringList &ranges, size_t hosts)
{
    QString text = QStringLiteral("<Norvela_Config><Params><Refresh>3600</Refresh><TimeOut>%1</TimeOut>"
                                  "<InFlight>%2</InFlight><SendGap>0</SendGap></Params><Hosts>")
                       .arg(kTimeOutMs)
                       .arg(hosts);
    for (const QString &range : ranges)
        text += QStringLiteral("<IPRange range=\"%1\"/>").arg(range);
    text += QStringLiteral("</Hosts></Norvela_Config>");
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0 && f.flush();
}

int WindowPass(int argc, char **argv, const char *list)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The window's files (configuration, settings, history, sample store) are new in each run.
    platform::SetExecutableFileName(dir.filePath(QStringLiteral("norvela")));
    WspolnyXML_Zamien(std::make_unique<TQBDataStorageXml_WspolnyXML>(dir.filePath(QStringLiteral("norvela.xml"))));
    const std::vector<uint32_t> addresses = ReadLoopbackList(list);
    if (!WriteConfiguration(dir.filePath(QStringLiteral("norvela.cfg")), LoopbackRanges(addresses), addresses.size()))
        return 1;

    LoopWatch watch;
    WindowUnderTest form;
    form.DoCreate();
    // The pass the window starts when first shown; from the show, rows built, to its end.
    watch.Start();
    const int64_t shown = NowNs();
    form.show();
    form.WaitForPassEnd();
    watch.Stop();
    const double start = double(form.LastResultNs() - shown) * 1e-9;
    const double startWall = watch.LongestWallMs(), startCpu = watch.LongestCpuMs();
    form.FlushStore();

    // One pass on command, timed, then one more watched: the watch's own ticks would count in the
    // first one's CPU time.
    const double cpu = ProcessCpu();
    const int64_t commanded = NowNs();
    form.Refresh();
    form.WaitForPassEnd();
    const double passCpu = ProcessCpu() - cpu;
    const double storeCpu = form.FlushStore();
    const int64_t last = form.LastResultNs();
    const size_t answered = form.Answered();
    watch.Start();
    form.Refresh();
    form.WaitForPassEnd();
    watch.Stop();
    PrintPass(commanded, last, answered, addresses.size());
    std::printf("passcpu %.6f\nstorecpu %.6f\nbusy %.3f %.3f\nstart %.6f %.3f %.3f\n", passCpu, storeCpu,
                watch.LongestWallMs(), watch.LongestCpuMs(), start, startWall, startCpu);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "core") == 0)
        return CorePass(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "window") == 0)
        return WindowPass(argc, argv, argv[2]);
    std::fprintf(stderr, "usage: %s core|window LIST (run by bench_probe_sweep)\n", argv[0]);
    return 2;
}
