// Many hosts at once: the concurrent echo engine, the core's pass and the window against a plain
// loop and against fping, in one run, over several rounds, for 2,570 and 65,536 loopback addresses
// that all answer or all stay silent (time-out 1000 ms, no gap between sends, every request allowed
// out at once).
//
// - floor: a plain loop over one raw ICMP socket that sends every echo back to back (a token in the
//   payload), reads the replies as they come, and settles each address by its reply or by the
//   time-out after its own send;
// - fping 5.1 (fping -q -c1 -r0 -t1000 -i0 -f LIST);
// - the engine (TEchoSweep) over the same list, on a raw socket as the others, and once more on a
//   ping socket;
// - the core's concurrent pass and the window, both on a raw socket (bench_probe_sweep_pass says
//   how each is run and timed).
// Each runs as a process of its own under /usr/bin/time (wall, CPU, peak RSS). All but fping also
// print their pass time: first send (the window: the command) to last result; fping's is its whole
// process. Figures are min/median/max over the rounds, with the ratios of each round.
//
// Runs as root only: it moves itself into a network namespace of its own with nothing but
// loopback, where it also makes loopback silent for the silent cases.
#include "ProbeBench.h"

#include "platform/core/EchoSweep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace probebench;

namespace {

constexpr int kTimeoutMs = 1000;

// The floor, as plain C as it gets.
int FloorPass(const char *list)
{
    const std::vector<uint32_t> hosts = ReadLoopbackList(list);
    const size_t n = hosts.size();
    const int s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s < 0)
        return 1;
    const uint32_t onlyReplies = ~(1u << ICMP_ECHOREPLY); // ICMP_FILTER: drop every type but replies
    setsockopt(s, SOL_RAW, 1, &onlyReplies, sizeof onlyReplies);
    const uint16_t id = uint16_t(getpid());
    const uint32_t nonce = uint32_t(NowNs());
    std::vector<int64_t> sent(n);
    std::vector<char> done(n);
    size_t settled = 0, answered = 0, oldest = 0;
    int64_t last = 0;
    const auto drain = [&] {
        unsigned char buf[256];
        ssize_t got;
        while ((got = recv(s, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            const size_t ihl = size_t(buf[0] & 15) * 4;
            icmphdr h;
            uint32_t token[2];
            if (size_t(got) < ihl + sizeof h + sizeof token)
                continue;
            std::memcpy(&h, buf + ihl, sizeof h);
            std::memcpy(token, buf + ihl + sizeof h, sizeof token);
            uint32_t from;
            std::memcpy(&from, buf + 12, 4);
            if (h.type != ICMP_ECHOREPLY || h.un.echo.id != htons(id) || token[1] != nonce || token[0] >= n
                || done[token[0]] || hosts[token[0]] != from)
                continue;
            done[token[0]] = 1;
            ++settled;
            ++answered;
            last = NowNs();
        }
    };
    const auto expire = [&](int64_t now) {
        for (; oldest < n && sent[oldest] && sent[oldest] + kTimeoutMs * 1000000LL <= now; ++oldest)
            if (!done[oldest]) {
                done[oldest] = 1;
                ++settled;
                last = now;
            }
    };
    const int64_t first = NowNs();
    for (size_t i = 0; i < n; ++i) {
        struct {
            icmphdr h;
            uint32_t token[2];
        } m{};
        m.h.type = ICMP_ECHO;
        m.h.un.echo.id = htons(id);
        m.h.un.echo.sequence = htons(uint16_t(i));
        m.token[0] = uint32_t(i);
        m.token[1] = nonce;
        uint32_t sum = 0;
        const auto *w = reinterpret_cast<const uint16_t *>(&m);
        for (size_t k = 0; k < sizeof m / 2; ++k)
            sum += w[k];
        sum = (sum & 0xFFFF) + (sum >> 16);
        m.h.checksum = uint16_t(~(sum + (sum >> 16)));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = hosts[i];
        sendto(s, &m, sizeof m, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        sent[i] = NowNs();
        drain();
        expire(sent[i]);
    }
    while (settled < n) {
        const int64_t wait = oldest < n ? sent[oldest] + kTimeoutMs * 1000000LL - NowNs() : 0;
        pollfd p{s, POLLIN, 0};
        poll(&p, 1, int(std::max<int64_t>(wait, 0) / 1000000 + 1));
        drain();
        expire(NowNs());
    }
    PrintPass(first, last, answered, n);
    close(s);
    return 0;
}

int EnginePass(const char *list)
{
    const std::vector<uint32_t> hosts = ReadLoopbackList(list);
    platform::TSweepOptions o;
    o.TimeoutMs = kTimeoutMs;
    o.GapMicros = 0;
    o.MaxInFlight = uint32_t(hosts.size());
    platform::TEchoSweep sweep(o);
    for (size_t i = 0; i < hosts.size(); ++i) {
        platform::TSweepTarget t;
        std::memcpy(t.Address.data(), &hosts[i], 4);
        sweep.Add(i, t);
    }
    sweep.EndOfTargets();
    int64_t first = 0, last = 0;
    size_t answered = 0;
    sweep.Run(
        nullptr,
        [&](size_t) {
            if (!first)
                first = NowNs();
        },
        [&](const platform::TSweepResult &r) {
            answered += r.Outcome == platform::TSweepOutcome::Answered;
            last = NowNs();
        });
    PrintPass(first, last, answered, hosts.size());
    std::printf("drops %llu\n", static_cast<unsigned long long>(sweep.KernelDrops()));
    return 0;
}

// One measured process; a figure it does not print stays negative.
struct Run {
    double pass = 0; // first send to last result; fping: its wall time
    double wall = 0, cpu = 0, rssMb = 0;
    double passCpu = -1;                          // CPU time of the pass alone
    double storeCpu = -1;                         // the store's writing after the pass
    double busyWallMs = -1, busyCpuMs = -1;       // the window's longest main-thread stretch
    double start = -1, startWallMs = -1, startCpuMs = -1; // the same for the pass it starts when shown
    double first = -1, firstCpu = -1, firstStoreCpu = -1; // the core's first pass, which begins the figures
    std::string note;
};

std::string g_self;
std::string g_dir;

Run Measure(const std::string &command, bool hasPass)
{
    const std::string timeFile = g_dir + "/time", outFile = g_dir + "/out";
    const std::string line = "/usr/bin/time -f '%e %U %S %M' -o " + timeFile + " " + command + " >" + outFile + " 2>/dev/null";
    const int status = std::system(line.c_str());
    Run r;
    // fping exits 1 when a host is unreachable; anything more is a failed run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        r.note = "FAILED: exit status " + std::to_string(WEXITSTATUS(status));
    std::ifstream t(timeFile);
    std::string text;
    std::getline(t, text);
    // /usr/bin/time prints "Command exited with non-zero status N" first when it did.
    if (text.rfind("Command exited", 0) == 0)
        std::getline(t, text);
    double user = 0, sys = 0, rssKb = 0;
    std::sscanf(text.c_str(), "%lf %lf %lf %lf", &r.wall, &user, &sys, &rssKb);
    r.cpu = user + sys;
    r.rssMb = rssKb / 1024;
    r.pass = r.wall;
    if (hasPass) {
        std::ifstream o(outFile);
        std::string word;
        size_t answered = 0, of = 0;
        unsigned long long drops = 0;
        while (o >> word) {
            if (word == "pass")
                o >> r.pass;
            else if (word == "answered")
                o >> answered >> word >> of;
            else if (word == "drops")
                o >> drops;
            else if (word == "passcpu")
                o >> r.passCpu;
            else if (word == "busy")
                o >> r.busyWallMs >> r.busyCpuMs;
            else if (word == "storecpu")
                o >> r.storeCpu;
            else if (word == "first")
                o >> r.first >> r.firstCpu >> r.firstStoreCpu;
            else if (word == "start")
                o >> r.start >> r.startWallMs >> r.startCpuMs;
        }
        r.note += (r.note.empty() ? "" : ", ") + std::to_string(answered) + "/" + std::to_string(of) + " answered";
        if (drops)
            r.note += ", " + std::to_string(drops) + " dropped";
    }
    return r;
}

void PrintSpread(const char *what, const std::vector<double> &v, const std::string &goal = "")
{
    const Spread s = SpreadOf(v);
    std::printf("  %-40s %8.3f %8.3f %8.3f  %s\n", what, s.min, s.median, s.max, goal.c_str());
}

// One figure of every round; nothing when the contender does not print it.
void PrintFigure(const char *what, const std::vector<Run> &runs, double Run::*field, const std::string &goal = "")
{
    std::vector<double> v;
    for (const Run &x : runs)
        v.push_back(x.*field);
    if (!v.empty() && v.front() >= 0)
        PrintSpread(what, v, goal);
}

std::string WriteList(size_t count)
{
    const std::string path = g_dir + "/list" + std::to_string(count);
    std::ofstream f(path);
    for (uint32_t a = 0x7F000001, i = 0; i < count; ++i, ++a) {
        const in_addr in{htonl(a)};
        f << inet_ntoa(in) << '\n';
    }
    return path;
}

// fping keeps its sequence numbers for 10 s and has 65,535 of them: one run over more hosts fails
// when it comes to the next one.
constexpr size_t kFpingMostHosts = 65535;

enum Who { Floor, Fping, EngineRaw, EnginePing, Core, Window, WhoCount };
const char *const kWho[WhoCount] = {"floor: raw socket loop", "fping 5.1",     "engine, raw socket",
                                    "engine, ping socket",    "core pass, raw socket", "window, raw socket"};
const char *const kShort[WhoCount] = {"floor", "fping", "engine raw", "engine ping", "core pass", "window"};

// The goals of a case, beside the figures they are about.
struct Goals {
    std::string toFloor, toFping, cpu = "(goal <= 1)", busy, rss;
};

Goals GoalsOf(size_t hosts, bool silent)
{
    const bool many = hosts >= 65536;
    Goals g;
    if (!silent) {
        g.toFloor = many ? "(goal <= 1.5)" : "(goal <= 3)";
        g.toFping = many ? "(goal <= 0.6)" : "(goal <= 0.5)";
    } else if (many) {
        g.toFloor = "(goal <= 1.1)";
        g.toFping = "(goal <= 1)";
    }
    if (many) {
        g.busy = "(goal <= 50)";
        g.rss = "(goal <= 80)";
    }
    return g;
}

std::string Command(int who, const std::string &list, const std::string &fpingList, const std::string &passProgram)
{
    switch (who) {
    case Floor:
        return g_self + " floor " + list;
    case Fping:
        return "fping -q -c1 -r0 -t" + std::to_string(kTimeoutMs) + " -i0 -f " + fpingList;
    case EngineRaw:
    case EnginePing:
        return g_self + " engine " + list;
    case Core:
        return passProgram + " core " + list;
    default:
        return passProgram + " window " + list;
    }
}

void PrintCase(size_t hosts, bool silent, const std::vector<Run> (&runs)[WhoCount])
{
    const Goals goals = GoalsOf(hosts, silent);
    std::printf("\n%zu loopback hosts, %s; load %s\n", hosts, silent ? "all silent" : "all answering",
                LoadAverage().c_str());
    std::printf("  %-40s %8s %8s %8s\n", "seconds, ms or MB", "min", "median", "max");
    for (int who = 0; who < WhoCount; ++who) {
        const std::vector<Run> &r = runs[who];
        std::string notes;
        for (const Run &x : r)
            if (!x.note.empty() && notes.find(x.note) == std::string::npos)
                notes += (notes.empty() ? " (" : "; ") + x.note;
        if (who == Fping && hosts > kFpingMostHosts)
            notes += (notes.empty() ? " (" : "; ") + std::string("over the first 65,535 hosts, the most it takes in one run");
        std::printf(" %s%s\n", kWho[who], notes.empty() ? "" : (notes + ")").c_str());
        if (who != Fping)
            PrintFigure(who == Window ? "pass: command to last result, s" : "pass: first send to last result, s", r,
                        &Run::pass);
        PrintFigure("pass CPU, s", r, &Run::passCpu);
        PrintFigure("  the store's writing after it, CPU s", r, &Run::storeCpu);
        PrintFigure("first pass: first send to last result, s", r, &Run::first);
        PrintFigure("first pass CPU, s", r, &Run::firstCpu);
        PrintFigure("  the store's writing after it, CPU s", r, &Run::firstStoreCpu);
        PrintFigure("main thread's longest stretch, wall ms", r, &Run::busyWallMs, goals.busy);
        PrintFigure("main thread's longest stretch, CPU ms", r, &Run::busyCpuMs, goals.busy);
        PrintFigure("first pass: show to last result, s", r, &Run::start);
        PrintFigure("  its longest main-thread stretch, wall ms", r, &Run::startWallMs);
        PrintFigure("  its longest main-thread stretch, CPU ms", r, &Run::startCpuMs);
        PrintFigure("process wall, s", r, &Run::wall);
        PrintFigure("process CPU, s", r, &Run::cpu);
        PrintFigure("peak RSS, MB", r, &Run::rssMb, who == Window ? goals.rss : "");
    }
    std::printf(" ratios, each of one round\n");
    const size_t rounds = runs[Floor].size();
    // The CPU time of a pass counts the store's writing of it; the engine's is its whole process.
    struct Ratio {
        int who;
        std::string name;
        double Run::*pass, Run::*cpu, Run::*storeCpu;
    };
    for (const Ratio &x : {Ratio{EngineRaw, "engine raw", &Run::pass, &Run::cpu, nullptr},
                           Ratio{EnginePing, "engine ping", &Run::pass, &Run::cpu, nullptr},
                           Ratio{Core, "core pass", &Run::pass, &Run::passCpu, &Run::storeCpu},
                           Ratio{Core, "core first pass", &Run::first, &Run::firstCpu, &Run::firstStoreCpu},
                           Ratio{Window, "window pass", &Run::pass, &Run::passCpu, &Run::storeCpu}}) {
        std::vector<double> toFloor, toFping, cpuToFping;
        for (size_t r = 0; r < rounds; ++r) {
            const Run &e = runs[x.who][r];
            toFloor.push_back(e.*x.pass / runs[Floor][r].pass);
            toFping.push_back(e.*x.pass / runs[Fping][r].wall);
            const double cpu = e.*x.cpu + (x.storeCpu ? std::max(e.*x.storeCpu, 0.0) : 0.0);
            cpuToFping.push_back(cpu / std::max(runs[Fping][r].cpu, 0.001));
        }
        PrintSpread((x.name + " / floor pass").c_str(), toFloor, goals.toFloor);
        PrintSpread((x.name + " / fping wall").c_str(), toFping, goals.toFping);
        PrintSpread((x.name + (x.storeCpu ? " CPU with store / fping CPU" : " process CPU / fping CPU")).c_str(),
                    cpuToFping, goals.cpu);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "floor") == 0)
        return FloorPass(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "engine") == 0)
        return EnginePass(argv[2]);
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        std::printf("skipped: needs root for a network namespace of its own\n");
        return 0;
    }
    if (std::system("command -v fping >/dev/null") != 0 || access("/usr/bin/time", X_OK) != 0) {
        std::printf("skipped: needs fping and /usr/bin/time\n");
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self);
    if (len <= 0)
        return 1;
    g_self.assign(self, size_t(len));
    const std::string passProgram = g_self.substr(0, g_self.rfind('/') + 1) + "bench_probe_sweep_pass";
    if (access(passProgram.c_str(), X_OK) != 0) {
        std::printf("missing %s: build the target bench_probe_sweep_pass\n", passProgram.c_str());
        return 1;
    }
    char dir[] = "/tmp/sweepbench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    g_dir = dir;

    std::printf("time-out %d ms, no gap, every request out at once; %d rounds; load %s\n", kTimeoutMs, rounds,
                LoadAverage().c_str());
    for (const size_t hosts : {size_t(2570), size_t(65536)}) {
        const std::string list = WriteList(hosts);
        const std::string fpingList = hosts > kFpingMostHosts ? WriteList(kFpingMostHosts) : list;
        for (const bool silent : {false, true}) {
            WriteProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", silent ? "1" : "0");
            std::vector<Run> runs[WhoCount];
            for (int r = 0; r < rounds; ++r)
                for (int k = 0; k < WhoCount; ++k) {
                    const int who = (k + r) % WhoCount; // each first in turn
                    WriteProc("/proc/sys/net/ipv4/ping_group_range", who == EnginePing ? "0 2147483647" : "1 0");
                    runs[who].push_back(Measure(Command(who, list, fpingList, passProgram), who != Fping));
                }
            PrintCase(hosts, silent, runs);
        }
    }
    std::printf("\nload at the end %s\n", LoadAverage().c_str());
    std::system(("rm -rf " + g_dir).c_str());
    return 0;
}
