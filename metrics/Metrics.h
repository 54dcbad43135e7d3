#pragma once
// What the program serves to Prometheus: per-host counters fed by the results' sink, figures of
// each pass and configuration load, and their text exposition, read by a scrape without a lock
// that a pass could wait on.
#include "config/ListaElementow.h"
#include "monitor/Record.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct TMetricsOptions {
    // A histogram of round trips per host: 23 lines a host, which long lists may do without.
    bool Histogram = true;
};

class TMetrics {
public:
    using TOptions = TMetricsOptions;
    // Round-trip buckets: 50 us doubling up to 26.2144 s, then +Inf.
    static constexpr int kBuckets = 20;
    static constexpr uint32_t kFirstBucketMicros = 50;
    // The bucket of a round trip: the first whose bound it does not pass; kBuckets past the last.
    static int BucketOf(uint32_t roundTripMicros);

    explicit TMetrics(TOptions options = {});
    ~TMetrics();
    TMetrics(const TMetrics &) = delete;
    TMetrics &operator=(const TMetrics &) = delete;

    const TOptions &Options() const { return FOptions; }

    // The hosts of a list just built from a configuration: one series per address (the first
    // element of it gives the labels), its group the last caption line above it. Hosts that stay
    // keep their counters. Any thread.
    void SetHosts(const TListaElementow &list);
    // One result, as TResults hands it to its sinks. Any thread; a short lock and no allocation.
    void Record(const TRecordedProbe &probe);
    TResults::TSink Sink()
    {
        return [this](const TRecordedProbe &probe) { Record(probe); };
    }

    // A pass ended after `seconds`, at endMs (milliseconds since the epoch).
    void PassEnded(double seconds, qint64 endMs, uint64_t kernelDrops);
    // The configuration was loaded: taken (ok) or refused, the hosts before it kept. The first
    // load at start is no reload.
    void ConfigLoaded(bool ok, qint64 whenMs, bool reload);
    void SetRefreshSeconds(double seconds);

    // One scrape: the text exposition of the figures as they stand, written as it is read, so
    // that a slow reader holds little memory and no lock.
    class TScrape {
    public:
        virtual ~TScrape() = default;
        // Up to max bytes of the text; 0 once it is all read.
        virtual size_t Read(char *to, size_t max) = 0;
    };
    std::unique_ptr<TScrape> Scrape() const;
    // The whole text at once.
    QByteArray Text() const;

    struct THostTable;

private:
    const TOptions FOptions;
    std::mutex FReplaceLock; // one SetHosts at a time
    mutable std::mutex FLock; // over the table's counters as Record writes them, and the table's swap
    std::shared_ptr<const THostTable> FTable;
    size_t FNextPlace = 0;

    struct TProgram {
        std::atomic<uint64_t> Passes{0};
        std::atomic<double> PassSeconds{0};
        std::atomic<qint64> PassEndMs{0};
        std::atomic<uint64_t> KernelDrops{0};
        std::atomic<uint64_t> Reloads{0};
        std::atomic<bool> LastLoadOk{false};
        std::atomic<qint64> LastLoadOkMs{0};
        std::atomic<double> RefreshSeconds{0};
    };
    TProgram FProgram;
};

// A label value as the text format writes it between quotes.
std::string EscapeLabelValue(const QString &value);
