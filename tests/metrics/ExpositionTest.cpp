// The text exposition for a small fixed state, and the buckets round trips fall in.
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "metrics/Metrics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <limits>
#include <thread>

namespace {

using TTold = THostFigures::TTold;

// Captions, a host listed twice, a name that needs escaping, a host with no caption above it.
std::unique_ptr<TListaElementow> FixedList()
{
    TKonfig k;
    // Stands before the first caption and has an empty name, so its samples carry an address label
    // alone.
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.9"), QString()));
    k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(QStringLiteral("Office")));
    // A quote, a backslash and a line feed, which the text must escape, and a letter outside
    // ASCII, which it leaves as UTF-8.
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.1"),
                                                           QStringLiteral("printer \"A\"\\1\nż")));
    k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(QStringLiteral("Lab")));
    k.Hosts().push_back(std::make_unique<TKonfigHost_IPRange>(QStringLiteral("127.0.0.2-127.0.0.3")));
    // The address is already in the list above: the text keeps its first name and group, and
    // counts four hosts, not five.
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.1"), QStringLiteral("again")));
    auto list = std::make_unique<TListaElementow>();
    list->UtworzZKonfig(k);
    return list;
}

// Told is passed in, not worked out from answered: a single failure may still leave the host
// Unknown.
TRecordedProbe Probe(const char *host, bool answered, uint32_t micros, TTold told)
{
    TRecordedProbe p;
    p.Key = p.Host = QString::fromLatin1(host);
    p.Result = {answered ? TPingOutcome::Answered : TPingOutcome::NoAnswer, answered, 0, micros};
    p.Told = told;
    return p;
}

// Brings m to the state that kProgram and kHosts spell out. SetHosts has to come before the
// results, since a result for an address outside the list is not counted.
void Feed(TMetrics &m)
{
    // The list is gone when Feed returns, though the tests read m later, so SetHosts must have
    // taken over what the text needs.
    const auto list = FixedList();
    m.SetHosts(*list);
    // Two answers, 40 and 120 µs: the sum is 0.00016 s, and the last round trip is the 0.00012 s
    // of the later one.
    m.Record(Probe("127.0.0.1", true, 40, TTold::Up));
    m.Record(Probe("127.0.0.1", true, 120, TTold::Up));
    m.Record(Probe("127.0.0.2", false, 0, TTold::Unknown));
    m.Record(Probe("127.0.0.2", false, 0, TTold::Down));
    m.Record(Probe("127.0.0.3", false, 0, TTold::Unknown));
    m.Record(Probe("127.0.0.99", true, 5, TTold::Up)); // not in the list: not counted
    m.SetRefreshSeconds(60);
    // The end is given in milliseconds, so 1700000000500 comes out as 1700000000.5 seconds; 3 is
    // the number of replies dropped.
    m.PassEnded(0.25, 1700000000500, 3);
    m.ConfigLoaded(true, 1700000000000, false);
    // A refused reload: it adds to the reload count and turns the success gauge to 0, but the time
    // of the last success stays at 1700000000.
    m.ConfigLoaded(false, 1700000100000, true);
}

// The text has to begin with this byte for byte, once NORVELA_VERSION has replaced VERSION.
const char *const kProgram = R"(# HELP norvela_build_info The version of Norvela that serves these figures.
# TYPE norvela_build_info gauge
norvela_build_info{version="VERSION"} 1
# HELP norvela_hosts Hosts in the configuration, each address once.
# TYPE norvela_hosts gauge
norvela_hosts 4
# HELP norvela_refresh_interval_seconds Seconds from the start of one pass to the next, as configured.
# TYPE norvela_refresh_interval_seconds gauge
norvela_refresh_interval_seconds 60
# HELP norvela_passes_total Passes over the hosts that have ended.
# TYPE norvela_passes_total counter
norvela_passes_total 1
# HELP norvela_pass_duration_seconds How long the last pass took.
# TYPE norvela_pass_duration_seconds gauge
norvela_pass_duration_seconds 0.25
# HELP norvela_last_pass_end_timestamp_seconds When the last pass ended, in seconds since the epoch.
# TYPE norvela_last_pass_end_timestamp_seconds gauge
norvela_last_pass_end_timestamp_seconds 1700000000.5
# HELP norvela_replies_dropped_total Echo replies that the kernel dropped for want of room in the socket's buffer.
# TYPE norvela_replies_dropped_total counter
norvela_replies_dropped_total 3
# HELP norvela_config_reloads_total Loads of the configuration after the first.
# TYPE norvela_config_reloads_total counter
norvela_config_reloads_total 1
# HELP norvela_config_last_reload_successful Whether the last load of the configuration was taken (1) or refused, the hosts before it kept (0).
# TYPE norvela_config_last_reload_successful gauge
norvela_config_last_reload_successful 0
# HELP norvela_config_last_reload_success_timestamp_seconds When the configuration was last loaded and taken, in seconds since the epoch.
# TYPE norvela_config_last_reload_success_timestamp_seconds gauge
norvela_config_last_reload_success_timestamp_seconds 1700000000
)";

// Follows kProgram directly. Counters list every host, from 0, while host_up and the last round
// trip leave out hosts without a known value. In this raw string a backslash stands for itself, so
// \n in a label is two characters.
const char *const kHosts = R"(# HELP norvela_host_up Whether the host answers (1) or is down (0): down after the chosen number of failures in a row, up again at the first answer; absent until known.
# TYPE norvela_host_up gauge
norvela_host_up{address="127.0.0.1",name="printer \"A\"\\1\nż",group="Office"} 1
norvela_host_up{address="127.0.0.2",group="Lab"} 0
# HELP norvela_host_requests_total Echo requests whose result was recorded.
# TYPE norvela_host_requests_total counter
norvela_host_requests_total{address="127.0.0.9"} 0
norvela_host_requests_total{address="127.0.0.1",name="printer \"A\"\\1\nż",group="Office"} 2
norvela_host_requests_total{address="127.0.0.2",group="Lab"} 2
norvela_host_requests_total{address="127.0.0.3",group="Lab"} 1
# HELP norvela_host_failures_total Echo requests without an answer: lost, refused with an error, or not sent.
# TYPE norvela_host_failures_total counter
norvela_host_failures_total{address="127.0.0.9"} 0
norvela_host_failures_total{address="127.0.0.1",name="printer \"A\"\\1\nż",group="Office"} 0
norvela_host_failures_total{address="127.0.0.2",group="Lab"} 2
norvela_host_failures_total{address="127.0.0.3",group="Lab"} 1
# HELP norvela_host_last_round_trip_seconds Round trip of the host's last answer.
# TYPE norvela_host_last_round_trip_seconds gauge
norvela_host_last_round_trip_seconds{address="127.0.0.1",name="printer \"A\"\\1\nż",group="Office"} 0.00012
)";

// The histogram of the one host that answered; the others have every bucket at 0.
const char *const kAnsweringHostHistogram = R"(norvela_host_round_trip_seconds_bucket{address="127.0.0.1",name="printer \"A\"\\1\nż",group="Office",le="5e-05"} 1
norvela_host_round_trip_seconds_bucket{address="127.0.0.1",name="printer \"A\"\\1\nż",group="Office",le="0.0001"} 1
norvela_host_round_trip_seconds_bucket{address="127.0.0.1",name="printer \"A\"\\1\nż",group="Office",le="0.0002"} 2
)";

TEST(Exposition, SmallFixedStateAsText)
{
    const QByteArray program = QByteArray(kProgram).replace("VERSION", NORVELA_VERSION);
    // Each line ends in a line feed, so counting those counts lines. The histogram adds 2 + 4 * 23
    // = 94; without it no further line may follow.
    const qsizetype plainLines = program.count('\n') + QByteArray(kHosts).count('\n');
    for (const bool histogram : {false, true}) {
        TMetrics m(TMetricsOptions{histogram});
        Feed(m);
        const QByteArray text = m.Text();
        SCOPED_TRACE(histogram ? "histogram" : "no histogram");
        EXPECT_TRUE(text.startsWith(program + kHosts)) << text.toStdString();
        // Per host: 20 bounded buckets, +Inf, sum and count; and the family's two header lines.
        EXPECT_EQ(text.count('\n'), plainLines + (histogram ? 2 + 4 * 23 : 0));
        EXPECT_EQ(text.contains("norvela_host_round_trip_seconds"), histogram);
        if (!histogram)
            continue;
        // Buckets are cumulative: 40 µs counts from the 5e-05 bound on, 120 µs only from 0.0002,
        // hence 1, 1, 2.
        EXPECT_TRUE(text.contains(kAnsweringHostHistogram)) << text.toStdString();
        for (const char *line :
             {"norvela_host_round_trip_seconds_bucket{address=\"127.0.0.1\",name=\"printer \\\"A\\\"\\\\1\\nż\",group=\"Office\",le=\"26.2144\"} 2\n",
              "norvela_host_round_trip_seconds_bucket{address=\"127.0.0.1\",name=\"printer \\\"A\\\"\\\\1\\nż\",group=\"Office\",le=\"+Inf\"} 2\n",
              "norvela_host_round_trip_seconds_sum{address=\"127.0.0.1\",name=\"printer \\\"A\\\"\\\\1\\nż\",group=\"Office\"} 0.00016\n",
              "norvela_host_round_trip_seconds_count{address=\"127.0.0.1\",name=\"printer \\\"A\\\"\\\\1\\nż\",group=\"Office\"} 2\n",
              "norvela_host_round_trip_seconds_bucket{address=\"127.0.0.9\",le=\"+Inf\"} 0\n",
              "norvela_host_round_trip_seconds_count{address=\"127.0.0.2\",group=\"Lab\"} 0\n"})
            EXPECT_TRUE(text.contains(line)) << line;
    }
}

// A label longer than a name is shown is cut short with an ellipsis, never in half a character.
TEST(Exposition, LongLabelsAreBounded)
{
    TKonfig k;
    const QString huge = QString(100000, u'x');
    k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(QString(300, u'g')));
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.1"), huge));
    TListaElementow list;
    list.UtworzZKonfig(k);
    TMetrics m(TMetricsOptions{false});
    m.SetHosts(list);
    const QByteArray text = m.Text();
    // 255 characters are kept and the ellipsis comes on top of them, for the caption's group label
    // as well.
    const QByteArray name = "name=\"" + QString(255, u'x').toUtf8() + "\u2026\"";
    EXPECT_TRUE(text.contains("norvela_host_requests_total{address=\"127.0.0.1\"," + name + ",group=\""
                              + QString(255, u'g').toUtf8() + "\u2026\"} 0\n"))
        << text.left(2000).toStdString();
    // One sample with the uncut name would already take over 100,000 bytes.
    EXPECT_LT(text.size(), 20000);
}

// Read in pieces of any size, the text is the same.
TEST(Exposition, PiecesMakeTheSameText)
{
    TMetrics m;
    Feed(m);
    const QByteArray whole = m.Text();
    // One byte at a time cuts through escapes and the two bytes of ż, 7 at shifting places in the
    // lines.
    for (const size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
        // A scrape is used up by reading, so each size needs its own.
        const auto scrape = m.Scrape();
        QByteArray text;
        std::vector<char> buf(piece);
        while (const size_t n = scrape->Read(buf.data(), piece))
            text.append(buf.data(), qsizetype(n));
        EXPECT_EQ(text, whole) << piece;
    }
}

// A reload keeps the counters of the addresses that stay, with their new labels, and drops the rest.
TEST(Exposition, ReloadKeepsCountersOfAddressesThatStay)
{
    TMetrics m;
    Feed(m);
    const auto scrapeBefore = m.Scrape();
    TKonfig k;
    k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(QStringLiteral("Moved")));
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.2"), QStringLiteral("renamed")));
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.4"), QString()));
    TListaElementow list;
    list.UtworzZKonfig(k);
    m.SetHosts(list);
    // Third result for this address: 2 failures from before and this answer make 3 requests and
    // still 2 failures.
    m.Record(Probe("127.0.0.2", true, 10, TTold::Up));
    const QByteArray text = m.Text();
    EXPECT_TRUE(text.contains("norvela_host_requests_total{address=\"127.0.0.2\",name=\"renamed\",group=\"Moved\"} 3\n"));
    EXPECT_TRUE(text.contains("norvela_host_failures_total{address=\"127.0.0.2\",name=\"renamed\",group=\"Moved\"} 2\n"));
    EXPECT_TRUE(text.contains("norvela_host_requests_total{address=\"127.0.0.4\",group=\"Moved\"} 0\n"));
    EXPECT_FALSE(text.contains("127.0.0.1"));
    // A scrape begun before the reload reads the list it began with.
    QByteArray before;
    char buf[4096];
    while (const size_t n = scrapeBefore->Read(buf, sizeof buf))
        before.append(buf, qsizetype(n));
    EXPECT_TRUE(before.contains("127.0.0.1"));
    EXPECT_FALSE(before.contains("renamed"));
}

// Results recorded while reloads replace the list go to the host in whichever list stands.
TEST(Exposition, NoResultIsLostToAReload)
{
    TMetrics m;
    const auto list = FixedList();
    TKonfig k;
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.1"), QStringLiteral("moved")));
    TListaElementow other;
    other.UtworzZKonfig(k);
    m.SetHosts(*list);
    constexpr int kResults = 20000;
    std::atomic<bool> done{false};
    std::thread recorder([&m, &done] {
        // Fails at i = 0, 3, and so on to 19998, which is (20000 + 2) / 3 = 6667 times; the other
        // 13333 are answers.
        for (int i = 0; i < kResults; ++i)
            m.Record(Probe("127.0.0.1", i % 3 != 0, 40, TTold::Up));
        // Set only after the last Record, so the swaps below go on for as long as results come in.
        done = true;
    });
    for (int i = 0; !done; ++i)
        m.SetHosts(i % 2 ? *list : other);
    recorder.join();
    const QByteArray text = m.Text();
    // The value of the first sample of 127.0.0.1 in a family.
    const auto value = [&text](const char *family) {
        const qsizetype at = text.indexOf(QByteArray(family) + "{address=\"127.0.0.1\"");
        // The value follows the last space: the name from FixedList has a space of its own, and
        // either list may stand at the end. A missing family gives an empty value, which fails the
        // comparison.
        return at < 0 ? QByteArray() : text.mid(at, text.indexOf('\n', at) - at).split(' ').last();
    };
    EXPECT_EQ(value("norvela_host_requests_total"), QByteArray::number(kResults));
    EXPECT_EQ(value("norvela_host_failures_total"), QByteArray::number((kResults + 2) / 3));
    EXPECT_EQ(value("norvela_host_round_trip_seconds_count"), QByteArray::number(kResults - (kResults + 2) / 3));
}

// Each bound is twice the one before, from 50 µs up, and belongs to its own bucket: 50 falls in 0
// and 51 in 1. For 1000 the bounds 50, 100, 200, 400 and 800 are too small, so 1600 takes it,
// bucket 5.
TEST(Exposition, RoundTripBuckets)
{
    const uint32_t last = TMetrics::kFirstBucketMicros << (TMetrics::kBuckets - 1); // 26.2144 s
    const struct {
        uint32_t micros;
        // kBuckets, one past the last bounded bucket, stands for +Inf; the greatest uint32_t must
        // land there without overflowing on the way.
        int bucket;
    } cases[] = {
        {0, 0},       {1, 0},        {50, 0},        {51, 1},
        {100, 1},     {101, 2},      {200, 2},       {201, 3},
        {1000, 5},    {last / 2, TMetrics::kBuckets - 2},
        {last, TMetrics::kBuckets - 1}, {last + 1, TMetrics::kBuckets},
        {std::numeric_limits<uint32_t>::max(), TMetrics::kBuckets},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMetrics::BucketOf(c.micros), c.bucket) << c.micros;
}

} // namespace
