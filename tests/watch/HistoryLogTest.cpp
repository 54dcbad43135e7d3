#include "watch/HistoryLog.h"
#include "watch/Watch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Local time with its offset, in zones east and west of Greenwich and at Greenwich itself.
TEST(HistoryLog, TimesAreLocalWithTheirOffset)
{
    const QByteArray saved = qgetenv("TZ");
    const QDateTime when = QDateTime(QDate(2026, 7, 1), QTime(12, 0, 5), QTimeZone::utc());
    const struct {
        const char *tz;
        const char *text;
    } cases[] = {
        {"UTC", "2026-07-01T12:00:05+00:00"},
        {"Europe/Warsaw", "2026-07-01T14:00:05+02:00"},
        {"America/St_Johns", "2026-07-01T09:30:05-02:30"},
    };
    for (const auto &c : cases) {
        qputenv("TZ", c.tz);
        tzset();
        EXPECT_EQ(HistoryTime(when).toStdString(), c.text) << c.tz;
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

TEST(HistoryLog, OneTabSeparatedLinePerChangeThatReadsBackNewestFirst)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    {
        THistoryLog log(file);
        log.Append({1000, false, "10.0.0.1", QString::fromUtf8("drukarka\tpiętro 2\n"), {}});
        log.Append({2000, true, "10.0.0.1", "", {TPingOutcome::Answered, true, 0, 420}});
    } // the writer finishes its queue before it goes
    const QList<QByteArray> lines = ReadAll(file).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], "");
    const QList<QByteArray> first = lines[0].split('\t');
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(first[0], HistoryTime(QDateTime::fromMSecsSinceEpoch(1000)).toUtf8());
    EXPECT_EQ(first.mid(1), (QList<QByteArray>{"down", "10.0.0.1", "drukarka piętro 2 ", "no answer"}));
    EXPECT_EQ(lines[1].split('\t').mid(1), (QList<QByteArray>{"up", "10.0.0.1", "", "answered in 0.42 ms"}));

    const auto entries = ReadHistory(file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].State, "up");
    EXPECT_EQ(entries[1].Name, QString::fromUtf8("drukarka piętro 2 "));
}

TEST(HistoryLog, PastTheBoundTheFileMovesAsideOnce)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    const qint64 lineSize = HistoryLine({0, true, "h", "n", {}}).size();
    THistoryLog log(file, 3 * lineSize);
    for (int i = 0; i < 8; ++i) {
        log.Append({qint64(i) * 1000, true, "h", "n", {}});
        log.Flush();
        ASSERT_LE(QFile(file).size(), 3 * lineSize) << i;
    }
    // Lines 0-2, 3-5 and 6-7: the oldest went with the second move.
    EXPECT_EQ(QFile(file).size(), 2 * lineSize);
    EXPECT_EQ(QFile(file + ".1").size(), 3 * lineSize);
    EXPECT_FALSE(QFile::exists(file + ".2"));
    const auto entries = ReadHistory(file);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.front().Time, HistoryTime(QDateTime::fromMSecsSinceEpoch(7000)));
    EXPECT_EQ(entries.back().Time, HistoryTime(QDateTime::fromMSecsSinceEpoch(3000)));
}

// One rule for the history and for what is told: down after two failures in a row (the default),
// up after one answer, and the first verdict after start or reload is no change.
TEST(Watch, HistoryAndToldFollowOneRule)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    TWatch w;
    w.SetHistory(std::make_shared<THistoryLog>(file));
    const TPingResult up{TPingOutcome::Answered, true, 0, 10}, down{};
    w.Record("h", "n", up, false);   // first after start
    w.Record("h", "n", up, true);
    w.Record("h", "n", down, true);  // one failure is not yet down
    w.Record("h", "n", down, true);  // change: down
    w.Record("h", "n", down, false); // first after a reload: down, but no change
    w.Record("h", "n", up, true);    // change: up
    w.Record("h", "n", down, false); // first after a reload
    w.Record("h", "n", down, true);  // its first verdict, down: no change
    w.Record("h", "n", up, true);    // change: up
    w.History()->Flush();
    QStringList states;
    for (const auto &e : ReadHistory(file))
        states.prepend(e.State);
    EXPECT_EQ(states, QStringList({"down", "up", "up"}));
    QStringList told;
    for (const auto &t : w.TakeTold())
        told << (t.Change == THostFigures::TChange::WentDown ? "down" : "up");
    EXPECT_EQ(told, states);
}

} // namespace
