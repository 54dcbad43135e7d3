// Many hosts at once: the concurrent echo engine against a plain loop and against fping, in one run,
// over several rounds, for 2,570 and 65,536 loopback addresses that all answer or all stay silent
// (time-out 1000 ms, no gap between sends, every request allowed out at once).
//
// - floor: a plain loop over one raw ICMP socket that sends every echo back to back (a token in the
//   payload), reads the replies as they come, and settles each address by its reply or by the
//   time-out after its own send;
// - fping 5.1 (fping -q -c1 -r0 -t1000 -i0 -f LIST);
// - the engine (TEchoSweep) over the same list, on a raw socket as the others, and once more on a
//   ping socket.
// Each runs as a process of its own under /usr/bin/time (wall, CPU, peak RSS). The floor and the
// engine also print their pass time: first send to last result. Figures are min/median/max over
// the rounds, with the ratios of each round.
//
// Runs as root only: it moves itself into a network namespace of its own with nothing but
// loopback, where it also makes loopback silent for the silent cases.
#include "platform/core/EchoSweep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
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

namespace {

constexpr int kTimeoutMs = 1000;

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool WriteProc(const char *path, const char *value)
{
    std::ofstream f(path);
    f << value;
    f.close();
    return bool(f);
}

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The loopback addresses of a list, one a line (network order); anything else is left out, so
// that a pass run by hand cannot send beyond this host.
std::vector<uint32_t> ReadList(const char *path)
{
    std::vector<uint32_t> hosts;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        in_addr a{};
        if (inet_pton(AF_INET, line.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127)
            hosts.push_back(a.s_addr);
    }
    return hosts;
}

// What a pass process prints: its pass time and how its addresses settled.
void PrintPass(int64_t firstSendNs, int64_t lastResultNs, size_t answered, size_t hosts)
{
    std::printf("pass %.6f answered %zu of %zu\n", double(lastResultNs - firstSendNs) * 1e-9, answered, hosts);
}

// The floor, as plain C as it gets.
int FloorPass(const char *list)
{
    const std::vector<uint32_t> hosts = ReadList(list);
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
    const std::vector<uint32_t> hosts = ReadList(list);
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

// One measured process.
struct Run {
    double pass = 0; // first send to last result; fping: its wall time
    double wall = 0, cpu = 0, rssMb = 0;
    std::string note;
};

std::string g_self;
std::string g_dir;

Run Measure(const std::string &command, bool hasPass)
{
    const std::string timeFile = g_dir + "/time", outFile = g_dir + "/out";
    const std::string line = "/usr/bin/time -f '%e %U %S %M' -o " + timeFile + " " + command + " >" + outFile + " 2>/dev/null";
    [[maybe_unused]] const int status = std::system(line.c_str()); // fping exits 1 when a host is unreachable
    Run r;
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
        }
        r.note = std::to_string(answered) + "/" + std::to_string(of) + " answered";
        if (drops)
            r.note += ", " + std::to_string(drops) + " dropped";
    }
    return r;
}

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void PrintSpread(const char *what, const std::vector<double> &v, const char *goal = "")
{
    const Spread s = SpreadOf(v);
    std::printf("  %-34s %8.3f %8.3f %8.3f  %s\n", what, s.min, s.median, s.max, goal);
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

enum Who { Floor, Fping, EngineRaw, EnginePing, WhoCount };
const char *const kWho[WhoCount] = {"floor: raw socket loop", "fping 5.1", "engine, raw socket", "engine, ping socket"};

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
    char dir[] = "/tmp/sweepbench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    g_dir = dir;
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self);
    if (len <= 0)
        return 1;
    g_self.assign(self, size_t(len));

    std::printf("time-out %d ms, no gap, every request out at once; %d rounds; load %s\n", kTimeoutMs, rounds,
                LoadAverage().c_str());
    for (const size_t hosts : {size_t(2570), size_t(65536)}) {
        const std::string list = WriteList(hosts);
        for (const bool silent : {false, true}) {
            WriteProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", silent ? "1" : "0");
            std::vector<Run> runs[WhoCount];
            for (int r = 0; r < rounds; ++r)
                for (int k = 0; k < WhoCount; ++k) {
                    const int who = (k + r) % WhoCount; // each first in turn
                    WriteProc("/proc/sys/net/ipv4/ping_group_range", who == EnginePing ? "0 2147483647" : "1 0");
                    const std::string command = who == Floor ? g_self + " floor " + list
                        : who == Fping ? "fping -q -c1 -r0 -t" + std::to_string(kTimeoutMs) + " -i0 -f " + list
                                       : g_self + " engine " + list;
                    runs[who].push_back(Measure(command, who != Fping));
                }
            std::printf("\n%zu loopback hosts, %s; load %s\n", hosts, silent ? "all silent" : "all answering",
                        LoadAverage().c_str());
            std::printf("  %-34s %8s %8s %8s\n", "seconds or MB", "min", "median", "max");
            for (int who = 0; who < WhoCount; ++who) {
                std::vector<double> pass, wall, cpu, rss;
                for (const Run &x : runs[who]) {
                    pass.push_back(x.pass);
                    wall.push_back(x.wall);
                    cpu.push_back(x.cpu);
                    rss.push_back(x.rssMb);
                }
                std::printf(" %s%s\n", kWho[who], runs[who].back().note.empty() ? "" : (" (" + runs[who].back().note + ")").c_str());
                if (who != Fping)
                    PrintSpread("pass: first send to last result", pass);
                PrintSpread("process wall", wall);
                PrintSpread("process CPU", cpu);
                PrintSpread("peak RSS", rss);
            }
            std::printf(" ratios, each of one round\n");
            for (const int engine : {EngineRaw, EnginePing}) {
                std::vector<double> toFloor, wallToFping, cpuToFping;
                for (int r = 0; r < rounds; ++r) {
                    const Run &e = runs[engine][size_t(r)];
                    toFloor.push_back(e.pass / runs[Floor][size_t(r)].pass);
                    wallToFping.push_back(e.wall / runs[Fping][size_t(r)].wall);
                    cpuToFping.push_back(e.cpu / std::max(runs[Fping][size_t(r)].cpu, 0.001));
                }
                const std::string name = engine == EngineRaw ? "engine raw" : "engine ping";
                PrintSpread((name + " pass / floor pass").c_str(), toFloor, silent ? "(goal <= 1.1)" : "(goal <= 1.5)");
                PrintSpread((name + " wall / fping wall").c_str(), wallToFping, silent ? "" : "(goal <= 0.6)");
                PrintSpread((name + " CPU / fping CPU").c_str(), cpuToFping, "(goal <= 1)");
            }
        }
    }
    std::printf("\nload at the end %s\n", LoadAverage().c_str());
    std::system(("rm -rf " + g_dir).c_str());
    return 0;
}
