// The metrics over HTTP: the routes, malformed and oversized requests, idle and slow clients, a
// scrape while the hosts are swapped, and promtool's verdict on a real scrape.
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "metrics/MetricsServer.h"
#include "tests/HttpClient.h"
#include "tests/ProcessStatus.h"
#include "tests/Requirements.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace tests;

// count hosts 127.x.y.z, one caption line above them.
std::unique_ptr<TListaElementow> LoopbackList(int count, const QString &caption = QStringLiteral("Loopback"))
{
    TKonfig k;
    k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(caption));
    for (int i = 0; i < count; ++i)
        k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(
            QStringLiteral("127.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255), QStringLiteral("h%1").arg(i)));
    auto list = std::make_unique<TListaElementow>();
    list->UtworzZKonfig(k);
    return list;
}

class Server : public ::testing::Test {
protected:
    void Start(int hosts)
    {
        list = LoopbackList(hosts);
        metrics.SetHosts(*list);
        QString error;
        const auto address = ParseListenAddress(QStringLiteral("0"), error);
        ASSERT_TRUE(address.has_value());
        server = TMetricsServer::Start(*address, metrics, error);
        ASSERT_TRUE(server) << error.toStdString();
        port = PortOf(server->Address());
        ASSERT_NE(port, 0);
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<TListaElementow> list;
    TMetrics metrics;
    std::unique_ptr<TMetricsServer> server;
    quint16 port = 0;
};

long RssKiB() { return StatusKiB(QStringLiteral("self"), "VmRSS"); }

bool IsMetricsText(const QByteArray &body)
{
    return body.startsWith("# HELP norvela_build_info") && body.endsWith('\n');
}

TEST_F(Server, RoutesMethodsAndMalformedRequests)
{
    Start(3);
    const QByteArray big(100 * 1024, 'x');
    constexpr int kError = -1;  // any error status
    constexpr int kRefused = -2; // an error status, or closed at once
    const struct {
        const char *what;
        QByteArray request;
        int status; // 0: closed without an answer
        bool body;
    } cases[] = {
        {"metrics", "GET /metrics HTTP/1.0\r\n\r\n", 200, true},
        {"metrics over 1.1", "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, true},
        {"query", "GET /metrics?debug=1 HTTP/1.0\r\n\r\n", 200, true},
        {"head", "HEAD /metrics HTTP/1.0\r\n\r\n", 200, false},
        {"healthy", "GET /-/healthy HTTP/1.0\r\n\r\n", 200, true},
        {"healthy head", "HEAD /-/healthy HTTP/1.0\r\n\r\n", 200, false},
        {"root", "GET / HTTP/1.0\r\n\r\n", 404, true},
        {"slash after", "GET /metrics/ HTTP/1.0\r\n\r\n", 404, true},
        {"post", "POST /metrics HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", 405, true},
        {"delete", "DELETE /-/healthy HTTP/1.0\r\n\r\n", 405, true},
        {"made-up method", "BREW /metrics HTTP/1.0\r\n\r\n", 405, true},
        {"no version", "GET /metrics\r\n\r\n", 400, true},
        {"bad version", "GET /metrics FOO\r\n\r\n", 400, true},
        {"four words", "GET /metrics HTTP/1.0 extra\r\n\r\n", 400, true},
        {"unknown version", "GET /metrics HTTP/9.9\r\n\r\n", 505, true},
        {"1.1 without Host", "GET /metrics HTTP/1.1\r\n\r\n", 400, true},
        {"control bytes", QByteArray("G\x00T\x01 / HTTP/1.0\r\n\r\n", 19), kError, true},
        {"header without colon", "GET /metrics HTTP/1.0\r\nNoColon\r\n\r\n", 400, true},
        // A header line larger than the connection's memory: closed at once.
        {"huge header", "GET /metrics HTTP/1.0\r\nX-Big: " + big + "\r\n\r\n", kRefused, true},
        {"huge path", "GET /" + big + " HTTP/1.0\r\n\r\n", kError, true},
        {"many headers", "GET /metrics HTTP/1.0\r\n" + QByteArray("A: b\r\n").repeated(20000) + "\r\n", kError, true},
        // A line that is no request at all: libmicrohttpd 0.9.75 closes without a word.
        {"one word", "GARBAGE\r\n\r\n", 0, false},
    };
    for (const auto &c : cases) {
        const THttpAnswer a = Exchange(port, c.request);
        SCOPED_TRACE(c.what);
        if (c.status == kRefused && a.Status == 0)
            continue;
        if (c.status == kError || c.status == kRefused) {
            EXPECT_GE(a.Status, 400);
            EXPECT_LE(a.Status, 505);
            continue;
        }
        EXPECT_EQ(a.Status, c.status);
        EXPECT_EQ(!a.Body.isEmpty(), c.body);
        if (c.status == 405) {
            EXPECT_TRUE(a.Head.contains("\r\nAllow: GET, HEAD\r\n")) << a.Head.toStdString();
        }
        if (QByteArray(c.what).startsWith("metrics") || QByteArray(c.what) == "head") {
            EXPECT_TRUE(a.Head.contains("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"))
                << a.Head.toStdString();
        }
    }
    // Each answer above ended its connection; the server still answers.
    EXPECT_TRUE(IsMetricsText(Get(port, "/metrics").Body));
}

TEST_F(Server, IdleAndSlowClientsHoldUpNoScrape)
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // The server raised the soft limit as far as the hard one lets it; both ends are in this process.
    if (files.rlim_max < 2400)
        GTEST_SKIP() << Unmet("needs room for 2,400 open files (hard limit " + std::to_string(files.rlim_max) + ")");
    // A body of tens of megabytes, so a client that reads none of it would hold it all if the
    // server wrote it ahead.
    Start(20000);
    const long before = RssKiB();
    std::vector<int> held;
    for (int i = 0; i < 1000; ++i) {
        const int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
    }
    // Requests that never end, one byte short of their blank line.
    for (int i = 0; i < 100; ++i) {
        const int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\n"));
        held.push_back(fd);
    }
    // Scrapes that are never read.
    for (int i = 0; i < 20; ++i) {
        const int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, "GET /metrics HTTP/1.0\r\n\r\n"));
        held.push_back(fd);
    }
    const THttpAnswer healthy = Get(port, "/-/healthy");
    EXPECT_EQ(healthy.Status, 200);
    const THttpAnswer scrape = Get(port, "/metrics");
    EXPECT_EQ(scrape.Status, 200);
    EXPECT_TRUE(IsMetricsText(scrape.Body));
    EXPECT_GT(scrape.Body.size(), 20 * 1000 * 1000);
    // Twenty unread scrapes of that size hold a few buffers each, not their bodies (over 400 MB).
    // The address sanitizer keeps freed blocks in quarantine, so there the bound is looser.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kBoundKiB = 256 * 1024;
#else
    constexpr long kBoundKiB = 64 * 1024;
#endif
    const long grown = RssKiB() - before - long(scrape.Body.size() / 1024);
    EXPECT_LT(grown, kBoundKiB) << "KiB";
    for (const int fd : held)
        ::close(fd);
}

TEST_F(Server, ScrapesWhileTheHostsAreSwapped)
{
    Start(500);
    const auto other = LoopbackList(700, QStringLiteral("Other"));
    std::atomic<bool> done{false};
    std::thread reloads([&] {
        for (int i = 0; !done; ++i)
            metrics.SetHosts(i % 2 ? *list : *other);
    });
    for (int i = 0; i < 20; ++i) {
        const THttpAnswer a = Get(port, "/metrics");
        ASSERT_EQ(a.Status, 200) << i;
        ASSERT_TRUE(IsMetricsText(a.Body)) << i;
        // Each scrape reads one list whole.
        const qsizetype hosts = a.Body.count("norvela_host_requests_total{");
        EXPECT_TRUE(hosts == 500 || hosts == 700) << hosts;
    }
    done = true;
    reloads.join();
}

TEST_F(Server, PromtoolFindsNoProblemInARealScrape)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        GTEST_SKIP() << Unmet("needs promtool (Debian package prometheus)");
    Start(4);
    // Some with answers, one down, one not known yet, and a name that needs escaping.
    TRecordedProbe p;
    for (int i = 0; i < 4; ++i) {
        p.Key = p.Host = QStringLiteral("127.0.0.%1").arg(i);
        const bool answered = i != 1;
        p.Result = {answered ? TPingOutcome::Answered : TPingOutcome::NoAnswer, answered, 0, uint32_t(30 * (i + 1))};
        p.Told = i == 3 ? THostFigures::TTold::Unknown : answered ? THostFigures::TTold::Up : THostFigures::TTold::Down;
        metrics.Record(p);
    }
    metrics.PassEnded(0.01, 1700000000000, 0);
    metrics.ConfigLoaded(true, 1700000000000, false);
    const THttpAnswer a = Get(port, "/metrics");
    ASSERT_EQ(a.Status, 200);
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted());
    check.write(a.Body);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(kPatienceMs));
    EXPECT_EQ(check.exitCode(), 0);
    EXPECT_EQ(check.readAllStandardOutput() + check.readAllStandardError(), QByteArray());
}

} // namespace
