// The real program in a network of its own, watching a host that answers, is silenced, and
// answers again: its database holds every probe in order, and the chart drawn from it breaks its
// line over the silence and marks it as lost.
#include "app/LatencyChart.h"
#include "tests/Patience.h"
#include "tests/ProgramSandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using tests::kPatienceMs;

const QString kHost = QStringLiteral("127.0.0.1");

// The probes stored so far: 'a' for an answer, 'l' for a loss, in time order.
QString Stored(const QString &database)
{
    std::vector<TStoredRow> rows;
    if (!TSampleReader(database).ReadRows(kHost, 0, INT64_MAX / 2, rows))
        return {};
    QString out;
    for (const TStoredRow &r : rows)
        out += r.Lost ? u'l' : u'a';
    return out;
}

// Waits until the stored probes end with `count` of `kind` after what was there before.
bool WaitForRun(const QString &database, const QProcess &program, QChar kind, int count, qsizetype after)
{
    QElapsedTimer patience;
    patience.start();
    while (patience.elapsed() < kPatienceMs && program.state() == QProcess::Running) {
        const QString s = Stored(database);
        if (s.size() >= after + count && s.right(count) == QString(count, kind))
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

TEST(StoredProbes, SilenceShowsInTheDatabaseAndTheChart)
{
    if (const QString missing = tests::MissingForProgramSandbox({"unshare", "ip", "nsenter"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    tests::TProgramCopy copy;
    ASSERT_TRUE(copy.Prepare("<Norvela_Config><Params><Refresh>1</Refresh><TimeOut>300</TimeOut></Params>"
                             "<Hosts><host address=\"127.0.0.1\" name=\"test host\"/></Hosts><HostNames/></Norvela_Config>",
                             QStringLiteral(NORVELA_EXE)));
    const QString database = copy.dir.filePath(QStringLiteral("norvela.db"));

    QProcess program;
    copy.StartInOwnNetwork(program);
    ASSERT_TRUE(program.waitForStarted());
    // Loopback in the program's network stops answering echo requests, or answers again.
    const auto silence = [&](bool on) {
        return QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("nsenter")),
                                 {QStringLiteral("-t"), QString::number(program.processId()), QStringLiteral("-n"),
                                  QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("echo %1 >/proc/sys/net/ipv4/icmp_echo_ignore_all").arg(on ? 1 : 0)});
    };

    ASSERT_TRUE(WaitForRun(database, program, u'a', 3, 0)) << qPrintable(Stored(database));
    ASSERT_EQ(silence(true), 0);
    ASSERT_TRUE(WaitForRun(database, program, u'l', 3, Stored(database).size())) << qPrintable(Stored(database));
    ASSERT_EQ(silence(false), 0);
    ASSERT_TRUE(WaitForRun(database, program, u'a', 3, Stored(database).size())) << qPrintable(Stored(database));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kPatienceMs));
    EXPECT_EQ(program.exitCode(), 0);

    // Answers, the silence, answers: nothing else, nothing lost on the way out.
    const QString stored = Stored(database);
    const qsizetype firstLost = stored.indexOf(u'l'), lastLost = stored.lastIndexOf(u'l');
    ASSERT_GE(firstLost, 3) << qPrintable(stored);
    EXPECT_EQ(stored.mid(firstLost, lastLost - firstLost + 1), QString(lastLost - firstLost + 1, u'l')) << qPrintable(stored);
    EXPECT_GE(stored.size() - lastLost - 1, 3) << qPrintable(stored);

    // A column a probe: the lost ones are marked dark red and the line has no point there.
    std::vector<TStoredRow> rows;
    ASSERT_TRUE(TSampleReader(database).ReadRows(kHost, 0, INT64_MAX / 2, rows));
    const qint64 from = rows.front().FromMs - 500, to = rows.back().FromMs + 500;
    TChart chart;
    ASSERT_TRUE(TSampleReader(database).ReadChart(kHost, from, to, int((to - from) / 50), chart));
    TLatencyChart view;
    view.resize(int(chart.Columns.size()) + 80, 240);
    view.SetChart(chart, QStringLiteral("test host"), {});
    const QImage shot = view.grab().toImage();
    const auto columnOf = [&](qint64 ms) { return int((ms - from) * qint64(chart.Columns.size()) / (to - from)); };
    const int lost = view.XOfColumn(columnOf(rows[size_t(firstLost)].FromMs));
    const int answered = view.XOfColumn(columnOf(rows[0].FromMs));
    EXPECT_EQ(shot.pixelColor(lost, view.PlotRect().bottom() + 4), QColor(100, 0, 0));
    EXPECT_EQ(shot.pixelColor(answered, view.PlotRect().bottom() + 4), QColor(255, 255, 255));
    EXPECT_EQ(chart.Columns[size_t(columnOf(rows[size_t(firstLost)].FromMs))].Answered, 0u);
    EXPECT_EQ(shot.pixelColor(answered, view.YOf(chart.Columns[size_t(columnOf(rows[0].FromMs))].MedianUs)),
              LossColour(0, 1));
}
