#include "app/MainForm.h"
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "platform/core/FilePath.h"
#include "platform/ui/MessageBox.h"
#include "threading/ForceMainThread.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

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

    // Called in the worker with the host text; answers whether the host answered.
    std::function<bool(const std::string &host)> answer = [](const std::string &) { return false; };
    // The host whose probe a stop request cuts short.
    std::string cutShort;
    int passesStarted = 0;
    std::atomic<int> passesEnded{0};

    void RunPass()
    {
        const int ended = passesEnded;
        QBTH_Ping->Execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return passesEnded > ended; }, 10000));
    }

protected:
    bool ProbeHost(const QByteArray &host, quint32) override
    {
        FLog.Add("probe " + host.toStdString() + " at " + std::to_string(FRefreshInd)
                 + (PassRunning() ? "" : " not running"));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return inProbe.Wait(0); }, 10000));
    form->Odwieteraz1Click(nullptr);
    form->TimerRefreshTimer(nullptr);
    EXPECT_EQ(form->passesStarted, 1);

    TCloseAction action = caHide;
    form->FormClose(nullptr, action); // returns at once: the probe is still waiting
    EXPECT_TRUE(form->QBTH_Ping->Running());
    EXPECT_EQ(form->FRefreshInd, -1);
    gate.Set();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->passesEnded == 1; }, 10000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return inProbe.Wait(0); }, 10000));
    form->Odwiekonfiguracje1Click(nullptr);
    const size_t reloaded = ListaElementow.size();
    gate.Set();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->passesEnded == 1; }, 10000));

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

// Destroying the window during a probe waits for the pass, which stops after that probe.
TEST_F(ProbePass, DestroyingTheWindowWaitsForThePass)
{
    AddHost("a");
    AddHost("b");
    TEvent inProbe(true);
    std::atomic<bool> probed{false};
    form->answer = [&](const std::string &) {
        inProbe.Set();
        QThread::msleep(50);
        probed = true;
        return true;
    };
    form->QBTH_Ping->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inProbe.Wait(0); }, 10000));
    form.reset();
    EXPECT_TRUE(probed);
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0"}));
    EXPECT_EQ(StsOf(0), TElement_Host::hsOK);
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
            GTEST_SKIP() << "needs root to start a child as an unprivileged user";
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->passesEnded == 1; }, 10000));
    EXPECT_EQ(log.Take(), (Steps{"repaint", "probe a at 0", "rebuild", "rebuild"}));
    EXPECT_EQ(form->passesStarted, 2);
    form.reset();
}

} // namespace
