// norvela-service as a program: it starts without a display or a bus and maps no GUI or TLS
// library, probes and serves, keeps its hosts when a reload finds a broken file, takes a good one,
// writes the history when a host goes silent, and ends on SIGTERM with its settings written. A
// configuration it cannot read at start is a message and a non-zero exit. The window serves the
// same metrics.
#include "qbXML/qbXML.h"
#include "tests/Requirements.h"
#include "tests/service/ServiceProcess.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace tests;

QString Literal(const char *line)
{
    return QRegularExpression::escape(QString::fromUtf8(line));
}

// Whether this test process has a network of its own, where silencing loopback touches nothing
// else, and may do so.
QString WhyNoSilence()
{
    if (qgetenv("NORVELA_TEST_NETWORK") != "private")
        return Unmet(QStringLiteral("the tests run in the machine's own network namespace"));
    QFile f(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"));
    if (!f.open(QIODevice::WriteOnly))
        return Unmet(QStringLiteral("cannot set net.ipv4.icmp_echo_ignore_all here"));
    return {};
}

void SetLoopbackSilent(bool silent)
{
    WriteFileBytes(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"), silent ? "1" : "0");
}

TEST(ServiceProgram, ProbesServesReloadsAndEnds)
{
    TServiceProcess s;
    ASSERT_TRUE(WriteFileBytes(s.Config, LoopbackConfig({{"127.0.0.1", "one"}})));
    s.Start(QStringLiteral(NORVELA_SERVICE_EXE),
            {QStringLiteral("--config"), s.Config, QStringLiteral("--metrics-listen"), QStringLiteral("0"),
             QStringLiteral("--down-after"), QStringLiteral("3")});
    const quint16 port = s.WaitForMetricsPort();
    ASSERT_NE(port, 0) << s.Err.toStdString();
    ASSERT_TRUE(s.WaitForMetric(port, Literal("norvela_host_up{address=\"127.0.0.1\",name=\"one\",group=\"Loopback\"} 1")))
        << s.LastScrape.toStdString() << s.Err.toStdString();
    EXPECT_TRUE(MapsOnlyServiceLibraries(s.Maps()));
    EXPECT_TRUE(s.LastScrape.contains("\nnorvela_config_last_reload_successful 1\n"));

    // A broken file: said on standard error, and the hosts before it stay.
    ASSERT_TRUE(WriteFileBytes(s.Config, "<Norvela_Config><Hosts><host address=\"127.0.0.2\"/></Norvela_Config>"));
    s.Signal(SIGHUP);
    EXPECT_TRUE(s.WaitForError(QStringLiteral("norvela\\.cfg cannot be read as the configuration: .* The hosts before it are kept\\.")).hasMatch())
        << s.Err.toStdString();
    EXPECT_TRUE(s.WaitForMetric(port, QStringLiteral("norvela_config_last_reload_successful 0")));
    EXPECT_TRUE(s.WaitForMetric(port, Literal("norvela_host_requests_total{address=\"127.0.0.1\",name=\"one\",group=\"Loopback\"} ") + QStringLiteral("[1-9]\\d*")));
    EXPECT_FALSE(s.LastScrape.contains("127.0.0.2"));
    EXPECT_TRUE(s.LastScrape.contains("\nnorvela_config_reloads_total 1\n"));

    // A good file replaces the hosts.
    ASSERT_TRUE(WriteFileBytes(s.Config, LoopbackConfig({{"127.0.0.2", "two"}})));
    s.Signal(SIGHUP);
    EXPECT_TRUE(s.WaitForMetric(port, Literal("norvela_host_up{address=\"127.0.0.2\",name=\"two\",group=\"Loopback\"} 1")))
        << s.LastScrape.toStdString();
    EXPECT_FALSE(s.LastScrape.contains("127.0.0.1"));
    EXPECT_TRUE(s.LastScrape.contains("\nnorvela_config_last_reload_successful 1\n"));

    // Silent loopback: down after three failures in a row, and the change in the history.
    const QString whyNoSilence = WhyNoSilence();
    if (whyNoSilence.isEmpty()) {
        SetLoopbackSilent(true);
        EXPECT_TRUE(s.WaitForMetric(port, Literal("norvela_host_up{address=\"127.0.0.2\",name=\"two\",group=\"Loopback\"} 0")));
        // Not before the third failure in a row.
        const auto failures = QRegularExpression(QStringLiteral("\nnorvela_host_failures_total\\{address=\"127\\.0\\.0\\.2\"[^}]*\\} (\\d+)\n"))
                                  .match(QString::fromUtf8(s.LastScrape));
        EXPECT_TRUE(failures.hasMatch()) << s.LastScrape.toStdString();
        EXPECT_GE(failures.captured(1).toInt(), 3);
        SetLoopbackSilent(false);
        EXPECT_TRUE(s.WaitForMetric(port, Literal("norvela_host_up{address=\"127.0.0.2\",name=\"two\",group=\"Loopback\"} 1")));
    } else {
        std::printf("not silencing loopback: %s\n", qPrintable(whyNoSilence));
    }

    EXPECT_EQ(s.Signal(SIGTERM), 0) << s.Err.toStdString();
    // The settings: the choice given on the command line, kept.
    TqbXML settings(false);
    ASSERT_TRUE(settings.LoadFromFile(s.State + QStringLiteral("/norvela.xml")));
    const TqbXMLNode *service = settings.NodeByName(QStringLiteral("Service"), false);
    ASSERT_NE(service, nullptr);
    const TqbXMLNode *user = const_cast<TqbXMLNode *>(service)->NodeByName(QStringLiteral("UserData"), false);
    ASSERT_NE(user, nullptr);
    const TqbXMLNode *down = const_cast<TqbXMLNode *>(user)->NodeByName(QStringLiteral("FailuresForDown"), false);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->Value(), QStringLiteral("3"));
    // Every result went to the probe database beside the settings.
    EXPECT_GT(QFileInfo(s.State + QStringLiteral("/norvela.db")).size(), 0);
    if (whyNoSilence.isEmpty()) {
        QFile history(s.State + QStringLiteral("/norvela.log"));
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        const QByteArray lines = history.readAll();
        EXPECT_TRUE(lines.contains("\tdown\t127.0.0.2\ttwo\t") && lines.contains("\tup\t127.0.0.2\ttwo\t")) << lines.toStdString();
    }
}

TEST(ServiceProgram, AConfigurationItCannotReadEndsItAtStart)
{
    const struct {
        const char *what;
        QByteArray content; // null: no file
        QString said;
    } cases[] = {
        {"no file", QByteArray(), QStringLiteral("there is no such file")},
        {"empty", QByteArray(""), QStringLiteral("the file is empty")},
        {"unbalanced", "<Norvela_Config><Hosts><host address=\"127.0.0.1\"/></Norvela_Config>", QStringLiteral("the XML breaks off")},
        {"another root", "<Other/>", QStringLiteral("it has no Norvela_Config element")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TServiceProcess s;
        if (!c.content.isNull()) {
            ASSERT_TRUE(WriteFileBytes(s.Config, c.content));
        }
        s.Start(QStringLiteral(NORVELA_SERVICE_EXE), {QStringLiteral("--config"), s.Config});
        ASSERT_TRUE(s.Process.waitForFinished(kPatienceMs));
        EXPECT_EQ(s.Process.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(s.Process.readAllStandardError());
        EXPECT_TRUE(err.startsWith(QStringLiteral("norvela-service: configuration file ") + s.Config)) << err.toStdString();
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        // Nothing is written in its place.
        EXPECT_EQ(QFileInfo::exists(s.Config), !c.content.isNull());
    }
}

TEST(ServiceProgram, MistakesOnTheCommandLine)
{
    const struct {
        QStringList args;
        int status;
        const char *said;
    } cases[] = {
        {{QStringLiteral("--frobnicate")}, 2, "unknown argument \"--frobnicate\""},
        {{QStringLiteral("--config")}, 2, "--config needs a file"},
        {{QStringLiteral("--metrics-listen"), QStringLiteral("localhost:1")}, 2, "--metrics-listen:"},
        {{QStringLiteral("--down-after"), QStringLiteral("11")}, 2, "--down-after needs a whole number from 1 to 10"},
    };
    for (const auto &c : cases) {
        TServiceProcess s;
        s.Start(QStringLiteral(NORVELA_SERVICE_EXE), c.args);
        ASSERT_TRUE(s.Process.waitForFinished(kPatienceMs));
        EXPECT_EQ(s.Process.exitCode(), c.status) << c.said;
        EXPECT_TRUE(s.Process.readAllStandardError().contains(c.said)) << c.said;
    }
    // A port that another server holds.
    TServiceProcess first;
    ASSERT_TRUE(WriteFileBytes(first.Config, LoopbackConfig({{"127.0.0.1", "one"}})));
    first.Start(QStringLiteral(NORVELA_SERVICE_EXE),
                {QStringLiteral("--config"), first.Config, QStringLiteral("--metrics-listen"), QStringLiteral("0")});
    const quint16 port = first.WaitForMetricsPort();
    ASSERT_NE(port, 0);
    TServiceProcess second;
    ASSERT_TRUE(WriteFileBytes(second.Config, LoopbackConfig({{"127.0.0.1", "one"}})));
    second.Start(QStringLiteral(NORVELA_SERVICE_EXE),
                 {QStringLiteral("--config"), second.Config, QStringLiteral("--metrics-listen"), QString::number(port)});
    ASSERT_TRUE(second.Process.waitForFinished(kPatienceMs));
    EXPECT_EQ(second.Process.exitCode(), 1);
    EXPECT_TRUE(second.Process.readAllStandardError().contains("cannot listen on 127.0.0.1:" + QByteArray::number(port)));
    EXPECT_EQ(first.Signal(SIGTERM), 0);
}

// norvela --headless is the service: the same process, with no GUI library mapped.
TEST(ServiceProgram, TheWindowProgramHandsOverToTheService)
{
    TServiceProcess s;
    ASSERT_TRUE(WriteFileBytes(s.Config, LoopbackConfig({{"127.0.0.1", "one"}})));
    s.Start(QStringLiteral(NORVELA_EXE), {QStringLiteral("--headless"), QStringLiteral("--config"), s.Config,
                                          QStringLiteral("--metrics-listen"), QStringLiteral("0")});
    const quint16 port = s.WaitForMetricsPort();
    ASSERT_NE(port, 0) << s.Err.toStdString();
    EXPECT_TRUE(s.WaitForMetric(port, Literal("norvela_host_up{address=\"127.0.0.1\",name=\"one\",group=\"Loopback\"} 1")));
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(s.Process.processId())).symLinkTarget(),
              QFileInfo(QStringLiteral(NORVELA_SERVICE_EXE)).canonicalFilePath());
    EXPECT_TRUE(MapsOnlyServiceLibraries(s.Maps()));
    EXPECT_EQ(s.Signal(SIGTERM), 0);

    TServiceProcess help;
    help.Start(QStringLiteral(NORVELA_EXE), {QStringLiteral("--headless"), QStringLiteral("--help")});
    ASSERT_TRUE(help.Process.waitForFinished(kPatienceMs));
    EXPECT_EQ(help.Process.exitCode(), 0);
    EXPECT_TRUE(help.Process.readAllStandardOutput().startsWith("Usage: norvela-service"));
}

// The window serves the same metrics with the same option: a copy of the program beside a
// loopback host list, on Qt's offscreen platform.
TEST(ServiceProgram, TheWindowServesMetricsToo)
{
    TServiceProcess s;
    const QString exe = s.Dir.filePath(QStringLiteral("norvela"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NORVELA_EXE), exe));
    ASSERT_TRUE(WriteFileBytes(s.Dir.filePath(QStringLiteral("norvela.cfg")), LoopbackConfig({{"127.0.0.1", "one"}})));
    QProcessEnvironment env = s.Process.processEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), s.Dir.path());
    s.Process.setProcessEnvironment(env);
    s.Start(exe, {QStringLiteral("--metrics-listen"), QStringLiteral(":0"), QStringLiteral("--metrics-no-histogram")});
    const quint16 port = s.WaitForMetricsPort();
    ASSERT_NE(port, 0) << s.Err.toStdString();
    EXPECT_TRUE(s.WaitForMetric(port, Literal("norvela_host_up{address=\"127.0.0.1\",name=\"one\",group=\"Loopback\"} 1")))
        << s.LastScrape.toStdString() << s.Err.toStdString();
    EXPECT_TRUE(s.WaitForMetric(port, QStringLiteral("norvela_passes_total [1-9]\\d*")));
    EXPECT_FALSE(s.LastScrape.contains("norvela_host_round_trip_seconds"));
    EXPECT_EQ(s.Signal(SIGTERM), 0) << s.Err.toStdString();
}

} // namespace
