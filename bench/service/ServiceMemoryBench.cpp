// The headless service's peak memory (VmHWM) with 2,570 loopback hosts, beside its floor in the
// same round: a program that loads the same shared libraries and does nothing (ServiceFloor.cpp).
// Each round starts, in turn, the floor, the service with its probe database (the default) and
// the service without it (StoreMB 0); a service is read after its fourth pass and one scrape of
// its metrics with histograms. Prints min/median/max over the rounds, the ratio and the
// difference to the floor of the same round, and whether any Qt GUI library was mapped.
// Runs as root only: it moves itself into a network namespace of its own with loopback alone.
#include "tests/HttpClient.h"
#include "tests/NetSandbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr quint16 kPort = 9437;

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

// A line of /proc/PID/status, in KiB.
long StatusKiB(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

bool MapsGuiLibrary(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray maps = f.readAll();
    return maps.contains("libQt6Gui") || maps.contains("libQt6Widgets");
}

// The passes the service has ended, from its metrics; -1 while it does not answer.
long Passes()
{
    const tests::THttpAnswer a = tests::Get(kPort, "/metrics");
    const qsizetype at = a.Body.indexOf("\nnorvela_passes_total ");
    if (a.Status != 200 || at < 0)
        return -1;
    return a.Body.mid(at + 22, a.Body.indexOf('\n', at + 1) - at - 22).toLong();
}

void End(QProcess &p)
{
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(30000))
        p.kill();
    p.waitForFinished();
}

struct TReading {
    long PeakKiB = -1;
    bool Gui = false;
    qsizetype ScrapeBytes = 0;
};

TReading Floor()
{
    QProcess p;
    p.start(QStringLiteral(NORVELA_SERVICE_FLOOR), {});
    TReading r;
    if (p.waitForReadyRead(30000) && p.readLine().startsWith("ready"))
        r.PeakKiB = StatusKiB(p.processId(), "VmHWM:");
    End(p);
    return r;
}

TReading Service(const QString &folder, bool database)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile config(folder + QStringLiteral("/norvela.cfg"));
    if (!config.open(QIODevice::WriteOnly) || config.write(Config(database)) < 0)
        return {};
    config.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STATE_DIRECTORY"), folder);
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral(NORVELA_SERVICE),
            {QStringLiteral("--config"), config.fileName(), QStringLiteral("--metrics-listen"),
             QStringLiteral("127.0.0.1:%1").arg(kPort)});
    TReading r;
    if (!p.waitForStarted())
        return r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Passes() < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.ScrapeBytes = tests::Get(kPort, "/metrics").Body.size();
    r.PeakKiB = StatusKiB(p.processId(), "VmHWM:");
    r.Gui = MapsGuiLibrary(p.processId());
    End(p);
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
    QTemporaryDir dir;
    std::vector<double> floor, withDb, withoutDb, ratioDb, ratioNoDb, ownDb, ownNoDb;
    bool gui = false;
    qsizetype scrape = 0;
    for (int i = 0; i < rounds; ++i) {
        const TReading f = Floor();
        const TReading d = Service(dir.path() + QStringLiteral("/db"), true);
        const TReading n = Service(dir.path() + QStringLiteral("/nodb"), false);
        if (f.PeakKiB <= 0 || d.PeakKiB <= 0 || n.PeakKiB <= 0) {
            std::printf("round %d: a program could not be read\n", i + 1);
            return 1;
        }
        gui = gui || d.Gui || n.Gui;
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
    std::printf("  Qt GUI or widget library mapped: %s\n", gui ? "YES" : "no");
    if (getloadavg(load, 3) == 3)
        std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
