// End to end with the real server: the service over loopback hosts, Debian's Prometheus scraping
// it every second with the example rules, and Prometheus's own answers: the host is up, then
// down once loopback stops answering, and the example alert fires.
#include "tests/Requirements.h"
#include "tests/service/ServiceProcess.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using namespace tests;

constexpr quint16 kPrometheusPort = 9090; // the test's own network namespace: every port is free

// Asks Prometheus's query API; the body of its answer.
QByteArray Query(const char *promql)
{
    const QByteArray path = "/api/v1/query?query=" + QByteArray(promql).toPercentEncoding();
    return Get(kPrometheusPort, path.constData()).Body;
}

// Queries until the answer holds `wanted`; false when the patience ran out.
bool WaitForQuery(const char *promql, const QByteArray &wanted, QByteArray &last)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kPatienceMs) {
        last = Query(promql);
        if (last.contains(wanted))
            return true;
        QThread::msleep(250);
    }
    return false;
}

TEST(Prometheus, SeesTheHostGoDownAndTheExampleAlertFire)
{
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (prometheus.isEmpty())
        GTEST_SKIP() << Unmet("needs prometheus (Debian package prometheus)");
    if (qgetenv("NORVELA_TEST_NETWORK") != "private")
        GTEST_SKIP() << Unmet("the tests run in the machine's own network namespace: loopback cannot be silenced");
    if (!WriteFileBytes(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"), "0"))
        GTEST_SKIP() << Unmet("cannot set net.ipv4.icmp_echo_ignore_all here");

    TServiceProcess s;
    ASSERT_TRUE(WriteFileBytes(s.Config, LoopbackConfig({{"127.0.0.1", "one"}}, 1, 300)));
    s.Start(QStringLiteral(NORVELA_SERVICE_EXE),
            {QStringLiteral("--config"), s.Config, QStringLiteral("--metrics-listen"), QStringLiteral("0"),
             QStringLiteral("--down-after"), QStringLiteral("1")});
    const quint16 port = s.WaitForMetricsPort();
    ASSERT_NE(port, 0) << s.Err.toStdString();

    // The example configuration and rules, scraping every second; the host-down alert waits a
    // second instead of five minutes.
    QFile rules(QStringLiteral(NORVELA_EXAMPLES "/norvela-rules.yml"));
    ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
    QByteArray rulesText = rules.readAll();
    const qsizetype down = rulesText.indexOf("alert: NorvelaHostDown");
    ASSERT_GE(down, 0);
    rulesText.replace(rulesText.indexOf("for: 5m", down), 7, "for: 1s");
    ASSERT_TRUE(WriteFileBytes(s.Dir.filePath(QStringLiteral("norvela-rules.yml")), rulesText));
    QFile scrape(QStringLiteral(NORVELA_EXAMPLES "/prometheus.yml"));
    ASSERT_TRUE(scrape.open(QIODevice::ReadOnly));
    QByteArray scrapeText = scrape.readAll();
    scrapeText.replace("scrape_interval: 15s", "scrape_interval: 1s")
        .replace("evaluation_interval: 15s", "evaluation_interval: 1s")
        .replace("127.0.0.1:9437", "127.0.0.1:" + QByteArray::number(port));
    ASSERT_TRUE(WriteFileBytes(s.Dir.filePath(QStringLiteral("prometheus.yml")), scrapeText));

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(prometheus, {QStringLiteral("--config.file=") + s.Dir.filePath(QStringLiteral("prometheus.yml")),
                              QStringLiteral("--storage.tsdb.path=") + s.Dir.filePath(QStringLiteral("tsdb")),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(kPrometheusPort)});
    ASSERT_TRUE(server.waitForStarted(kPatienceMs));
    struct TStop {
        QProcess &p;
        ~TStop()
        {
            p.terminate();
            if (!p.waitForFinished(kPatienceMs))
                p.kill();
            WriteFileBytes(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"), "0");
        }
    } stop{server};

    QByteArray last;
    const QByteArray hostLabels = R"("address":"127.0.0.1")";
    EXPECT_TRUE(WaitForQuery("norvela_host_up", hostLabels, last) && last.contains(R"(,"1"])"))
        << last.toStdString() << server.readAll().toStdString();
    ASSERT_TRUE(WriteFileBytes(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"), "1"));
    EXPECT_TRUE(WaitForQuery("norvela_host_up == 0", hostLabels, last)) << last.toStdString();
    EXPECT_TRUE(WaitForQuery(R"(ALERTS{alertname="NorvelaHostDown",alertstate="firing"})", hostLabels, last))
        << last.toStdString();
    EXPECT_TRUE(last.contains(R"("severity":"warning")")) << last.toStdString();
    EXPECT_EQ(s.Signal(SIGTERM), 0);
}

} // namespace
