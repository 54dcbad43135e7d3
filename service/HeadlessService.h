#pragma once
// The program without a window: reads the configuration, probes its hosts on the timer with the
// concurrent pass in a worker thread, writes the history of changes and the probe database,
// serves the metrics, reloads the configuration on SIGHUP and ends on SIGTERM or SIGINT with its
// settings written.
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "metrics/MetricsCommandLine.h"
#include "metrics/MetricsServer.h"
#include "monitor/Record.h"
#include "store/SampleStore.h"
#include "platform/core/EchoStop.h"
#include "watch/Watch.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TQBDataStorageXml_WspolnyXML;

struct TServiceSettings {
    QString ConfigFile;
    QString StateFolder; // settings (norvela.xml), history (norvela.log), probe database (norvela.db)
    TMetricsCommandLine Metrics;
    std::optional<int> FailuresForDown; // given on the command line: kept in the settings
};

class THeadlessService {
public:
    explicit THeadlessService(TServiceSettings settings);
    ~THeadlessService();
    THeadlessService(const THeadlessService &) = delete;
    THeadlessService &operator=(const THeadlessService &) = delete;

    // Loads the configuration, reads the settings, opens the history and starts serving. What
    // keeps the service from starting, in words; empty when it started.
    QString Start();
    // Probes on the timer until SIGTERM or SIGINT, reloading on SIGHUP, then stops the pass and
    // writes the settings. The three signals must be blocked in every thread: call
    // BlockServiceSignals before any thread starts. Gives the exit status.
    int Run();

    // Where the metrics are served; empty when they are not.
    QString MetricsAddress() const { return FServer ? FServer->Address() : QString(); }

    static constexpr const char *kSettingsSection = "Service";

private:
    // A configuration read whole, or the error in words.
    QString Load(std::unique_ptr<TKonfig> &konfig, QStringList &notes) const;
    void Install(std::unique_ptr<TKonfig> konfig);
    void Reload();
    void StartPass();
    void StopPass();
    // Ends the worker and the server; the figures stay.
    void StopWorker();
    void Worker();
    void WriteSettings();

    const TServiceSettings FSettings;
    std::unique_ptr<TQBDataStorageXml_WspolnyXML> FSettingsFile;
    // No tooltip shows the last probes' figures here.
    TWatch FWatch{false};
    TResults FResults{FWatch};
    TMetrics FMetrics;
    std::unique_ptr<TSampleStore> FStore;
    std::unique_ptr<TMetricsServer> FServer;

    std::unique_ptr<TKonfig> FKonfig;
    std::unique_ptr<TListaElementow> FList;
    quint32 FRefreshMs = 1000;

    // The worker and what it shares with the main thread.
    std::mutex FPassLock;
    std::condition_variable FPassWake, FPassIdle;
    bool FPassDue = false, FPassRunning = false, FQuit = false;
    std::vector<TElement_Host *> FHosts;
    platform::TEchoStop FStop;
    std::thread FWorker;
};

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and every thread it starts later, so
// that Run takes them in its own time.
void BlockServiceSignals();

// $STATE_DIRECTORY (the first of its folders) when systemd gives one, else
// $XDG_STATE_HOME/norvela (by default ~/.local/state/norvela).
QString ServiceStateFolder();
// The desktop program's configuration: $XDG_CONFIG_HOME/norvela/norvela.cfg.
QString DesktopConfigFile();
