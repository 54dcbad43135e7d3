#include "watch/HostFigures.h"
#include "watch/HostTooltip.h"
#include "watch/Watch.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TPingResult Answer(uint32_t micros) { return {TPingOutcome::Answered, true, 0, micros}; }
TPingResult Silence() { return {}; }

TEST(HostFigures, LossAndRoundTripsOverTheLast100Probes)
{
    THostFigures f;
    uint32_t lo = 0, hi = 0;
    double mean = 0;
    EXPECT_FALSE(f.Probed());
    EXPECT_EQ(f.LossShare(), 0.0);
    EXPECT_FALSE(f.RoundTrips(lo, mean, hi));

    // 30 silent probes, then answers of 100..1000 us: 130 in all, the window holds the last 100.
    for (int i = 0; i < 30; ++i)
        f.Add(Silence(), 1000 + i);
    EXPECT_EQ(f.Lost(), 30);
    EXPECT_DOUBLE_EQ(f.LossShare(), 1.0);
    EXPECT_FALSE(f.RoundTrips(lo, mean, hi)) << "no answer, no round trip";
    for (int i = 0; i < 100; ++i)
        f.Add(Answer(100 + 9 * uint32_t(i % 100)), 2000 + i);
    EXPECT_EQ(f.Probes(), 100);
    EXPECT_EQ(f.Lost(), 0) << "the silent probes left the window";
    ASSERT_TRUE(f.RoundTrips(lo, mean, hi));
    EXPECT_EQ(lo, 100u);
    EXPECT_EQ(hi, 991u);
    EXPECT_DOUBLE_EQ(mean, 545.5);
    EXPECT_EQ(f.SinceMs(), 2000) << "up since the first answer after the failures";

    // A quarter lost: only the answers count for the round trip.
    for (int i = 0; i < 100; ++i)
        f.Add(i % 4 == 0 ? Silence() : Answer(uint32_t(i)), 3000 + i);
    EXPECT_EQ(f.Lost(), 25);
    EXPECT_DOUBLE_EQ(f.LossShare(), 0.25);
    ASSERT_TRUE(f.RoundTrips(lo, mean, hi));
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 99u);
    EXPECT_EQ(f.SinceMs(), 3097) << "answering since the last failure";
    EXPECT_EQ(f.Last().RoundTripMicros, 99u);
}

// Long round trips keep their exact value, and so do the shorter ones recorded before them.
TEST(HostFigures, LongRoundTripsAreKeptExactly)
{
    THostFigures f;
    uint32_t lo = 0, hi = 0;
    double mean = 0;
    f.Add(Answer(65535), 1);
    f.Add(Answer(7), 2);
    ASSERT_TRUE(f.RoundTrips(lo, mean, hi));
    EXPECT_EQ(hi, 65535u);
    f.Add(Answer(65536), 3);
    f.Add(Answer(4000000), 4);
    f.Add(Answer(9), 5);
    ASSERT_TRUE(f.RoundTrips(lo, mean, hi));
    EXPECT_EQ(lo, 7u);
    EXPECT_EQ(hi, 4000000u);
    EXPECT_DOUBLE_EQ(mean, (65535.0 + 7 + 65536 + 4000000 + 9) / 5);
    // A copy carries them too: the tooltip reads a copy.
    const THostFigures copy = f;
    ASSERT_TRUE(copy.RoundTrips(lo, mean, hi));
    EXPECT_EQ(hi, 4000000u);
}

// What is told: nothing for the first verdict, down after N failures in a row, up after one answer.
TEST(HostFigures, ChangesToTell)
{
    using C = THostFigures::TChange;
    const struct {
        int n;
        const char *results; // + answered, - failed
        std::vector<C> told; // one per result
    } cases[] = {
        {2, "+--+", {C::None, C::None, C::WentDown, C::CameBack}},
        {2, "-+-+", {C::None, C::None, C::None, C::None}},          // never two failures in a row
        {2, "--+", {C::None, C::None, C::CameBack}},                // first verdict down is not told, the way back is
        {2, "---+-", {C::None, C::None, C::None, C::CameBack, C::None}},
        {1, "+-+-", {C::None, C::WentDown, C::CameBack, C::WentDown}},
        {3, "+--+---", {C::None, C::None, C::None, C::None, C::None, C::None, C::WentDown}},
        {0, "+-", {C::None, C::WentDown}},                          // below 1 counts as 1
    };
    for (const auto &c : cases) {
        THostFigures f;
        std::vector<C> told;
        for (const char *r = c.results; *r; ++r) {
            f.Add(*r == '+' ? Answer(10) : Silence(), 0);
            told.push_back(f.Tell(c.n));
        }
        EXPECT_EQ(told, c.told) << c.n << " " << c.results;
    }
}

// With or without the windows of the last probes: the windows stay beside their hosts.
TEST(Watch, FiguresSurviveAReloadForTheSameAddressAndTheFirstResultIsNoChange)
{
    for (const bool windows : {true, false}) {
        SCOPED_TRACE(windows ? "windows kept" : "no windows");
        const auto inWindow = [windows](int probes) { return windows ? probes : 0; };
        TWatch w(windows);
        w.Record("10.0.0.2", "b", Silence(), false);
        w.Record("10.0.0.1", "a", Answer(420), false);
        w.Record("10.0.0.4", "d", Answer(7), false);
        w.Record("10.0.0.4", "d", Answer(8), true);
        w.Retain({"10.0.0.4", "10.0.0.1", "10.0.0.3"});
        ASSERT_TRUE(w.Figures("10.0.0.1"));
        EXPECT_EQ(w.Figures("10.0.0.1")->Probes(), inWindow(1));
        EXPECT_EQ(w.Figures("10.0.0.1")->Last().RoundTripMicros, 420u);
        EXPECT_FALSE(w.Figures("10.0.0.2")) << "gone with the reload";
        EXPECT_FALSE(w.Figures("10.0.0.3")) << "not probed yet";
        // Each kept host keeps its own figures, also when one recorded before it went, and a host
        // new after the reload begins afresh beside them.
        w.Record("10.0.0.3", "c", Answer(3), false);
        for (const auto &[host, probes, micros] : {std::tuple{"10.0.0.4", 2, 8u}, {"10.0.0.3", 1, 3u}, {"10.0.0.1", 1, 420u}}) {
            ASSERT_TRUE(w.Figures(host)) << host;
            EXPECT_EQ(w.Figures(host)->Probes(), inWindow(probes)) << host;
            EXPECT_EQ(w.Figures(host)->Last().RoundTripMicros, micros) << host;
        }
        EXPECT_TRUE(w.TakeTold().empty());

        w.SetFailuresForDown(1);
        w.Record("10.0.0.1", "a", Silence(), true);
        const auto told = w.TakeTold();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].Change, THostFigures::TChange::WentDown);
        EXPECT_EQ(told[0].Host, "10.0.0.1");
        EXPECT_EQ(told[0].Name, "a");
        EXPECT_EQ(w.Figures("10.0.0.1")->Lost(), inWindow(1));
        EXPECT_TRUE(w.TakeTold().empty());
        w.SetFailuresForDown(11);
        EXPECT_EQ(w.FailuresForDown(), 10);
    }
}

TEST(HostTooltip, TellsTheLastResultTheFiguresAndSince)
{
    EXPECT_EQ(HostTooltip("10.0.0.1", "", std::nullopt), "10.0.0.1\nnot probed yet");
    THostFigures f;
    const qint64 t = QDateTime(QDate(2026, 12, 15), QTime(9, 40, 12)).toMSecsSinceEpoch();
    f.Add(Answer(300), t - 5000);
    f.Add(Silence(), t - 4000);
    f.Add(Answer(520), t);
    f.Add(Answer(420), t + 1000);
    EXPECT_EQ(HostTooltip("10.0.0.1", "gateway", f).toStdString(),
              "gateway (10.0.0.1)\nanswered in 0.42 ms\nlost 1 of the last 4 probes (25%)\n"
              "round trip min 0.30, mean 0.41, max 0.52 ms\nup since 2026-12-15 09:40:12");
    f.Add(TPingResult{TPingOutcome::Error, false, 11003, 0}, t + 2000);
    const QString text = HostTooltip("10.0.0.1", "gateway", f);
    EXPECT_TRUE(text.contains("\n" + PingResultText(f.Last()) + "\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("down since 2026-12-15 09:40:14")) << text.toStdString();
}

} // namespace
