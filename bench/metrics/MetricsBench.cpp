// What serving metrics costs. Prints min/median/max over rounds of:
// - a scrape over HTTP of 2,570 and of 65,536 hosts, with and without the round-trip
//   histograms, read by a client that drops what it reads, the body's bytes per host, and the
//   ratio of the scrape to writing the same text without the server (the reference, timed in
//   the same round);
// - a pass over 2,570 loopback hosts through RunConcurrentPass, recording into the metrics,
//   while nothing scrapes (the reference), while a client scrapes once a second, and while one
//   scrapes without pause; each against the reference of its own round.
// Runs as root only: it moves itself into a network namespace of its own with loopback alone.
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "metrics/MetricsServer.h"
#include "monitor/ConcurrentPass.h"
#include "tests/HttpClient.h"
#include "tests/NetSandbox.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct TSpread {
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    void Print(const char *what, const char *unit, double scale = 1) const
    {
        auto v = values;
        std::sort(v.begin(), v.end());
        std::printf("  %-58s %9.3f %9.3f %9.3f %s\n", what, v.front() * scale, v[v.size() / 2] * scale,
                    v.back() * scale, unit);
    }
};

std::unique_ptr<TListaElementow> LoopbackList(int count)
{
    TKonfig k;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(QStringLiteral("Rack %1").arg(i / 100)));
        k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(
            QStringLiteral("127.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255),
            QStringLiteral("host-%1").arg(i)));
    }
    auto list = std::make_unique<TListaElementow>();
    list->UtworzZKonfig(k);
    return list;
}

std::vector<TElement_Host *> Hosts(const TListaElementow &list)
{
    std::vector<TElement_Host *> hosts;
    for (const auto &element : list)
        if (auto *host = dynamic_cast<TElement_Host *>(element.get()))
            hosts.push_back(host);
    return hosts;
}

// Bytes of a scrape's text, read and dropped a piece at a time like a scraper in another process
// would: nothing here grows with the text, whose fresh pages would cost more than the writing.
qsizetype ReadText(const TMetrics &metrics)
{
    const auto scrape = metrics.Scrape();
    static char buf[64 * 1024];
    qsizetype total = 0;
    while (const size_t n = scrape->Read(buf, sizeof buf))
        total += qsizetype(n);
    return total;
}

// The same over HTTP: the bytes of the answer, head included, or 0.
qsizetype Scrape(quint16 port)
{
    const int fd = tests::ConnectLoopback(port);
    if (fd < 0)
        return 0;
    qsizetype total = 0;
    if (tests::SendAll(fd, "GET /metrics HTTP/1.0\r\n\r\n")) {
        static char buf[64 * 1024];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            total += n;
    }
    ::close(fd);
    return total;
}

std::unique_ptr<TMetricsServer> Serve(const TMetrics &metrics)
{
    QString error;
    const auto address = ParseListenAddress(QStringLiteral("0"), error);
    auto server = TMetricsServer::Start(*address, metrics, error);
    if (!server)
        std::printf("cannot serve: %s\n", qPrintable(error));
    return server;
}

void Scrapes(int rounds)
{
    std::printf("scrape over HTTP (min, median, max of %d rounds)\n", rounds);
    for (const int count : {2570, 65536}) {
        const auto list = LoopbackList(count);
        for (const bool histogram : {false, true}) {
            TMetrics metrics(TMetricsOptions{histogram});
            metrics.SetHosts(*list);
            // Every host answered once, in the bucket of a loopback round trip.
            TRecordedProbe probe;
            probe.Result = {TPingOutcome::Answered, true, 0, 12};
            probe.Told = THostFigures::TTold::Up;
            for (const TElement_Host *host : Hosts(*list)) {
                probe.Key = host->Key;
                metrics.Record(probe);
            }
            const auto server = Serve(metrics);
            if (!server)
                return;
            const quint16 port = tests::PortOf(server->Address());
            TSpread scrape, text, ratio;
            qsizetype bytes = 0;
            for (int r = 0; r < rounds; ++r) {
                auto t = Clock::now();
                bytes = ReadText(metrics);
                const double reference = Seconds(t);
                t = Clock::now();
                const qsizetype answer = Scrape(port);
                const double served = Seconds(t);
                if (answer < bytes)
                    std::printf("  short answer: %lld bytes\n", (long long)answer);
                scrape.Add(served);
                text.Add(reference);
                ratio.Add(served / reference);
            }
            char what[80];
            std::snprintf(what, sizeof what, "%d hosts, histogram %s: scrape", count, histogram ? "on " : "off");
            scrape.Print(what, "ms", 1e3);
            std::snprintf(what, sizeof what, "%d hosts, histogram %s: text alone (reference)", count, histogram ? "on " : "off");
            text.Print(what, "ms", 1e3);
            std::snprintf(what, sizeof what, "%d hosts, histogram %s: scrape / reference", count, histogram ? "on " : "off");
            ratio.Print(what, "");
            std::printf("  %d hosts, histogram %s: %lld bytes, %.0f bytes per host\n", count, histogram ? "on " : "off",
                        (long long)bytes, double(bytes) / count);
        }
    }
}

// Passes back to back for `seconds`; the mean time of one.
double PassesFor(double seconds, const std::vector<TElement_Host *> &hosts, const TResults &results)
{
    const platform::TEchoStop stop;
    // One host after another with no gap between sends: the pass as busy as it gets, so that
    // whatever a scrape takes from it shows.
    TConcurrentPassOptions options;
    options.TimeOutMs = 1000;
    options.InFlight = 1;
    options.SendGapMs = 0;
    const auto start = Clock::now();
    int passes = 0;
    while (Seconds(start) < seconds) {
        RunConcurrentPass(hosts, options, results, stop, {});
        ++passes;
    }
    return Seconds(start) / passes;
}

void PassWhileScraped(int rounds, double seconds)
{
    std::printf("pass over 2570 loopback hosts, %.0f s of passes per figure (min, median, max of %d rounds)\n",
                seconds, rounds);
    const auto list = LoopbackList(2570);
    const auto hosts = Hosts(*list);
    TWatch watch;
    TResults results(watch);
    TMetrics metrics;
    results.AddSink(metrics.Sink());
    metrics.SetHosts(*list);
    const auto server = Serve(metrics);
    if (!server)
        return;
    const quint16 port = tests::PortOf(server->Address());
    PassesFor(1, hosts, results); // warm up
    TSpread off, everySecond, nonstop, ratioSecond, ratioNonstop;
    for (int r = 0; r < rounds; ++r) {
        const double reference = PassesFor(seconds, hosts, results);
        for (const int pauseMs : {1000, 0}) {
            std::atomic<bool> done{false};
            std::thread scraper([&] {
                while (!done) {
                    Scrape(port);
                    for (int slept = 0; slept < pauseMs && !done; slept += 10)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
            const double pass = PassesFor(seconds, hosts, results);
            done = true;
            scraper.join();
            (pauseMs ? everySecond : nonstop).Add(pass);
            (pauseMs ? ratioSecond : ratioNonstop).Add(pass / reference);
        }
        off.Add(reference);
    }
    off.Print("no scrape (reference): one pass", "ms", 1e3);
    everySecond.Print("a scrape every second: one pass", "ms", 1e3);
    nonstop.Print("scrapes without pause: one pass", "ms", 1e3);
    ratioSecond.Print("a scrape every second / reference", "");
    ratioNonstop.Print("scrapes without pause / reference", "");
}

} // namespace

int main()
{
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 || !netsandbox::LoopbackUp()) {
        std::printf("skipped: needs root for a network namespace of its own\n");
        return 0;
    }
    netsandbox::WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647");
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    Scrapes(7);
    PassWhileScraped(5, 4);
    if (getloadavg(load, 3) == 3)
        std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
