#pragma once
// Serves the metrics over HTTP from libmicrohttpd's own thread: GET or HEAD /metrics in the text
// exposition format, /-/healthy, 404 for other paths and 405 for other methods. A scrape writes
// its text as the client reads it, so neither a slow client nor many idle ones hold up the others,
// a pass or the window.
#include "metrics/ListenAddress.h"
#include "metrics/Metrics.h"

#include <QString>

#include <memory>

struct MHD_Daemon;

class TMetricsServer {
public:
    // Connections at once, idle ones included; more are closed as they come.
    static constexpr unsigned kConnectionLimit = 4000;
    // An idle connection is closed after this many seconds.
    static constexpr unsigned kIdleSeconds = 30;
    // Bytes a request line and its headers may take; a larger request gets an error status.
    static constexpr size_t kRequestMemory = 32 * 1024;

    static constexpr const char *kContentType = "text/plain; version=0.0.4; charset=utf-8";

    // Listens at address and serves metrics until destroyed; metrics must outlive the server.
    // Null when it cannot listen there: error then says why.
    static std::unique_ptr<TMetricsServer> Start(const TListenAddress &address, const TMetrics &metrics,
                                                 QString &error);
    ~TMetricsServer();
    TMetricsServer(const TMetricsServer &) = delete;
    TMetricsServer &operator=(const TMetricsServer &) = delete;

    // Where it listens, the port the kernel chose filled in: 127.0.0.1:9437.
    QString Address() const { return FAddress; }

private:
    TMetricsServer() = default;

    MHD_Daemon *FDaemon = nullptr;
    QString FAddress;
};
