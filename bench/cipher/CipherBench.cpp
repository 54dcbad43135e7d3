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

namespace {

constexpr qsizetype Size = 1 << 20;
volatile quint32 g_sink;

// Best of several rounds, each long enough to swamp the clock's resolution.
double Seconds(const std::function<void()> &work, int reps)
{
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i)
            work();
        const std::chrono::duration<double> dt = Clock::now() - t0;
        best = std::min(best, dt.count() / reps);
    }
    return best;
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

    const double copy = Seconds(
        [&] {
            std::memcpy(target.data(), source.constData(), size_t(Size));
            g_sink = quint8(target[Size / 2]);
        },
        50);
    const double crc = Seconds([&] { g_sink = Crc32Update(0xFFFFFFFFu, source); }, 5);
    const double setKey = Seconds([&] { cipher.SetKey("bench key"); }, 20);
    const double encrypt = Seconds(
        [&] {
            std::memcpy(target.data(), source.constData(), size_t(Size));
            cipher.SetKey("bench key");
            cipher.CFBEncrypt(target.size(), target);
        },
        3);
    const double decrypt = Seconds(
        [&] {
            cipher.SetKey("bench key");
            cipher.CFBDecrypt(target.size(), target);
        },
        3);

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
    std::printf("%-34s %10s %10s\n", "", "x copy", "x CRC-32");
    const auto row = [&](const char *name, double t) {
        std::printf("%-34s %10.1f %10.2f\n", name, t / copy, t / crc);
    };
    row("CRC-32 pass", crc);
    row("SetKey alone", setKey);
    row("SetKey + CFBEncrypt (incl. copy)", encrypt);
    row("SetKey + CFBDecrypt", decrypt);
    const double worst = std::max(encrypt, decrypt) / crc;
    std::printf("goal: feedback mode at most 8 x the CRC-32 pass: %s (%.2f)\n",
                worst <= 8.0 ? "met" : "NOT met", worst);
    return 0;
}
