// Probe pass through the real window (offscreen) against plain loops of the same echoes, in one
// run, over several rounds. Prints each figure as min/median/max of its ratio to the floor: a
// plain loop over one reused ICMP socket, send then wait for the reply, per address. Also prints
// what a host that never answers costs over its time-out, what the program's additions (per-host
// figures, history of changes, the sample store) and the store alone cost a steady pass, the
// passes while another task keeps one CPU busy, and where a steady pass's time goes per host.
//
// Nothing here changes a thread's CPUs: the floor and the passes run where the scheduler puts
// them, as they do for a user. A floor is timed just before the passes it is compared with: a
// virtual CPU's speed drifts over a run.
//
// Runs as root only: it moves itself into a network namespace of its own with nothing but
// loopback (the window loads its own configuration first, which may name other hosts), allows
// unprivileged ICMP sockets there, and makes loopback silent for the last figure.
#include "BenchWindow.h"
#include "ProbeBench.h"

#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "platform/core/EchoService.h"
#include "platform/core/FilePath.h"
#include "platform/core/MainThreadCalls.h"
#include "probe/Ping.h"
#include "storage/WspolnyXML.h"
#include "threading/ForceMainThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace probebench;

namespace {

using Clock = std::chrono::steady_clock;

bool IsolateNetwork()
{
    return geteuid() == 0 && unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0
        && WriteProc("/proc/sys/net/ipv4/ping_group_range", "0 2147483647");
}

// Wall and CPU time (all threads of the process) of one measured piece, in seconds.
struct Cost {
    double wall = 0, cpu = 0;
};

template <typename Work>
Cost Measure(Work work)
{
    const double cpu = ProcessCpu();
    const auto t = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - t).count(), ProcessCpu() - cpu};
}

class BenchForm : public TBenchWindow {
public:
    using TMainForm::OdswiezListe;

    // One pass, from its start until the window has heard of its end.
    Cost TimedPass()
    {
        return Measure([this] {
            QBTH_Ping->Execute();
            WaitForPassEnd();
        });
    }
    // Every status back to "not probed yet", as after a reload, and the rows built.
    void Reload()
    {
        ListaElementow.UtworzZKonfig(Konfig);
        OdswiezListe();
    }
    // The per-host figures and the history of changes, which the pass feeds from its worker.
    void SetAdditions(bool on) { FAdditions = on; }
    // The sample store among them: off, the results go the same way without it.
    void SetStore(bool on) { FStoring = on; }

protected:
    void RecordResult(const TElement_Host &host, bool answered) override
    {
        if (!FAdditions)
            return;
        if (FStoring)
            TMainForm::RecordResult(host, answered);
        else
            FWithoutStore.Record(host, ResultOf(answered));
    }

private:
    bool FAdditions = true;
    bool FStoring = true;
    TResults FWithoutStore{FWatch};
};

// A process that keeps one CPU busy until it is killed.
class CpuHog {
public:
    explicit CpuHog(int cpu)
    {
        FPid = fork();
        if (FPid != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        for (;;)
            asm volatile("" ::: "memory");
    }
    ~CpuHog()
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    CpuHog(const CpuHog &) = delete;
    CpuHog &operator=(const CpuHog &) = delete;

private:
    pid_t FPid;
};

int UsableCpus()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// The n-th usable CPU.
int NthCpu(int n)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set) && n-- == 0)
            return cpu;
    return 0;
}

// Ranges of 257 addresses from 127.0.0.1 on.
void LoopbackRanges(int ranges)
{
    Konfig.Hosts().clear();
    Konfig.HostNames().clear();
    uint32_t first = 0x7F000001;
    for (int r = 0; r < ranges; ++r, first += 257) {
        const uint32_t last = first + 256;
        Konfig.Hosts().push_back(
            std::make_unique<TKonfigHost_IPRange>(FormatIPv4(first) + QLatin1Char('-') + FormatIPv4(last)));
    }
}

std::vector<uint32_t> HostAddresses()
{
    std::vector<uint32_t> out;
    for (const auto &e : ListaElementow)
        if (const auto *h = dynamic_cast<const TElement_Host *>(e.get())) {
            quint32 a = 0;
            if (ParseIPv4Number(h->Host, a))
                out.push_back(a);
        }
    return out;
}

// One echo on an ICMP ping socket: send, then wait for the reply with our sequence number.
bool Echo(int s, uint32_t address, uint16_t seq, int timeoutMs)
{
    icmphdr req{};
    req.type = ICMP_ECHO;
    req.un.echo.sequence = htons(seq);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    if (sendto(s, &req, sizeof req, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != ssize_t(sizeof req))
        return false;
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            return false;
        unsigned char buf[256];
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        icmphdr rep{};
        if (n >= ssize_t(sizeof rep)) {
            std::copy(buf, buf + sizeof rep, reinterpret_cast<unsigned char *>(&rep));
            if (rep.type == ICMP_ECHOREPLY && rep.un.echo.sequence == htons(seq))
                return true;
        }
    }
}

int PingSocket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP); }

// The floor: one socket for every echo.
Cost BareLoopOneSocket(const std::vector<uint32_t> &hosts)
{
    int answered = 0;
    const Cost c = Measure([&] {
        const int s = PingSocket();
        uint16_t seq = 0;
        for (const uint32_t h : hosts)
            answered += Echo(s, h, ++seq, 1000);
        close(s);
    });
    if (answered != int(hosts.size()))
        std::printf("warning: %d of %zu loopback addresses answered\n", answered, hosts.size());
    return c;
}

Cost BareLoopSocketPerEcho(const std::vector<uint32_t> &hosts)
{
    return Measure([&] {
        uint16_t seq = 0;
        for (const uint32_t h : hosts) {
            const int s = PingSocket();
            Echo(s, h, ++seq, 1000);
            close(s);
        }
    });
}

// The pieces of a steady pass, each over as many hosts: the echo through the echo service (its
// kept socket lent per echo), Ping of the literal address, and the one call into the main thread
// per host.
// What the echo-service loops send.
constexpr uint8_t kPayload[4] = {'b', 'n', 'c', 'h'};

Cost EchoServiceLoop(const std::vector<uint32_t> &hosts)
{
    return Measure([&] {
        for (const uint32_t a : hosts) {
            const platform::TEchoHandle h = platform::EchoCreate();
            platform::TEchoReply reply;
            platform::EchoSend(h, htonl(a), kPayload, sizeof kPayload, &reply, 1000);
            platform::EchoClose(h);
        }
    });
}

Cost PingLoop(const std::vector<uint32_t> &hosts)
{
    std::vector<QByteArray> literals;
    for (const uint32_t a : hosts)
        literals.push_back(FormatIPv4(a).toLatin1());
    return Measure([&] {
        for (const QByteArray &a : literals)
            Ping(a, 1000);
    });
}

// A worker making calls into the main thread, as in a pass; the main thread serves them from its
// event loop.
double MainThreadCallMicros(int calls)
{
    QEventLoop loop;
    double micros = 0;
    std::thread worker([&] {
        int ran = 0;
        const auto t = Clock::now();
        for (int i = 0; i < calls; ++i)
            ForceMainThread([&ran] { ++ran; });
        micros = std::chrono::duration<double, std::micro>(Clock::now() - t).count() / calls;
        ForceMainThread([&loop] { loop.quit(); });
    });
    loop.exec();
    worker.join();
    return micros;
}

void Print(const char *what, const std::vector<double> &ratios, const char *goal)
{
    const Spread s = SpreadOf(ratios);
    std::printf("%-36s %6.2f %6.2f %6.2f  %s\n", what, s.min, s.median, s.max, goal);
}

} // namespace

int main(int argc, char **argv)
{
    if (!IsolateNetwork()) {
        std::printf("skipped: needs root for a network namespace of its own\n");
        return 0;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // The settings and the probe database in a folder of the bench's own.
    QTemporaryDir files;
    platform::SetExecutableFileName(files.filePath(QStringLiteral("norvela")));
    WspolnyXML_Zamien(std::make_unique<TQBDataStorageXml_WspolnyXML>(files.filePath(QStringLiteral("norvela.xml"))));

    BenchForm form;
    form.DoCreate();
    form.show();
    QCoreApplication::processEvents();
    form.QBTH_Ping->WaitFor(); // the pass over the window's own configuration

    Konfig.Params().TimeOut = 1000;
    LoopbackRanges(10);
    form.Reload();
    const std::vector<uint32_t> hosts = HostAddresses();
    std::printf("%zu loopback addresses, %d rounds; ratios to the floor of the same round; load %s\n", hosts.size(),
                rounds, LoadAverage().c_str());
    std::printf("%-36s %6s %6s %6s\n", "", "min", "median", "max");

    std::vector<double> perSocket, steady, first, steadyCpu, steadyBare, steadyNoStore, busySteady, busyFirst;
    for (int r = 0; r < rounds; ++r) {
        const int cpu = NthCpu(r % UsableCpus());
        Cost floor;
        {
            floor = BareLoopOneSocket(hosts);
            perSocket.push_back(BareLoopSocketPerEcho(hosts).wall / floor.wall);
            form.Reload();
            first.push_back(form.TimedPass().wall / floor.wall);
            const Cost s = form.TimedPass();
            steady.push_back(s.wall / floor.wall);
            steadyCpu.push_back(s.cpu / floor.cpu);
            form.SetAdditions(false);
            steadyBare.push_back(form.TimedPass().wall / floor.wall);
            form.SetAdditions(true);
            form.SetStore(false);
            steadyNoStore.push_back(form.TimedPass().wall / floor.wall);
            form.SetStore(true);
        }
        // The hog on each CPU in turn.
        const CpuHog hog(cpu);
        form.Reload();
        busyFirst.push_back(form.TimedPass().wall / floor.wall);
        busySteady.push_back(form.TimedPass().wall / floor.wall);
    }
    Print("floor: one socket, send and wait", std::vector<double>(size_t(rounds), 1.0), "(reference)");
    Print("bare loop, a socket per echo", perSocket, "");
    Print("steady pass", steady, "(goal <= 3)");
    Print("steady pass, CPU time", steadyCpu, "");
    Print("first pass", first, "(goal <= 3)");
    Print("steady pass, additions off", steadyBare, "");
    std::vector<double> additions;
    for (int r = 0; r < rounds; ++r)
        additions.push_back(steady[size_t(r)] / steadyBare[size_t(r)]);
    Print("  additions on against off", additions, "");
    Print("steady pass, sample store off", steadyNoStore, "");
    std::vector<double> storeCost;
    for (int r = 0; r < rounds; ++r)
        storeCost.push_back(steady[size_t(r)] / steadyNoStore[size_t(r)]);
    Print("  store on against off", storeCost, "(goal <= 1.05)");
    Print("steady pass, one CPU kept busy", busySteady, "");
    Print("first pass, one CPU kept busy", busyFirst, "");

    // Where the time of a steady pass goes, per host.
    std::vector<double> pFloor, pEcho, pPing, pCall, pSteady;
    const double perHost = 1e6 / double(hosts.size());
    for (int r = 0; r < rounds; ++r) {
        pFloor.push_back(BareLoopOneSocket(hosts).wall * perHost);
        pEcho.push_back(EchoServiceLoop(hosts).wall * perHost);
        pPing.push_back(PingLoop(hosts).wall * perHost);
        pCall.push_back(MainThreadCallMicros(int(hosts.size())));
        pSteady.push_back(form.TimedPass().wall * perHost);
    }
    std::printf("microseconds per host:\n");
    Print("  floor: send and wait", pFloor, "");
    Print("  echo service, kept socket", pEcho, "");
    Print("  Ping of a literal address", pPing, "");
    Print("  call into the main thread", pCall, "");
    Print("  steady pass", pSteady, "");

    // The first pass per host, against the floor's time per host over the same addresses, timed on
    // just before: a virtual CPU's speed drifts over a run.
    std::vector<double> small, large;
    for (int r = 0; r < rounds; ++r) {
        const Cost floor = BareLoopOneSocket(hosts);
        form.Reload();
        small.push_back(form.TimedPass().wall / floor.wall);
    }
    LoopbackRanges(100);
    form.Reload();
    const std::vector<uint32_t> largeHosts = HostAddresses();
    const int largeRounds = std::max(1, rounds / 2);
    for (int r = 0; r < largeRounds; ++r) {
        const Cost floor = BareLoopOneSocket(largeHosts);
        form.Reload();
        large.push_back(form.TimedPass().wall / floor.wall);
    }
    Print("first pass per host, 2,570 hosts", small, "");
    Print("first pass per host, 25,700 hosts", large, "");
    std::printf("%-36s %6.2f  (goal <= 1.2)\n", "  25,700 against 2,570 (medians)",
                SpreadOf(large).median / SpreadOf(small).median);

    // IPv6: as many rows, each on ::1, against a bare loop of ICMPv6 echoes through the echo service
    // (one kept socket, lent per echo).
    Konfig.Params().TimeOut = 1000;
    Konfig.Hosts().clear();
    for (size_t i = 0; i < hosts.size(); ++i)
        Konfig.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("::1"), QString()));
    form.Reload();
    const platform::TIPv6Bytes loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::vector<double> steady6, first6, steadyCpu6;
    for (int r = 0; r < rounds; ++r) {
        int answered = 0;
        const Cost floor6 = Measure([&] {
            for (size_t i = 0; i < hosts.size(); ++i) {
                const platform::TEchoHandle h = platform::EchoCreate6();
                answered += int(platform::EchoSend6(h, loopback6, 0, kPayload, sizeof kPayload, nullptr, 1000));
                platform::EchoClose(h);
            }
        });
        if (answered != int(hosts.size()))
            std::printf("warning: %d of %zu IPv6 echoes answered\n", answered, hosts.size());
        form.Reload();
        first6.push_back(form.TimedPass().wall / floor6.wall);
        const Cost s6 = form.TimedPass();
        steady6.push_back(s6.wall / floor6.wall);
        steadyCpu6.push_back(s6.cpu / floor6.cpu);
    }
    Print("IPv6 (::1) floor: the echo service", std::vector<double>(size_t(rounds), 1.0), "(reference)");
    Print("IPv6 steady pass", steady6, "(goal <= 3)");
    Print("IPv6 steady pass, CPU time", steadyCpu6, "");
    Print("IPv6 first pass", first6, "(goal <= 3)");

    // A host that never answers: loopback made silent in this namespace.
    WriteProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1");
    const quint32 timeOut = 200;
    Konfig.Params().TimeOut = timeOut;
    Konfig.Hosts().clear();
    Konfig.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.1"), QString()));
    form.Reload();
    std::vector<double> silent, bareSilent;
    for (int r = 0; r < rounds; ++r) {
        bareSilent.push_back(Measure([&] { Ping("127.0.0.1", timeOut); }).wall * 1000.0 - timeOut);
        silent.push_back(form.TimedPass().wall * 1000.0 - timeOut);
    }
    const Spread b = SpreadOf(bareSilent), p = SpreadOf(silent);
    std::printf("silent host, bare: time-out + ms    %6.2f %6.2f %6.2f\n", b.min, b.median, b.max);
    std::printf("silent host, pass: time-out + ms    %6.2f %6.2f %6.2f  (goal <= 5)\n", p.min, p.median, p.max);
    std::printf("load at the end %s\n", LoadAverage().c_str());
    return 0;
}
