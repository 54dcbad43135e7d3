// The headless service's peak memory (VmHWM) with 2,570 loopback hosts, beside its floor in the
// same round: a program that loads the same shared libraries and does nothing (ServiceFloor.cpp).
// Each round starts, in turn, the floor, the service with its probe database (the default) and
// the service without it (StoreMB 0); a service is read after its fourth pass and one scrape of
// its metrics with histograms. Prints min/median/max over the rounds, the ratio and the
// difference to the floor of the same round, and whether any GUI or TLS library was mapped.
// Runs as root only: it moves itself into a network namespace of its own with loopback alone.
#include "tests/NetSandbox.h"
#include "tests/ProcessStatus.h"
#include "tests/service/ServiceProcess.h"

#include <QByteArray>
#include <QProcess>

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// 2,570 hosts: ten ranges of 256 loopback addresses and one of ten, a pass every 2 s.
QByteArray Config(bool database)
{
    QByteArray hosts;
    for (int r = 0; r < 10; ++r)
        hosts += QByteArray("<IPRange range=\"127.2.") + QByteArray::number(r) + ".0-127.2." + QByteArray::number(r)
            + ".255\"/>";
    hosts += "<IPRange range=\"127.2.10.0-127.2.10.9\"/>";
    return "<Norvela_Config><Params><Refresh>2</Refresh><TimeOut>1000</TimeOut>"
        + QByteArray(database ? "" : "<StoreMB>0</StoreMB>") + "</Params><Hosts>" + hosts + "</Hosts></Norvela_Config>";
}

struct TReading {
    long PeakKiB = -1;
    bool OnlyServiceLibraries = true;
    qsizetype ScrapeBytes = 0;
};

TReading Floor()
{
    QProcess p;
    p.start(QStringLiteral(NORVELA_SERVICE_FLOOR), {});
    TReading r;
    if (p.waitForReadyRead(30000) && p.readLine().startsWith("ready"))
        r.PeakKiB = tests::StatusKiB(QString::number(p.processId()), "VmHWM");
    p.terminate();
    p.waitForFinished();
    return r;
}

TReading Service(bool database)
{
    tests::TServiceProcess s;
    TReading r;
    if (!tests::WriteFileBytes(s.Config, Config(database)))
        return r;
    s.Start(QStringLiteral(NORVELA_SERVICE),
            {QStringLiteral("--config"), s.Config, QStringLiteral("--metrics-listen"), QStringLiteral("0")});
    const quint16 port = s.WaitForMetricsPort();
    if (port == 0 || !s.WaitForMetric(port, QStringLiteral("norvela_passes_total ([4-9]|[1-9]\\d+)")))
        return r;
    r.ScrapeBytes = s.LastScrape.size();
    r.PeakKiB = tests::StatusKiB(QString::number(s.Process.processId()), "VmHWM");
    r.OnlyServiceLibraries = tests::MapsOnlyServiceLibraries(s.Maps());
    s.Signal(SIGTERM);
    return r;
}

void Print(const char *what, std::vector<double> v, const char *unit)
{
    std::sort(v.begin(), v.end());
    std::printf("  %-52s %9.3f %9.3f %9.3f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
}

} // namespace

int main(int argc, char **argv)
{
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 || !netsandbox::LoopbackUp()) {
        std::printf("skipped: needs root for a network namespace of its own\n");
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::vector<double> floor, withDb, withoutDb, ratioDb, ratioNoDb, ownDb, ownNoDb;
    bool onlyService = true;
    qsizetype scrape = 0;
    for (int i = 0; i < rounds; ++i) {
        const TReading f = Floor();
        const TReading d = Service(true);
        const TReading n = Service(false);
        if (f.PeakKiB <= 0 || d.PeakKiB <= 0 || n.PeakKiB <= 0) {
            std::printf("round %d: a program could not be read\n", i + 1);
            return 1;
        }
        onlyService = onlyService && d.OnlyServiceLibraries && n.OnlyServiceLibraries;
        scrape = d.ScrapeBytes;
        floor.push_back(f.PeakKiB / 1024.0);
        withDb.push_back(d.PeakKiB / 1024.0);
        withoutDb.push_back(n.PeakKiB / 1024.0);
        ratioDb.push_back(double(d.PeakKiB) / double(f.PeakKiB));
        ratioNoDb.push_back(double(n.PeakKiB) / double(f.PeakKiB));
        ownDb.push_back((d.PeakKiB - f.PeakKiB) / 1024.0);
        ownNoDb.push_back((n.PeakKiB - f.PeakKiB) / 1024.0);
    }
    std::printf("peak RSS (VmHWM), 2,570 loopback hosts, after 4 passes and a scrape of %lld bytes; "
                "min, median, max of %d rounds\n",
                static_cast<long long>(scrape), rounds);
    Print("the floor: the same libraries, nothing done", floor, "MiB");
    Print("the service, probe database on (default; goal <= 15)", withDb, "MiB");
    Print("the service, probe database off", withoutDb, "MiB");
    Print("database on against the floor", ratioDb, "x");
    Print("database off against the floor", ratioNoDb, "x");
    Print("the service's own, database on", ownDb, "MiB");
    Print("the service's own, database off", ownNoDb, "MiB");
    std::printf("  a GUI or TLS library mapped: %s\n", onlyService ? "no" : "YES");
    if (getloadavg(load, 3) == 3)
        std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
