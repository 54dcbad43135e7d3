// Runs the real program, copied into a folder of its own, and looks at what it does with its
// configuration file there. Qt's offscreen platform: nobody can click, so a message box is
// answered at once and logged on stderr.
#include "qbXML/qbXML.h"
#include "tests/Patience.h"
#include "tests/ProgramSandbox.h"
#include "tests/Utf16.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using tests::kPatienceMs;

QByteArray ReadFileBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reports the first time the program closes a file of that name in the folder without writing it,
// i.e. after it has read it.
class ReadWatch
{
public:
    ReadWatch(const QString &dir, const QString &name) : FName(QFile::encodeName(name))
    {
        FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd >= 0)
            ::inotify_add_watch(FFd, QFile::encodeName(dir).constData(), IN_CLOSE_NOWRITE);
    }
    ~ReadWatch()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Wait(QProcess &process)
    {
        QElapsedTimer t;
        t.start();
        while (FFd >= 0 && t.elapsed() < kPatienceMs && process.state() == QProcess::Running) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            alignas(inotify_event) char buf[4096];
            const ssize_t n = ::read(FFd, buf, sizeof buf);
            for (ssize_t i = 0; i < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
                if (e->len && FName == e->name)
                    return true;
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return false;
    }

private:
    int FFd = -1;
    QByteArray FName;
};

class Program : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && runtime.isValid());
        exe = dir.filePath(QStringLiteral("norvela"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(NORVELA_EXE), exe));
        cfg = dir.filePath(QStringLiteral("norvela.cfg"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(runtime.path());   // not the program's folder: it must find its files by itself
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Reads stderr until done() holds, or the program ends.
    bool WaitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < kPatienceMs) {
            if (process.state() != QProcess::Running && !process.bytesAvailable())
                break;
            process.waitForReadyRead(200);
            err += QString::fromUtf8(process.readAllStandardError());
        }
        return done();
    }
    bool WaitForStderr(const QString &text)
    {
        return WaitUntil([&] { return err.contains(text); });
    }

    // Asks the program to end as a session logout would, and expects a clean end.
    void EndCleanly()
    {
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(kPatienceMs));
        err += QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(err);
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(err);
    }

    // What lies in the program's folder besides the program, its configuration, the window
    // settings and the probe database it keeps (whose log and index go with a clean end).
    QStringList Extra() const
    {
        QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        files.removeAll(QStringLiteral("norvela"));
        files.removeAll(QStringLiteral("norvela.cfg"));
        files.removeAll(QStringLiteral("norvela.xml"));
        files.removeAll(QStringLiteral("norvela.db"));
        return files;
    }

    QTemporaryDir dir, runtime;
    QString exe, cfg, err;
    QProcess process;
};

TEST_F(Program, ReadsItsConfigurationBesideItAndLeavesItAlone)
{
    QFile f(cfg);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray config =
        "<Norvela_Config><Params><Refresh>1</Refresh><TimeOut>100</TimeOut></Params>"
        "<Hosts><text value=\"Loopback\"/><host address=\"127.0.0.1\" name=\"lo\"/>"
        "<IPRange range=\"127.0.0.2 - 127.0.0.4\"/></Hosts>"
        "<HostNames><HostName host=\"127.0.0.3\" name=\"three\"/></HostNames></Norvela_Config>";
    f.write(config);
    f.close();

    ReadWatch watch(dir.path(), QStringLiteral("norvela.cfg"));
    // The program shares this test's network, loopback alone. Its first pass sends one echo
    // request per host, and only after start-up: the pass begins when the start hook has
    // returned, and before each probe it waits for the main thread's event loop. A box shown at
    // start-up is on stderr by then.
    const long echoesBefore = tests::EchoRequestsSent();
    process.start(exe, {});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(watch.Wait(process)) << "the program did not read norvela.cfg";
    ASSERT_TRUE(WaitUntil([&] {
        return tests::EchoRequestsSent(process.processId()) >= echoesBefore + 4 || err.contains("Message box");
    })) << "the first pass did not reach the last host: " << qPrintable(err);
    EndCleanly();

    EXPECT_EQ(ReadFileBytes(cfg), config);
    EXPECT_EQ(Extra(), QStringList());
    EXPECT_FALSE(err.contains(QStringLiteral("Message box"))) << qPrintable(err);
}

TEST_F(Program, WithoutConfigurationWritesTheExampleAndSaysSo)
{
    // The example names private and public hosts: the program runs in a network namespace of its
    // own, where only loopback exists.
    if (const QString missing = tests::MissingForProgramSandbox(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));

    process.start(unshare, {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("\"$0\" link set lo up && exec \"$1\""), ip, exe});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(WaitForStderr(QStringLiteral("Default configuration saved in norvela.cfg."))) << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("\"Informacja\""))) << qPrintable(err);
    EXPECT_FALSE(err.contains(dir.path())) << "the notice names the file alone: " << qPrintable(err);

    QByteArray expected = ReadFileBytes(QStringLiteral(NORVELA_TEST_DATA "/config/default.cfg"));
    ASSERT_FALSE(expected.isEmpty());
    expected.replace(tests::Utf16(QStringLiteral("@PARSER@"), false), tests::Utf16(TqbXML::ParserID(), false));
    EXPECT_EQ(ReadFileBytes(cfg), expected);

    EndCleanly();
    EXPECT_EQ(err.count(QStringLiteral("Message box")), 1) << qPrintable(err);
    EXPECT_EQ(Extra(), QStringList());
}

} // namespace
