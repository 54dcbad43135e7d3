// Cost of keying plus the feedback mode over 1 MB, as ratios against a plain copy of the
// buffer and against one CRC-32 pass over it, all measured in this run.
#include "cipher/Diamond.h"
#include "cipher/crc_32.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr qsizetype Size = 1 << 20;
volatile quint32 g_sink;

struct Case {
    const char *name;
    int reps;
    std::function<void()> work;
    double best = 1e30;
};

// Every round times each case once, so that a busy machine slows all of them alike; the
// best round of each case counts.
void Measure(std::vector<Case> &cases, int rounds)
{
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; ++round) {
        for (Case &c : cases) {
            const auto t0 = Clock::now();
            for (int i = 0; i < c.reps; ++i)
                c.work();
            const std::chrono::duration<double> dt = Clock::now() - t0;
            c.best = std::min(c.best, dt.count() / c.reps);
        }
    }
}

} // namespace

int main()
{
    QByteArray source(Size, '\0');
    quint32 x = 12345;
    for (qsizetype i = 0; i < Size; ++i) {
        x = x * 1103515245u + 12345u;
        source[i] = char(x >> 24);
    }
    QByteArray target(Size, '\0');
    TDiamond cipher;

    std::vector<Case> cases = {
        {"plain copy", 50,
         [&] {
             std::memcpy(target.data(), source.constData(), size_t(Size));
             g_sink = quint8(target[Size / 2]);
         }},
        {"CRC-32 pass", 4, [&] { g_sink = Crc32Update(0xFFFFFFFFu, source); }},
        {"SetKey alone", 10, [&] { cipher.SetKey("bench key"); }},
        {"SetKey + CFBEncrypt", 2,
         [&] {
             cipher.SetKey("bench key");
             cipher.CFBEncrypt(target.size(), target);
         }},
        {"SetKey + CFBDecrypt", 2,
         [&] {
             cipher.SetKey("bench key");
             cipher.CFBDecrypt(target.size(), target);
         }},
    };
    Measure(cases, 15);
    const double copy = cases[0].best;
    const double crc = cases[1].best;

    // Checked once, outside the timing: the pair must give the source back.
    std::memcpy(target.data(), source.constData(), size_t(Size));
    cipher.SetKey("bench key");
    cipher.CFBEncrypt(target.size(), target);
    cipher.SetKey("bench key");
    cipher.CFBDecrypt(target.size(), target);
    if (target != source) {
        std::puts("round trip FAILED");
        return 1;
    }

    std::printf("1 MB buffer; ratios against a plain copy and against one CRC-32 pass\n");
    std::printf("%-22s %10s %10s\n", "", "x copy", "x CRC-32");
    for (const Case &c : cases)
        std::printf("%-22s %10.1f %10.2f\n", c.name, c.best / copy, c.best / crc);
    const double worst = std::max(cases[3].best, cases[4].best) / crc;
    std::printf("goal: feedback mode at most 8 x the CRC-32 pass: %s (%.2f)\n",
                worst <= 8.0 ? "met" : "NOT met", worst);
    return 0;
}
