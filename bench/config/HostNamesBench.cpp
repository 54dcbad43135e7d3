// Giving 10,000 hosts their display names from a table of 10,000 entries, as every load of the
// configuration does: IPv6 hosts, matched by address in any spelling, against IPv4 hosts, matched
// by their text alone. A ratio near 1 means an IPv6 table costs no more than a plain one.
#include "BenchRatio.h"
#include "config/Konfig.h"
#include "config/ListaElementow.h"

#include <memory>

namespace {

constexpr int kHosts = 10000;

// Hosts in one spelling, the table in another and in the opposite order, so that each host is
// found by its address and no host is found first by chance.
std::unique_ptr<TKonfig> Configuration(bool v6)
{
    auto k = std::make_unique<TKonfig>();
    for (int i = 0; i < kHosts; ++i) {
        const QString host = v6 ? QStringLiteral("fd00::%1").arg(i + 1, 0, 16)
                                : QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1);
        k->Hosts().push_back(std::make_unique<TKonfigHost_Host>(host, QString()));
    }
    for (int i = kHosts; i-- > 0;) {
        const QString host = v6 ? QStringLiteral("FD00:0:0:0::%1").arg(i + 1, 4, 16, QLatin1Char('0')).toUpper()
                                : QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1);
        k->HostNames().push_back(std::make_unique<TKonfigHostName>(host, QStringLiteral("host %1").arg(i)));
    }
    return k;
}

void NameHosts(benchmark::State &state, bool v6)
{
    const auto k = Configuration(v6);
    TListaElementow elements;
    for (auto _ : state) {
        elements.UtworzZKonfig(*k);
        benchmark::DoNotOptimize(elements.back().get());
    }
    const auto *last = dynamic_cast<const TElement_Host *>(elements.back().get());
    if (!last || last->Nazwa != QStringLiteral("host %1").arg(kHosts - 1))
        state.SkipWithError("a host did not get its name");
}

void BM_NameIPv6Hosts(benchmark::State &state) { NameHosts(state, true); }
void BM_NameIPv4Hosts(benchmark::State &state) { NameHosts(state, false); }

BENCHMARK(BM_NameIPv6Hosts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameIPv4Hosts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::RunAndPrintRatios(argc, argv, {{"BM_NameIPv6Hosts", "BM_NameIPv4Hosts"}});
}
