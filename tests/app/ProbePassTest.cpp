#include "app/MainForm.h"
#include "app/TrayIcon.h"
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "platform/core/FilePath.h"
#include "platform/ui/MessageBox.h"
#include "tests/Patience.h"
#include "tests/Requirements.h"
#include "threading/ForceMainThread.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

using namespace platform;

namespace {

// What the pass did, in order, from both threads.
class PassLog {
public:
    void Add(const std::string &what)
    {
        std::lock_guard<std::mutex> lk(FLock);
        FItems.push_back(what);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lk(FLock);
        return std::exchange(FItems, {});
    }

private:
    std::mutex FLock;
    std::vector<std::string> FItems;
};

// A window whose probe follows a script and which logs its repaints and rebuilds.
class PassForm : public TMainForm {
public:
    explicit PassForm(PassLog &log) : FLog(log)
    {
        const auto terminate = QBTH_Ping->OnTerminate;
        QBTH_Ping->OnTerminate = [this, terminate](QObject *s) {
            terminate(s);
            ++passesEnded;
        };
        QBTH_Ping->OnStart = [this](QObject *) { ++passesStarted; };
    }
    // The pass calls into this class: stop it before this part of the window goes.
    ~PassForm() override
    {
        delete QBTH_Ping;
        QBTH_Ping = nullptr;
    }
    using TMainForm::FormClose;
    using TMainForm::QBTH_PingExecute2;
    using TMainForm::Odwiekonfiguracje1Click;
    using TMainForm::Odwieteraz1Click;
    using TMainForm::TimerRefreshTimer;
    using TMainForm::FWatch;

    // Called in the worker with the host text; answers whether the host answered. Empty: the
    // window's own probe sends a real echo request.
    std::function<bool(const std::string &host)> answer = [](const std::string &) { return false; };
    // The host whose probe a stop request cuts short.
    std::string cutShort;
    int passesStarted = 0;
    std::atomic<int> passesEnded{0};

    void RunPass()
    {
        const int ended = passesEnded;
        QBTH_Ping->Execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return passesEnded > ended; }, tests::kPatienceMs));
    }

protected:
    bool ProbeHost(const QByteArray &host, quint32 timeOut) override
    {
        FLog.Add("probe " + host.toStdString() + " at " + std::to_string(FRefreshInd)
                 + (PassRunning() ? "" : " not running"));
        if (!answer)
            return TMainForm::ProbeHost(host, timeOut);
        if (host.toStdString() == cutShort)
            FLastProbe.Outcome = TPingOutcome::Interrupted;
        return answer(host.toStdString());
    }
    void OdswiezListe() override
    {
        FLog.Add("rebuild");
        FInRebuild = true;
        TMainForm::OdswiezListe();
        FInRebuild = false;
    }
    void OdrysujListe() override
    {
        if (!FInRebuild)
            FLog.Add("repaint");
        TMainForm::OdrysujListe();
    }

private:
    PassLog &FLog;
    bool FInRebuild = false;
};

void AddText(const QString &text) { ListaElementow.push_back(std::make_unique<TElement_Text>(text)); }
void AddHost(const QString &host) { ListaElementow.push_back(std::make_unique<TElement_Host>(host, QString())); }

TElement_Host::TSts StsOf(size_t i)
{
    return dynamic_cast<TElement_Host &>(*ListaElementow[i]).Sts;
}

using Steps = std::vector<std::string>;

struct ProbePass : ::testing::Test {
    QTemporaryDir dir; // a reload writes the example configuration here
    MessageBoxInterceptor boxes;
    PassLog log;
    std::unique_ptr<PassForm> form = std::make_unique<PassForm>(log);

    void SetUp() override
    {
        SetExecutableFileName(dir.path() + "/norvela");
        ListaElementow.clear();
    }
    void TearDown() override
    {
        form.reset();
        ListaElementow.clear();
        SetExecutableFileName({});
    }
};

// One address written twice (a range over a host line, a second spelling) is probed once a pass:
// every row of it shows the result, and its figures and its count of failures advance once.
TEST_F(ProbePass, AnAddressListedTwiceIsProbedOnceAPass)
{
    TKonfig k;
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.1"), QStringLiteral("one")));
    k.Hosts().push_back(std::make_unique<TKonfigHost_IPRange>(QStringLiteral("127.0.0.1-127.0.0.2")));
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.01"), QString()));
    ListaElementow.UtworzZKonfig(k);
    form->answer = [](const std::string &) { return false; };
    form->RunPass();
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe 127.0.0.1 at 0", "rebuild", "repaint", "rebuild", "repaint",
                                 "probe 127.0.0.2 at 2", "rebuild", "repaint", "rebuild", "rebuild"}));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(StsOf(i), TElement_Host::hsBrak) << i;
    form->RunPass();
    const auto figures = form->FWatch.Figures(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->Probes(), 2);
    EXPECT_EQ(figures->ConsecutiveFailures(), 2);
}

TEST_F(ProbePass, OnlyCaptionsProbesNothingAndRebuildsOnce)
{
    AddText("one");
    AddText("two");
    form->RunPass();
    EXPECT_EQ(log.Take(), Steps{"rebuild"});
    EXPECT_EQ(form->lb->Count(), 2);
    EXPECT_EQ(form->FRefreshInd, -1);
}

// The first pass changes every host and rebuilds after each; later passes rebuild only on a change.
// What the main thread starts during a pass (an editor, a viewer, a thread of its own) keeps
// every CPU the process may run on, and so does the main thread after the pass.
TEST_F(ProbePass, WhatTheMainThreadStartsDuringAPassKeepsEveryCpu)
{
    const auto cpus = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    };
    const cpu_set_t before = cpus();
    AddHost("a");
    AddHost("b");
    bool threadKept = false, childKept = false;
    form->answer = [&](const std::string &h) {
        if (h == "b")
            ForceMainThread([&] {
                std::thread([&] {
                    const cpu_set_t set = cpus();
                    threadKept = CPU_EQUAL(&set, &before);
                }).join();
                const pid_t child = fork();
                if (child == 0) {
                    const cpu_set_t set = cpus();
                    _exit(CPU_EQUAL(&set, &before) ? 0 : 1);
                }
                int status = 0;
                childKept = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
                            && WEXITSTATUS(status) == 0;
            });
        return true;
    };
    form->RunPass();
    EXPECT_TRUE(threadKept);
    EXPECT_TRUE(childKept);
    const cpu_set_t after = cpus();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
}

TEST_F(ProbePass, RebuildsAtOnceOnAChangeAndOnlyThen)
{
    AddHost("a");
    AddHost("b");
    AddText("caption");
    AddHost("c");
    bool aAnswers = true;
    form->answer = [&](const std::string &h) { return h == "c" || (h == "a" && aAnswers); };

    form->RunPass();
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0", "rebuild", "repaint", "probe b at 1", "rebuild",
                                 "repaint", "probe c at 3", "rebuild", "rebuild"}));
    EXPECT_EQ(StsOf(0), TElement_Host::hsOK);
    EXPECT_EQ(StsOf(1), TElement_Host::hsBrak);
    EXPECT_EQ(StsOf(3), TElement_Host::hsOK);
    EXPECT_EQ(form->lb->Count(), 4);

    form->RunPass();
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0", "repaint", "probe b at 1", "repaint", "probe c at 3",
                                 "rebuild"}));

    aAnswers = false;
    form->RunPass();
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0", "rebuild", "repaint", "probe b at 1", "repaint",
                                 "probe c at 3", "rebuild"}));
    EXPECT_EQ(StsOf(0), TElement_Host::hsBrak);
    EXPECT_EQ(form->FRefreshInd, -1);
}

// The pass looks for a stop at the top of each iteration, before the repaint and before a rebuild
// on change. A stop seen at the top still rebuilds at the end; a stop seen inside an iteration
// returns at once. The body runs here in the main thread with a stop that comes at the n-th look.
TEST_F(ProbePass, EachStopCheckEndsThePassAtItsPlace)
{
    const struct {
        int stopAt; // 0: never
        Steps steps;
        int refreshInd;
        TElement_Host::TSts sts;
    } cases[] = {
        {1, {"rebuild"}, -1, TElement_Host::hsNieWiem},
        {2, {}, 0, TElement_Host::hsNieWiem},
        {3, {"repaint", "probe a at 0 not running"}, 0, TElement_Host::hsOK},
        {0, {"repaint", "probe a at 0 not running", "rebuild", "rebuild"}, -1, TElement_Host::hsOK},
    };
    form->answer = [](const std::string &) { return true; };
    for (const auto &c : cases) {
        ListaElementow.clear();
        AddHost("a");
        int looks = 0;
        form->QBTH_PingExecute2(form->QBTH_Ping, {}, [&] { return ++looks == c.stopAt; }, nullptr);
        EXPECT_EQ(log.Take(), c.steps) << c.stopAt;
        EXPECT_EQ(form->FRefreshInd, c.refreshInd) << c.stopAt;
        EXPECT_EQ(StsOf(0), c.sts) << c.stopAt;
        form->FRefreshInd = -1;
    }
}

TEST_F(ProbePass, AProbeErrorCountsAsNoAnswer)
{
    AddHost("a");
    AddHost("b");
    form->answer = [](const std::string &h) -> bool {
        if (h == "a")
            throw std::runtime_error("probe failed");
        return true;
    };
    form->RunPass();
    EXPECT_EQ(StsOf(0), TElement_Host::hsBrak);
    EXPECT_EQ(StsOf(1), TElement_Host::hsOK);
}

// Closing while the pass is inside a probe: the new status is kept, its rebuild and the rest of
// the pass are skipped. "Refresh now" and timer ticks meanwhile start nothing.
TEST_F(ProbePass, ClosingDuringAProbeKeepsItsStatusAndSkipsTheRebuild)
{
    AddHost("a");
    AddHost("b");
    TEvent inProbe(true), gate(true);
    form->answer = [&](const std::string &) {
        inProbe.Set();
        gate.Wait();
        return true;
    };
    form->QBTH_Ping->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inProbe.Wait(0); }, tests::kPatienceMs));
    form->Odwieteraz1Click(nullptr);
    form->TimerRefreshTimer(nullptr);
    EXPECT_EQ(form->passesStarted, 1);

    TCloseAction action = caHide;
    form->FormClose(nullptr, action); // returns at once: the probe is still waiting
    EXPECT_TRUE(form->QBTH_Ping->Running());
    EXPECT_EQ(form->FRefreshInd, -1);
    gate.Set();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->passesEnded == 1; }, tests::kPatienceMs));
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0"}));
    EXPECT_EQ(StsOf(0), TElement_Host::hsOK);
    EXPECT_EQ(StsOf(1), TElement_Host::hsNieWiem);
    EXPECT_EQ(form->FRefreshInd, -1);
}

// A probe whose wait a stop request cut short has no result: nothing is stored or rebuilt, and
// the pass ends there.
TEST_F(ProbePass, AProbeCutShortStoresNothing)
{
    AddHost("a");
    AddHost("b");
    form->cutShort = "a";
    form->RunPass();
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0"}));
    EXPECT_EQ(StsOf(0), TElement_Host::hsNieWiem);
    EXPECT_EQ(StsOf(1), TElement_Host::hsNieWiem);
}

// A reload while the pass probes an old element: that element stays alive for the pass, which
// goes on with the new list.
TEST_F(ProbePass, ReloadDuringAPassKeepsTheProbedElementAlive)
{
    AddHost("old0");
    AddHost("old1");
    TEvent inProbe(true), gate(true);
    form->answer = [&](const std::string &h) {
        if (h == "old0") {
            inProbe.Set();
            gate.Wait();
        }
        return true;
    };
    form->QBTH_Ping->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inProbe.Wait(0); }, tests::kPatienceMs));
    form->Odwiekonfiguracje1Click(nullptr);
    const size_t reloaded = ListaElementow.size();
    gate.Set();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->passesEnded == 1; }, tests::kPatienceMs));

    const Steps steps = log.Take();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[1], "probe old0 at 0");
    EXPECT_EQ(steps[2], "rebuild") << "old0 changed: the rows are rebuilt, from the new list";
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "probe old1 at 1"), 0);
    EXPECT_EQ(ListaElementow.size(), reloaded);
    for (size_t i = 0; i < ListaElementow.size(); ++i)
        if (auto *h = dynamic_cast<TElement_Host *>(ListaElementow[i].get())) {
            EXPECT_EQ(h->Sts, i == 0 ? TElement_Host::hsNieWiem : TElement_Host::hsOK) << i;
        }
}

// Destroying the window during a probe waits for the pass, which stops after that probe. The
// probe lasts until the stop is asked, and then needs the main thread once more: only a
// destruction that waits for the pass, serving its calls meanwhile, lets it end.
TEST_F(ProbePass, DestroyingTheWindowWaitsForThePass)
{
    AddHost("a");
    AddHost("b");
    TEvent inProbe(true);
    std::atomic<bool> probed{false};
    TEvent *stopAsked = form->QBTH_Ping->OnDoTerminateEvent();
    form->answer = [&](const std::string &) {
        inProbe.Set();
        stopAsked->Wait();
        ForceMainThread([&] { probed = true; });
        return true;
    };
    form->QBTH_Ping->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inProbe.Wait(0); }, tests::kPatienceMs));
    form.reset();
    EXPECT_TRUE(probed);
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0"}));
    EXPECT_EQ(StsOf(0), TElement_Host::hsOK);
}

// A setting of this process's own network namespace, put back when the test ends.
class NamespaceSetting {
public:
    NamespaceSetting(const char *path, const QByteArray &value) : FPath(path)
    {
        QFile f(FPath);
        if (f.open(QIODevice::ReadOnly))
            FOld = f.readAll();
        FOk = !FOld.isEmpty() && Write(value);
    }
    ~NamespaceSetting()
    {
        if (FOk)
            Write(FOld);
    }
    bool Ok() const { return FOk; }
    bool Write(const QByteArray &value) const
    {
        QFile f(FPath);
        return f.open(QIODevice::WriteOnly) && f.write(value) == value.size() && f.flush();
    }

private:
    QString FPath;
    QByteArray FOld;
    bool FOk = false;
};

// Real passes over 127.0.0.1 in the test's own network namespace, where the host is silenced
// and brought back: the rows, their tooltips, the tray and the history follow each change. A pass
// that must see an answer waits with the suite's patience, so that a busy machine cannot turn the
// answer into silence; a silent pass waits 300 ms.
// The concurrent pass, chosen in the configuration: every host of a list gets its result from
// one pass, an address written twice is probed once, the rows are repainted at most once a frame
// rather than once a host, and no host is probed through the one-at-a-time path.
TEST_F(ProbePass, AConcurrentPassProbesEveryHostAndRepaintsAtMostOnceAFrame)
{
    if (qgetenv("NORVELA_TEST_NETWORK") != "private")
        GTEST_SKIP() << tests::Unmet("needs the tests' private network namespace");
    NamespaceSetting silence("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0");
    if (!silence.Ok())
        GTEST_SKIP() << tests::Unmet("cannot make loopback answer in this namespace");
    {
        QFile cfg(dir.filePath("norvela.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(QStringLiteral("<Norvela_Config><Params><Refresh>3600</Refresh><TimeOut>%1</TimeOut>"
                                 "<InFlight>1000</InFlight><SendGap>0</SendGap></Params><Hosts>"
                                 "<text value=\"loopback\"/><IPRange range=\"127.0.1.0-127.0.1.255\"/>"
                                 "<IPRange range=\"127.0.2.0-127.0.2.255\"/><IPRange range=\"127.0.3.0-127.0.3.255\"/>"
                                 "<host address=\"127.0.1.07\"/></Hosts></Norvela_Config>")
                      .arg(tests::kPatienceMs)
                      .toUtf8());
    }
    struct Sequential {
        ~Sequential() { Konfig.Params().InFlight = 0; }
    } afterwards;
    form->answer = [](const std::string &) { return false; };
    form->Odwiekonfiguracje1Click(nullptr);
    ASSERT_TRUE(Konfig.Params().Concurrent());
    ASSERT_EQ(ListaElementow.size(), 1u + 3 * 256 + 1);
    log.Take();
    form->RunPass();
    const Steps steps = log.Take();
    for (size_t i = 1; i < ListaElementow.size(); ++i)
        ASSERT_EQ(StsOf(i), TElement_Host::hsOK) << i;
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "repaint"), 0);
    EXPECT_LT(std::count(steps.begin(), steps.end(), "rebuild"), 100);
    EXPECT_EQ(steps.back(), "rebuild");
    for (const auto &step : steps)
        EXPECT_EQ(step.rfind("probe", 0), std::string::npos) << step;
    EXPECT_EQ(form->FWatch.Figures("127.0.1.7")->Probes(), 1);
    EXPECT_EQ(form->FRefreshInd, -1);
}

TEST_F(ProbePass, ARealHostThatFallsSilentAndAnswersAgain)
{
    // Never touch the machine's own network settings.
    if (qgetenv("NORVELA_TEST_NETWORK") != "private")
        GTEST_SKIP() << tests::Unmet("needs the tests' private network namespace");
    NamespaceSetting pingSockets("/proc/sys/net/ipv4/ping_group_range", "0 2147483647");
    NamespaceSetting silence("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0");
    if (!silence.Ok())
        GTEST_SKIP() << tests::Unmet("cannot silence loopback in this namespace");
    {
        QFile cfg(dir.filePath("norvela.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("<Norvela_Config><Params><Refresh>3600</Refresh><TimeOut>300</TimeOut></Params>"
                  "<Hosts><host address=\"127.0.0.1\" name=\"petla\"/></Hosts></Norvela_Config>");
    }
    const auto answeringPass = [&] {
        Konfig.Params().TimeOut = tests::kPatienceMs;
        form->RunPass();
    };
    const auto silentPass = [&] {
        Konfig.Params().TimeOut = 300;
        form->RunPass();
    };
    const QString history = dir.filePath("norvela.log");
    form->FWatch.SetHistory(std::make_shared<THistoryLog>(history));
    form->answer = nullptr;
    form->Odwiekonfiguracje1Click(nullptr);
    ASSERT_EQ(ListaElementow.size(), 1u);
    TTrayIcon &tray = *form->TrayIcon();
    EXPECT_EQ(tray.ToolTip(), "Norvela: 1 host, not probed yet");

    const auto now = [] { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"); };
    // The row's tooltip, line by line, and the time after "up since" or "down since".
    const auto rowTip = [&] {
        // The history's writer and the tooltip both read the local time zone, which the C library
        // guards with a lock the thread checker cannot see: waiting for the writer orders them.
        form->FWatch.History()->Flush();
        return form->lb->OnToolTip(0).split('\n');
    };
    const auto since = [](const QString &line) { return line.section(" since ", 1); };

    answeringPass();
    ASSERT_EQ(StsOf(0), TElement_Host::hsOK);
    EXPECT_EQ(tray.ToolTip(), "Norvela: 1 host answers");
    QStringList tip = rowTip();
    ASSERT_EQ(tip.size(), 5) << tip.join('|').toStdString();
    EXPECT_EQ(tip[0], "petla (127.0.0.1)");
    EXPECT_TRUE(tip[1].startsWith("answered in ")) << tip[1].toStdString();
    EXPECT_EQ(tip[2], "lost 0 of the last 1 probes (0%)");
    EXPECT_TRUE(tip[3].startsWith("round trip min ")) << tip[3].toStdString();
    EXPECT_TRUE(tip[4].startsWith("up since ")) << tip[4].toStdString();

    // The row and the tray turn red at the first failure; the history says "down" after the
    // failures in a row that the change rule asks for (2 by default).
    ASSERT_EQ(form->FWatch.FailuresForDown(), 2);
    ASSERT_TRUE(silence.Write("1"));
    const QString wentSilent = now();
    silentPass();
    ASSERT_EQ(StsOf(0), TElement_Host::hsBrak);
    EXPECT_EQ(tray.ToolTip(), "Norvela: 1 host does not answer");
    form->FWatch.History()->Flush();
    EXPECT_EQ(QFileInfo(history).size(), 0) << "one failure is no change yet";
    silentPass();
    tip = rowTip();
    ASSERT_EQ(tip.size(), 5) << tip.join('|').toStdString();
    EXPECT_EQ(tip[1], "no answer");
    EXPECT_EQ(tip[2], "lost 2 of the last 3 probes (67%)");
    EXPECT_TRUE(tip[3].startsWith("round trip min ")) << "the answer is still in the window";
    EXPECT_TRUE(tip[4].startsWith("down since ")) << tip[4].toStdString();
    EXPECT_GE(since(tip[4]), wentSilent);

    ASSERT_TRUE(silence.Write("0"));
    const QString cameBack = now();
    answeringPass();
    ASSERT_EQ(StsOf(0), TElement_Host::hsOK);
    EXPECT_EQ(tray.ToolTip(), "Norvela: 1 host answers");
    tip = rowTip();
    ASSERT_EQ(tip.size(), 5) << tip.join('|').toStdString();
    EXPECT_EQ(tip[2], "lost 2 of the last 4 probes (50%)");
    EXPECT_TRUE(tip[4].startsWith("up since ")) << tip[4].toStdString();
    EXPECT_GE(since(tip[4]), cameBack);

    // A reload: the tray knows nothing of the new list, the host keeps its figures.
    form->Odwiekonfiguracje1Click(nullptr);
    EXPECT_EQ(tray.ToolTip(), "Norvela: 1 host, not probed yet");
    EXPECT_EQ(rowTip().value(2), "lost 2 of the last 4 probes (50%)");

    form->FWatch.History()->Flush();
    QFile file(history);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3) << "two changes and the end of the last line";
    const QList<QByteArray> down = lines[0].split('\t'), up = lines[1].split('\t');
    EXPECT_EQ(down.mid(1), (QList<QByteArray>{"down", "127.0.0.1", "petla", "no answer"}));
    ASSERT_EQ(up.size(), 5);
    EXPECT_EQ(up.mid(1, 3), (QList<QByteArray>{"up", "127.0.0.1", "petla"}));
    EXPECT_TRUE(up[4].startsWith("answered in ")) << up[4].toStdString();
    EXPECT_LE(down[0], up[0]);
}

// Runs this one test again in a child process as the unprivileged user "nobody", whom the process
// limit binds (root is not bound by it). False when the child failed or did not end in time.
bool RunThisTestAsNobody()
{
    const std::string filter = std::string("--gtest_filter=")
        + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "."
        + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("NORVELA_AS_NOBODY", "1", 1);
        setenv("TMPDIR", "/tmp", 1);
        unsetenv("XDG_RUNTIME_DIR");
        const gid_t none[] = {65534};
        if (setgroups(1, none) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        char exe[] = "/proc/self/exe";
        char *const argv[] = {exe, const_cast<char *>(filter.c_str()), nullptr};
        execv(exe, argv);
        _exit(4);
    }
    if (pid < 0)
        return false;
    int status = 0;
    // A hang in the child shows as a failure here, not as a test that never ends.
    for (int waited = 0; waited < 3000; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        QThread::msleep(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// The system refuses the pass its thread (the user's process limit is reached): the tick fails
// with that error, the window is not left "running" for ever, the next tick starts the pass, and
// destroying the window does not hang.
TEST_F(ProbePass, AThreadTheSystemRefusesIsTriedAgainAtTheNextTick)
{
    if (!std::getenv("NORVELA_AS_NOBODY")) {
        if (geteuid() != 0)
            GTEST_SKIP() << tests::Unmet("needs root to start a child as an unprivileged user");
        EXPECT_TRUE(RunThisTestAsNobody());
        return;
    }
    AddHost("a");
    rlimit normal{};
    ASSERT_EQ(getrlimit(RLIMIT_NPROC, &normal), 0);
    rlimit none = normal;
    none.rlim_cur = 1; // this process alone already reaches it
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &none), 0);
    EXPECT_THROW(form->TimerRefreshTimer(nullptr), std::system_error);
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &normal), 0);
    EXPECT_FALSE(form->QBTH_Ping->Running());
    EXPECT_EQ(form->passesEnded, 0);
    EXPECT_EQ(log.Take(), Steps{});

    form->TimerRefreshTimer(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->passesEnded == 1; }, tests::kPatienceMs));
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0", "rebuild", "rebuild"}));
    EXPECT_EQ(form->passesStarted, 2);
    form.reset();
}

} // namespace
