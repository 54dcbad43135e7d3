#pragma once
// What the probe benchmarks share: the clock, the system settings they change inside their own
// network namespace, the load average to read beside a figure, spreads over rounds, and the
// loopback host lists that a sweep process reads and reports on.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace probebench {

inline int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of every thread of the process so far, in seconds.
inline double ProcessCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline bool WriteProc(const char *path, const char *value)
{
    std::ofstream f(path);
    f << value;
    f.close();
    return bool(f);
}

// The system's load averages: a busy machine spreads the figures.
inline std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Spread {
    double min, median, max;
};

inline Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The loopback addresses of a list, one a line (network order); anything else is left out, so
// that a pass run by hand cannot send beyond this host.
inline std::vector<uint32_t> ReadLoopbackList(const char *path)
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

// What a sweep process prints: its pass time and how its addresses settled.
inline void PrintPass(int64_t firstSendNs, int64_t lastResultNs, size_t answered, size_t hosts)
{
    std::printf("pass %.6f answered %zu of %zu\n", double(lastResultNs - firstSendNs) * 1e-9, answered, hosts);
}

} // namespace probebench
