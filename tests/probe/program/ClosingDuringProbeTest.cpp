// Closing the real program while its probe waits, for a host that never answers with the longest
// time-out there is, or for a name server that never answers: the wait ends at once and the program
// ends cleanly.
#include "tests/Patience.h"
#include "tests/ProgramSandbox.h"
#include "tests/SilentNameServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using tests::EchoRequestsSent;
using tests::kPatienceMs;

// The program copied into a folder of its own, and how it must close.
struct TProgramCopy : tests::TProgramCopy {
    bool Prepare(const QByteArray &config) { return tests::TProgramCopy::Prepare(config, QStringLiteral(NORVELA_EXE)); }

    bool SettingsWritten() const { return QFile::exists(dir.filePath(QStringLiteral("norvela.xml"))); }

    // Closes the window as a session logout would, while the program waits for what; it must end
    // at once and cleanly. Typically a few tens of milliseconds: the bound only has to tell "at
    // once" from a wait that outlasts the patience.
    void ExpectClosesAtOnce(QProcess &process, const char *what) const
    {
        QElapsedTimer closing;
        closing.start();
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(kPatienceMs)) << "closing waited for " << what;
        EXPECT_LT(closing.elapsed(), kPatienceMs / 2);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(SettingsWritten()) << "the settings were not written";
        std::printf("closing during %s took %lld ms\n", what, static_cast<long long>(closing.elapsed()));
    }
};

TEST(ClosingDuringAProbe, EndsTheWaitAndTheProgramAtOnce)
{
    if (const QString missing = tests::MissingForProgramSandbox(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TProgramCopy program;
    ASSERT_TRUE(program.Prepare("<Norvela_Config><Params><Refresh>60</Refresh><TimeOut>4294967295</TimeOut></Params>"
                                "<Hosts><host address=\"127.0.0.1\" name=\"silent\"/><host address=\"127.0.0.2\"/>"
                                "</Hosts><HostNames/></Norvela_Config>"));

    QProcess process;
    // Loopback stops answering echo requests in the program's own network.
    program.StartInOwnNetwork(process, QStringLiteral("echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all"));
    ASSERT_TRUE(process.waitForStarted());

    // The first host's echo request is out: the probe now waits for a reply that never comes.
    QElapsedTimer patience;
    patience.start();
    while (EchoRequestsSent(process.processId()) < 1 && process.state() == QProcess::Running
           && patience.elapsed() < kPatienceMs)
        QThread::msleep(10);
    ASSERT_EQ(EchoRequestsSent(process.processId()), 1) << "the probe did not start";

    program.ExpectClosesAtOnce(process, "the probe's time-out of 49 days");
}

// A network namespace of the test's own, named for ip netns, with loopback up; removed at the end.
struct TNamedNetwork {
    std::string name = "nvc" + std::to_string(getpid());
    bool ok = std::system(("ip netns add " + name + " && ip -n " + name + " link set lo up").c_str()) == 0;
    ~TNamedNetwork() { [[maybe_unused]] int rc = std::system(("ip netns del " + name + " 2>/dev/null").c_str()); }
};

// The silent name server, made in that namespace by a thread that enters it.
std::unique_ptr<tests::TSilentNameServer> SilentNameServerIn(const std::string &netns, const QString &resolvConf)
{
    std::unique_ptr<tests::TSilentNameServer> server;
    std::thread([&] {
        const int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && setns(fd, CLONE_NEWNET) == 0)
            server = std::make_unique<tests::TSilentNameServer>(resolvConf.toStdString());
        if (fd >= 0)
            close(fd);
    }).join();
    return server;
}

// The pass looks the only host's name up, and the name server never answers: closing the window
// ends the lookup's wait and the program at once, the settings written.
// Writes the resolver configuration and hosts file that the program is to see, and starts the
// silent name server in the network.
std::unique_ptr<tests::TSilentNameServer> PrivateResolver(const TProgramCopy &program, const TNamedNetwork &network,
                                                          QString &resolvConf, QString &hosts)
{
    resolvConf = program.dir.filePath(QStringLiteral("resolv.conf"));
    hosts = program.dir.filePath(QStringLiteral("hosts"));
    QFile resolv(resolvConf), hostsFile(hosts);
    if (!resolv.open(QIODevice::WriteOnly) || resolv.write("nameserver 127.0.0.1\n") <= 0
        || !hostsFile.open(QIODevice::WriteOnly) || hostsFile.write("127.0.0.1 localhost\n") <= 0)
        return {};
    resolv.close();
    hostsFile.close();
    return SilentNameServerIn(network.name, resolvConf);
}

// Starts the program in the network, seeing the test's resolver configuration and hosts file in
// ip's own mount namespace; with silent, loopback ignores echo requests there.
void StartIn(QProcess &process, const TProgramCopy &program, const TNamedNetwork &network, const QString &resolvConf,
             const QString &hosts, bool silent)
{
    program.SetUp(process); // with the name server's long waits (RES_OPTIONS)
    const QString silence = silent ? QStringLiteral("echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all && ") : QString();
    process.start(QStandardPaths::findExecutable(QStringLiteral("ip")),
                  {QStringLiteral("netns"), QStringLiteral("exec"), QString::fromStdString(network.name),
                   QStringLiteral("sh"), QStringLiteral("-c"),
                   silence + QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/hosts && exec \"$0\""),
                   program.exe, resolvConf, hosts});
}

// The concurrent pass with its echoes out for hosts that never answer and a name the name server
// never answers: closing ends the pass, the lookup and the program at once, the settings written.
TEST(ClosingDuringAProbe, EndsAConcurrentPassAndItsLookupsAtOnce)
{
    if (const QString missing = tests::MissingForProgramSandbox(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TNamedNetwork network;
    ASSERT_TRUE(network.ok) << "cannot make the network namespace " << network.name;
    TProgramCopy program;
    ASSERT_TRUE(program.Prepare("<Norvela_Config><Params><Refresh>60</Refresh><TimeOut>4294967295</TimeOut>"
                                "<InFlight>64</InFlight><SendGap>0</SendGap></Params>"
                                "<Hosts><host address=\"127.0.0.1\"/><host address=\"hang.test\"/>"
                                "<host address=\"127.0.0.2\"/></Hosts><HostNames/></Norvela_Config>"));
    QString resolvConf, hosts;
    const auto server = PrivateResolver(program, network, resolvConf, hosts);
    ASSERT_TRUE(server && server->Why().empty()) << (server ? server->Why() : "cannot set up the resolver");

    QProcess process;
    StartIn(process, program, network, resolvConf, hosts, true);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(server->WaitForQuery("hang")) << "the pass never looked the name up";
    // Both echoes are out at once, neither waiting for the other nor for the name.
    QElapsedTimer patience;
    patience.start();
    while (EchoRequestsSent(process.processId()) < 2 && process.state() == QProcess::Running
           && patience.elapsed() < kPatienceMs)
        QThread::msleep(10);
    ASSERT_EQ(EchoRequestsSent(process.processId()), 2) << "the echoes did not go out";

    program.ExpectClosesAtOnce(process, "a concurrent pass and its name lookup");
}

TEST(ClosingDuringAProbe, EndsANameLookupAndTheProgramAtOnce)
{
    if (const QString missing = tests::MissingForProgramSandbox(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TNamedNetwork network;
    ASSERT_TRUE(network.ok) << "cannot make the network namespace " << network.name;
    TProgramCopy program;
    ASSERT_TRUE(program.Prepare("<Norvela_Config><Params><Refresh>60</Refresh><TimeOut>1000</TimeOut></Params>"
                                "<Hosts><host address=\"hang.test\" name=\"lookup\"/></Hosts>"
                                "<HostNames/></Norvela_Config>"));
    QString resolvConf, hosts;
    const auto server = PrivateResolver(program, network, resolvConf, hosts);
    ASSERT_TRUE(server && server->Why().empty()) << (server ? server->Why() : "cannot set up the resolver");

    QProcess process;
    StartIn(process, program, network, resolvConf, hosts, false);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(server->WaitForQuery("hang")) << "the pass never looked the name up";

    program.ExpectClosesAtOnce(process, "the name lookup");
}

} // namespace
