// Closing the real program while its probe waits for a host that never answers, with the longest
// time-out there is: the wait ends at once and the program ends cleanly.
#include "tests/Patience.h"
#include "tests/ProgramSandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using tests::kPatienceMs;

// The program's echo requests so far, from the counters of the network it runs in.
long EchoRequestsSent(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/net/snmp").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Icmp:") || !lines[i + 1].startsWith("Icmp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("OutEchos");
        return at >= 0 && at < values.size() ? values[at].toLong() : -1;
    }
    return -1;
}

TEST(ClosingDuringAProbe, EndsTheWaitAndTheProgramAtOnce)
{
    if (const QString missing = tests::MissingForProgramSandbox(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));

    QTemporaryDir dir, runtime;
    ASSERT_TRUE(dir.isValid() && runtime.isValid());
    const QString exe = dir.filePath(QStringLiteral("norvela"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NORVELA_EXE), exe));
    QFile cfg(dir.filePath(QStringLiteral("norvela.cfg")));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("<Norvela_Config><Params><Refresh>60</Refresh><TimeOut>4294967295</TimeOut></Params>"
              "<Hosts><host address=\"127.0.0.1\" name=\"silent\"/><host address=\"127.0.0.2\"/></Hosts>"
              "<HostNames/></Norvela_Config>");
    cfg.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Loopback stops answering echo requests in the program's own network.
    process.start(unshare, {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("\"$0\" link set lo up && echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all"
                                           " && exec \"$1\""),
                            ip, exe});
    ASSERT_TRUE(process.waitForStarted());

    // The first host's echo request is out: the probe now waits for a reply that never comes.
    QElapsedTimer patience;
    patience.start();
    while (EchoRequestsSent(process.processId()) < 1 && process.state() == QProcess::Running
           && patience.elapsed() < kPatienceMs)
        QThread::msleep(10);
    ASSERT_EQ(EchoRequestsSent(process.processId()), 1) << "the probe did not start";

    QElapsedTimer closing;
    closing.start();
    process.terminate(); // closes the window as a session logout would
    ASSERT_TRUE(process.waitForFinished(kPatienceMs)) << "closing waited for the probe's time-out";
    // Typically a few tens of milliseconds; the bound only has to tell "at once" from the probe's
    // time-out of 49 days.
    EXPECT_LT(closing.elapsed(), kPatienceMs / 2);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("norvela.xml")))) << "the settings were not written";
    std::printf("closing took %lld ms\n", static_cast<long long>(closing.elapsed()));
}

} // namespace
