// The latency chart offscreen, over a store the test fills: pixels where they mean something (a
// lost probe's mark, a gap, a fully lost stretch, 0 on the axis), the header's figures, zooming by
// dragging, the export, the live update; seven days of probes a second decimated; and the window
// opened from the row menu following the selection.
#include "app/LatencyChartWindow.h"
#include "app/MainForm.h"
#include "config/ListaElementow.h"
#include "platform/ui/MessageBox.h"
#include "tests/Patience.h"
#include "tests/app/ProgramFolder.h"
#include "tests/store/StoreSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

#include <numeric>

using namespace tests;

namespace {

const QString kHost = QStringLiteral("192.0.2.10");

// An hour of probes a second, from kStartMs: answers of 1 to 3 ms for 20 minutes, then 5 minutes
// of nothing but losses, 5 minutes without probes (the program was not running), and 30 minutes
// of answers again with one loss at 45:00 and a round trip of 1 us at 50:00.
std::vector<TStoredProbe> AnHour()
{
    std::vector<TStoredProbe> probes;
    for (qint64 s = 0; s < 3600; ++s) {
        if (s >= 25 * 60 && s < 30 * 60)
            continue;
        TStoredProbe p{kHost, QStringLiteral("router"), kStartMs + s * 1000, TStoredOutcome::Answered, 0,
                       uint32_t(1000 + (s * 7919) % 2001)};
        if ((s >= 20 * 60 && s < 25 * 60) || s == 45 * 60)
            p.Outcome = TStoredOutcome::NoAnswer;
        if (s == 50 * 60)
            p.RoundTripMicros = 1;
        probes.push_back(p);
    }
    return probes;
}

class ChartTest : public StoreTest {
protected:
    std::unique_ptr<TSampleStore> Store = Open();
    std::unique_ptr<TLatencyChartWindow> Window;
    QImage Shot;

    // The window over the hour, the chart 720 columns wide: five seconds a column.
    void ShowHour()
    {
        for (const TStoredProbe &p : AnHour())
            Store->Add(p);
        Now = kStartMs + kHourMs;
        Store->Flush();
        Window = std::make_unique<TLatencyChartWindow>(Path);
        Window->Clock = [this] { return Now.load(); };
        Window->Stored = [this] { return Store->Stored(); };
        Window->ShowHost(kHost, kHost, QStringLiteral("router"));
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->resize(Window->width() + 720 - Window->Chart->Columns(), Window->height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Chart->Columns() == 720; }, kPatienceMs));
        Window->Reload();
        Shot = Window->Chart->grab().toImage();
    }
    int ColumnAt(qint64 seconds) const { return int(seconds / 5); }
    int X(qint64 seconds) const { return Window->Chart->XOfColumn(ColumnAt(seconds)); }
    QColor Pixel(int x, int y) const { return Shot.pixelColor(x, y); }
    int Axis() const { return Window->Chart->PlotRect().bottom(); }
    // The row of the lost probes' marks.
    int Marks() const { return Axis() + 4; }
    const TChartColumn &Column(qint64 seconds) const { return Window->Chart->Chart().Columns[size_t(ColumnAt(seconds))]; }
};

const QColor kWhite(255, 255, 255), kGrid(232, 232, 232), kBlack(0, 0, 0);

} // namespace

TEST_F(ChartTest, PixelsShowTheLineTheLossesAndTheGap)
{
    ShowHour();
    const TChart &chart = Window->Chart->Chart();
    ASSERT_EQ(chart.Columns.size(), 720u);
    EXPECT_EQ(chart.IntervalMs, 1000);

    // Answers without loss: the median on the line in green, the smoke from min to max around it.
    const qint64 calmAt = 11 * 60 + 20;
    const TChartColumn &calm = Column(calmAt);
    ASSERT_EQ(calm.Probes, 5u);
    EXPECT_EQ(Pixel(X(calmAt), Window->Chart->YOf(calm.MedianUs)), LossColour(0, 5));
    EXPECT_EQ(LossColour(0, 5), QColor(0, 170, 0));
    int smoke = 0;
    for (int y = Window->Chart->YOf(calm.MaxUs); y <= Window->Chart->YOf(calm.MinUs); ++y) {
        ASSERT_NE(Pixel(X(calmAt), y), kWhite) << y;
        smoke += Pixel(X(calmAt), y) == QColor(200, 200, 200);
    }
    EXPECT_GT(smoke, 0);

    // The one lost probe: a mark below the axis in the colour of one loss in five.
    const TChartColumn &oneLost = Column(45 * 60);
    EXPECT_EQ(oneLost.Lost, 1u);
    EXPECT_EQ(Pixel(X(45 * 60), Marks()), LossColour(1, 5));
    EXPECT_EQ(LossColour(1, 5), QColor(240, 70, 0));
    EXPECT_EQ(Pixel(X(calmAt), Marks()), kWhite);

    // Every probe lost: a dark red mark, and no line.
    const TChartColumn &silent = Column(22 * 60);
    EXPECT_EQ(silent.Lost, silent.Probes);
    EXPECT_EQ(Pixel(X(22 * 60), Marks()), QColor(100, 0, 0));
    for (int y = Window->Chart->PlotRect().top(); y < Axis(); ++y)
        ASSERT_NE(Pixel(X(22 * 60), y), LossColour(0, 5)) << y;

    // No probes: nothing but the background and the grid, no mark.
    for (const qint64 s : {26 * 60, 28 * 60, 29 * 60 + 50}) {
        for (int y = Window->Chart->PlotRect().top(); y < Axis(); ++y) {
            const QColor c = Pixel(X(s), y);
            ASSERT_TRUE(c == kWhite || c == kGrid) << s << " " << y << " " << qPrintable(c.name());
        }
        EXPECT_EQ(Pixel(X(s), Marks()), kWhite) << s;
    }

    // 0 is on the axis: the 1 us answer's smoke reaches down to the axis line.
    EXPECT_EQ(Window->Chart->YOf(0), Axis());
    EXPECT_EQ(Column(50 * 60).MinUs, 1u);
    EXPECT_EQ(Pixel(X(50 * 60), Axis()), kBlack);
    EXPECT_EQ(Pixel(X(50 * 60), Axis() - 1), QColor(200, 200, 200));
    EXPECT_EQ(Pixel(X(calmAt), Axis() - 1), kWhite);
}

TEST_F(ChartTest, HeaderGivesTheFiguresOfTheRange)
{
    ShowHour();
    std::vector<uint32_t> answers;
    for (const TStoredProbe &p : AnHour())
        if (p.Outcome == TStoredOutcome::Answered)
            answers.push_back(p.RoundTripMicros);
    const double mean = std::accumulate(answers.begin(), answers.end(), 0.0) / double(answers.size());
    EXPECT_EQ(Window->Chart->FiguresText(), QStringLiteral("last %1    min 0.001 ms    mean %2    max 3.00 ms    "
                                                           "loss 9.1 % (301 of 3300)")
                                                .arg(FormatRoundTrip(AnHour().back().RoundTripMicros), FormatRoundTrip(mean)));
}

// A drag picks the range; the export writes that range's probes; a double click goes back.
TEST_F(ChartTest, DragZoomsAndTheExportWritesTheShownRange)
{
    ShowHour();
    TLatencyChart *chart = Window->Chart;
    const int y = chart->PlotRect().center().y();
    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(X(44 * 60), y));
    QTest::mouseMove(chart, QPoint(X(46 * 60), y));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(X(46 * 60), y));
    EXPECT_EQ(chart->Chart().FromMs, kStartMs + 44 * 60000);
    EXPECT_EQ(chart->Chart().ToMs, kStartMs + 46 * 60000);
    EXPECT_EQ(chart->Chart().Total.Probes, 120u);
    EXPECT_EQ(chart->Chart().Total.Lost, 1u);

    const QString csv = Dir.filePath(QStringLiteral("shown.csv"));
    ASSERT_TRUE(Window->ExportCsv(csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 1 + 120 + 1);
    EXPECT_EQ(lines[0], "host,time,until,probes,lost,min_ms,median_ms,max_ms,result");
    const auto time = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1(); };
    EXPECT_EQ(lines[61], "192.0.2.10," + time(kStartMs + 45 * 60000) + "," + time(kStartMs + 45 * 60000) + ",1,1,,,,no answer");
    const uint32_t rtt = AnHour()[size_t(44 * 60 - 5 * 60)].RoundTripMicros;
    const QByteArray ms = QByteArray::number(rtt / 1000.0, 'f', 3);
    EXPECT_EQ(lines[1], "192.0.2.10," + time(kStartMs + 44 * 60000) + "," + time(kStartMs + 44 * 60000) + ",1,0," + ms
                            + "," + ms + "," + ms + ",answered");

    QTest::mouseDClick(chart, Qt::LeftButton, {}, QPoint(X(30 * 60), y));
    EXPECT_EQ(chart->Chart().ToMs - chart->Chart().FromMs, kHourMs);
}

// As passes store more, the window moves on by itself.
TEST_F(ChartTest, UpdatesAsProbesAreStored)
{
    ShowHour();
    const uint32_t before = Window->Chart->Chart().Total.Probes;
    for (qint64 s = 0; s < 10; ++s)
        Store->Add({kHost, QStringLiteral("router"), kStartMs + kHourMs + s * 1000, TStoredOutcome::Answered, 0, 800});
    Store->Flush();
    Now = kStartMs + kHourMs + 10000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Chart->Chart().ToMs == Now; }, kPatienceMs));
    EXPECT_EQ(Window->Chart->Chart().LastUs, 800u);
    // Ten probes came in at the end as the first ten seconds left the window.
    EXPECT_EQ(Window->Chart->Chart().Total.Probes, before);
}

// Seven days of a probe a second: every column holds its share, its extremes exact, and the chart
// draws them.
TEST_F(ChartTest, SevenDaysOfProbesASecondAreDecimated)
{
    const qint64 days = 7;
    // Round trips that climb through each ten minutes, so a column's extremes are known.
    const auto rtt = [](qint64 s) { return uint32_t(500 + s % 600); };
    for (qint64 hour = 0; hour < days * 24; ++hour) {
        for (qint64 s = hour * 3600; s < (hour + 1) * 3600; ++s)
            Store->Add({kHost, QString(), kStartMs + s * 1000, TStoredOutcome::Answered, 0, rtt(s)});
        Now = kStartMs + (hour + 1) * kHourMs;
        Store->Maintain();
    }
    TChart chart;
    const int columns = 800;
    ASSERT_TRUE(TSampleReader(Path).ReadChart(kHost, kStartMs, Now, columns, chart));
    ASSERT_EQ(chart.Columns.size(), size_t(columns));
    EXPECT_EQ(chart.Total.Probes, uint32_t(days * 24 * 3600));
    for (int c = 0; c < columns; ++c) {
        const TChartColumn &col = chart.Columns[size_t(c)];
        const qint64 first = (col.FromMs - kStartMs + 999) / 1000, last = (col.ToMs - kStartMs - 1) / 1000;
        ASSERT_EQ(col.Probes, uint32_t(last - first + 1)) << c;
        uint32_t lo = UINT32_MAX, hi = 0;
        for (qint64 s = first; s <= last; ++s) {
            lo = std::min(lo, rtt(s));
            hi = std::max(hi, rtt(s));
        }
        ASSERT_EQ(col.MinUs, lo) << c;
        ASSERT_EQ(col.MaxUs, hi) << c;
        ASSERT_GE(col.MedianUs, lo) << c;
        ASSERT_LE(col.MedianUs, hi) << c;
    }
    TLatencyChart view;
    view.resize(columns + 80, 300);
    view.SetChart(chart, kHost, QStringLiteral("last 7 days"));
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(view.XOfColumn(400), view.YOf(chart.Columns[400].MedianUs)), LossColour(0, 1));
}

namespace {

class ChartForm : public TMainForm {
public:
    using TMainForm::FStore;
    ~ChartForm() override
    {
        delete QBTH_Ping;
        QBTH_Ping = nullptr;
    }

protected:
    bool ProbeHost(const QByteArray &, quint32) override { return false; }
};

} // namespace

// "Latency chart" opens the chart of the selected host, or of the first one; it follows the
// selection, and shows what the passes stored.
TEST_F(StoreTest, RowMenuOpensTheChartThatFollowsTheSelection)
{
    const TestProgramFolder files(Dir.path());
    platform::MessageBoxInterceptor boxes;
    ListaElementow.clear();
    {
        ChartForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.QBTH_Ping->WaitFor();
        ASSERT_TRUE(form.FStore);
        form.FStore->Flush();
        EXPECT_EQ(form.FStore->Path(), Dir.filePath(QStringLiteral("norvela.db")));

        std::vector<std::pair<int, const TElement_Host *>> hosts;
        for (int row = 0; row < form.lb->Count(); ++row)
            if (const auto *h = dynamic_cast<const TElement_Host *>(ListaElementow[size_t(form.lb->Item(row).toInt())].get()))
                hosts.push_back({row, h});
        ASSERT_GE(hosts.size(), 2u);
        form.lb->SetItemIndex(-1);
        form.LatencyChart1->Click();
        auto *window = form.findChild<TLatencyChartWindow *>();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->Key(), hosts[0].second->Key);
        EXPECT_GE(window->Chart->Chart().Total.Lost, 1u);

        form.lb->SetItemIndex(hosts[1].first);
        EXPECT_EQ(window->Key(), hosts[1].second->Key);
        window->close();
        form.close();
    }
    ListaElementow.clear();
}
