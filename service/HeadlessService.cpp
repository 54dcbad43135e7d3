/*
 * Runs timed probe passes with two threads: the calling thread keeps the timer and takes the
 * signals, and one worker runs the passes. Start prepares what the worker needs and launches it
 * last; Run then turns ticks into StartPass and SIGHUP into Reload. Results reach the watch, the
 * metrics and, when it opened, the sample store through FResults. FPassLock guards the pass flags
 * and host pointers both threads use, while the configuration and element list are replaced only
 * when no pass is due or running. At the end the worker is joined before the history is closed and
 * the settings are written.
 */
#include "service/HeadlessService.h"

#include "monitor/ConcurrentPass.h"
#include "monitor/StoreSink.h"
#include "platform/core/FreedMemory.h"
#include "qbXML/qbXML.h"
#include "storage/WspolnyXML.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

using TClock = std::chrono::steady_clock;

void Say(const QString &text)
{
    const QByteArray bytes = (QStringLiteral("norvela-service: ") + text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Blocking and waiting must use the same set: sigtimedwait takes a signal reliably only while it
// is blocked, and an unblocked SIGTERM would end the process before Run could write the settings.
sigset_t ServiceSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

QString HomeFolder(const char *variable, const char *fallback)
{
    // A variable that is set but empty counts as unset, so the fallback under the home folder
    // applies then too.
    const QString set = qEnvironmentVariable(variable);
    if (!set.isEmpty())
        return set;
    return QDir::homePath() + QLatin1String(fallback);
}

} // namespace

void BlockServiceSignals()
{
    const sigset_t set = ServiceSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QString ServiceStateFolder()
{
    const QString systemd = qEnvironmentVariable("STATE_DIRECTORY");
    if (!systemd.isEmpty())
        return systemd.section(u':', 0, 0);
    return HomeFolder("XDG_STATE_HOME", "/.local/state") + QStringLiteral("/norvela");
}

QString DesktopConfigFile()
{
    return HomeFolder("XDG_CONFIG_HOME", "/.config") + QStringLiteral("/norvela/norvela.cfg");
}

THeadlessService::THeadlessService(TServiceSettings settings)
    : FSettings(std::move(settings)), FMetrics(FSettings.Metrics.Options)
{
    FResults.AddSink(FMetrics.Sink());
}

THeadlessService::~THeadlessService()
{
    StopWorker();
}

void THeadlessService::StopWorker()
{
    // The destructor calls this again after Run has joined the thread, and also when Start
    // returned early without one; joinable is false in both cases.
    if (FWorker.joinable()) {
        StopPass();
        {
            // FQuit changes under the lock so that the worker cannot test its condition, miss the
            // change and then sleep through the wake-up.
            std::lock_guard<std::mutex> lk(FPassLock);
            FQuit = true;
        }
        FPassWake.notify_all();
        FWorker.join();
    }
    // No scrape may outlast the figures it reads.
    FServer.reset();
}

QString THeadlessService::Load(std::unique_ptr<TKonfig> &konfig, QStringList &notes) const
{
    konfig = std::make_unique<TKonfig>();
    const QString error = konfig->LoadExisting(FSettings.ConfigFile, notes);
    if (!error.isEmpty())
        return QStringLiteral("configuration file %1 cannot be read as the configuration: %2.")
            .arg(FSettings.ConfigFile, error);
    for (const QString &note : notes)
        Say(QStringLiteral("%1: %2").arg(FSettings.ConfigFile, note));
    return {};
}

QString THeadlessService::Start()
{
    std::unique_ptr<TKonfig> konfig;
    QStringList notes;
    if (const QString error = Load(konfig, notes); !error.isEmpty())
        return error;
    if (!QDir().mkpath(FSettings.StateFolder))
        return QStringLiteral("cannot make the state folder %1").arg(FSettings.StateFolder);

    FSettingsFile = std::make_unique<TQBDataStorageXml_WspolnyXML>(FSettings.StateFolder + QStringLiteral("/norvela.xml"));
    try {
        FSettingsFile->Czytaj();
    } catch (const std::exception &e) {
        Say(QStringLiteral("the settings cannot be read (%1); the defaults are used").arg(QString::fromLocal8Bit(e.what())));
    }
    // The command line wins over the stored number, which wins over the built-in default. The
    // lookup passes false so that reading does not create the node.
    int failuresForDown = TWatch::kDefaultFailuresForDown;
    if (TqbXMLNode *user = FSettingsFile->GetNode(QLatin1String(kSettingsSection), tzUserData))
        if (const TqbXMLNode *stored = user->NodeByName(QStringLiteral("FailuresForDown"), false))
            failuresForDown = int(stored->ValueDf(qint64(failuresForDown)));
    FWatch.SetFailuresForDown(FSettings.FailuresForDown.value_or(failuresForDown));
    FWatch.SetHistory(std::make_shared<THistoryLog>(FSettings.StateFolder + QStringLiteral("/norvela.log")));
    // The probe database beside the settings, as the window keeps it. The store says a problem with
    // it on standard error itself, and the service goes on without it.
    FStore = OpenSampleStore(FSettingsFile->NazwaPliku(), konfig->Params(), {});
    // The sink refers to the store itself, so FStore has to stay in place while passes run. Sinks
    // are added before the worker exists.
    if (FStore)
        FResults.AddSink(StoreSink(*FStore));

    if (FSettings.Metrics.Listen) {
        QString error;
        FServer = TMetricsServer::Start(*FSettings.Metrics.Listen, FMetrics, error);
        if (!FServer)
            return error;
        Say(QStringLiteral("serving metrics at http://%1/metrics").arg(FServer->Address()));
    }
    Install(std::move(konfig));
    FMetrics.ConfigLoaded(true, QDateTime::currentMSecsSinceEpoch(), false);
    FWorker = std::thread([this] { Worker(); });
    return {};
}

// Between passes only: the worker holds no element of the list it replaces.
void THeadlessService::Install(std::unique_ptr<TKonfig> konfig)
{
    auto list = std::make_unique<TListaElementow>();
    list->UtworzZKonfig(*konfig);
    std::vector<TElement_Host *> hosts;
    QSet<QString> keys;
    for (const auto &element : *list)
        if (auto *host = dynamic_cast<TElement_Host *>(element.get())) {
            // Two entries with the same key both stay in the list to be probed, while the set
            // holds that key once.
            hosts.push_back(host);
            keys.insert(host->Key);
        }
    // Hosts whose address stays keep their figures and counters.
    FWatch.Retain(keys);
    FMetrics.SetHosts(*list);
    // A refresh of 0 keeps the interval in force: 1000 ms at first, or the previous
    // configuration's after a reload.
    if (const quint32 refresh = konfig->Params().Refresh)
        FRefreshMs = refresh * 1000u;
    // From here on only the parameters are read; the entries live on in the list.
    konfig->Hosts().clear();
    konfig->HostNames().clear();
    FMetrics.SetRefreshSeconds(FRefreshMs / 1000.0);
    ApplyStoreLimits(FStore.get(), konfig->Params());
    {
        // The pointers into the old list are replaced before that list is destroyed by the
        // assignment to FList below; the other order would leave FHosts dangling for a moment.
        std::lock_guard<std::mutex> lk(FPassLock);
        FHosts = std::move(hosts);
    }
    FKonfig = std::move(konfig);
    FList = std::move(list);
    // What reading the file and replacing the list freed goes back to the system, not held
    // beside a service that may run for months.
    platform::ReleaseFreedMemory();
}

void THeadlessService::Reload()
{
    std::unique_ptr<TKonfig> konfig;
    QStringList notes;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The new file is read while the current pass still runs, so a failed load returns without
    // disturbing it. Only a good configuration stops the pass.
    if (const QString error = Load(konfig, notes); !error.isEmpty()) {
        Say(error + QStringLiteral(" The hosts before it are kept."));
        FMetrics.ConfigLoaded(false, now, true);
        return;
    }
    StopPass();
    Install(std::move(konfig));
    FMetrics.ConfigLoaded(true, now, true);
    Say(QStringLiteral("configuration %1 reloaded: %2 hosts").arg(FSettings.ConfigFile).arg(FHosts.size()));
}

void THeadlessService::StartPass()
{
    {
        std::lock_guard<std::mutex> lk(FPassLock);
        // A tick while a pass runs is passed over, as the window's timer does.
        if (FPassRunning || FPassDue)
            return;
        FPassDue = true;
    }
    FPassWake.notify_all();
}

void THeadlessService::StopPass()
{
    // A pass that is due but not yet picked up is dropped, and a running one is told to stop. The
    // wait releases the lock, which the worker needs to clear FPassRunning. FStop is reset only
    // after that, or the running pass could miss the request; left set, it would stop the next
    // pass too.
    std::unique_lock<std::mutex> lk(FPassLock);
    FPassDue = false;
    FStop.Set();
    FPassIdle.wait(lk, [this] { return !FPassRunning; });
    FStop.Reset();
}

void THeadlessService::Worker()
{
    std::unique_lock<std::mutex> lk(FPassLock);
    for (;;) {
        FPassWake.wait(lk, [this] { return FPassDue || FQuit; });
        if (FQuit)
            return;
        // Due turns into running within one hold of the lock, so StopPass cannot find both flags
        // false while a pass is about to begin. The hosts and options are copied here because the
        // pass itself runs unlocked, letting StartPass and StopPass get in.
        FPassDue = false;
        FPassRunning = true;
        const std::vector<TElement_Host *> hosts = FHosts;
        const TConcurrentPassOptions options = PassOptions(FKonfig->Params());
        lk.unlock();

        const auto start = TClock::now();
        const TPassSummary summary = RunConcurrentPass(hosts, options, FResults, FStop, {});
        // A pass cut short by a reload or shutdown is not reported as ended, since its duration
        // would not be that of a full round. The duration comes from the steady clock, which clock
        // adjustments do not affect.
        if (!summary.Stopped)
            FMetrics.PassEnded(std::chrono::duration<double>(TClock::now() - start).count(),
                               QDateTime::currentMSecsSinceEpoch(), summary.KernelDrops);
        // Nobody is told of changes here: the history and the metrics have them.
        FWatch.TakeTold();

        lk.lock();
        FPassRunning = false;
        FPassIdle.notify_all();
    }
}

void THeadlessService::WriteSettings()
{
    if (!FSettingsFile)
        return;
    if (TqbXMLNode *user = FSettingsFile->GetNode(QLatin1String(kSettingsSection), tzUserData)) {
        // The default is stored as an absent node, so a settings file without the entry follows
        // the built-in number.
        if (FWatch.FailuresForDown() == TWatch::kDefaultFailuresForDown)
            user->DeleteByName(QStringLiteral("FailuresForDown"));
        else
            user->Nodes(QStringLiteral("FailuresForDown"))->SetValueInt(FWatch.FailuresForDown());
    }
    FSettingsFile->Zapisz();
}

int THeadlessService::Run()
{
    const sigset_t waitFor = ServiceSignals();
    auto next = TClock::now();
    for (;;) {
        const auto now = TClock::now();
        if (now >= next) {
            StartPass();
            // Counting from the planned time keeps the ticks from drifting. With a 1000 ms
            // interval and a tick planned at 5000, waking at 5200 plans 6000; waking at 9000 also
            // gives 6000, which is past, so the next becomes 10000.
            next += std::chrono::milliseconds(FRefreshMs);
            // After a long stall the timer starts afresh rather than catching up.
            if (next <= now)
                next = now + std::chrono::milliseconds(FRefreshMs);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - TClock::now());
        // A negative timeout is invalid, so a deadline already passed becomes 0 and the call
        // merely polls. 2500000000 ns splits into 2 s and 500000000 ns.
        const long long ns = std::max<long long>(0, wait.count());
        const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
        // On a timeout the result is -1, which matches no branch below, and the loop goes round to
        // the timer check.
        const int signal = sigtimedwait(&waitFor, nullptr, &timeout);
        if (signal == SIGHUP) {
            Reload();
            // The new list is probed at once, and the timer starts from here.
            next = TClock::now();
        } else if (signal == SIGTERM || signal == SIGINT) {
            break;
        }
    }
    // The worker has to be gone first: a running pass could still report changes to the history
    // that is closed next.
    StopWorker();
    // The history's writer writes what is queued before it ends.
    FWatch.SetHistory(nullptr);
    WriteSettings();
    return 0;
}
