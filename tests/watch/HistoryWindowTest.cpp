#include "watch/HistoryLog.h"
#include "watch/HistoryWindow.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList Column(const QTableWidget *t, int column)
{
    QStringList texts;
    for (int row = 0; row < t->rowCount(); ++row)
        texts << t->item(row, column)->text();
    return texts;
}

// Newest first, the selected host's changes alone until "Show all" is ticked, both files read.
TEST(HistoryWindow, RowsNewestFirstFilteredToTheHost)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    {
        const qint64 lineSize = HistoryLine({0, true, "10.0.0.1", "a", {}}).size();
        THistoryLog log(file, 2 * lineSize); // the first two lines end in the older file
        log.Append({1000, true, "10.0.0.1", "a", {}});
        log.Append({2000, true, "10.0.0.2", "b", {}});
        log.Append({3000, false, "10.0.0.1", "a", {}});
    }
    THistoryWindow w;
    w.Load(file, "10.0.0.1");
    EXPECT_EQ(Column(w.Table, 1), (QStringList{"down", "up"}));
    EXPECT_EQ(Column(w.Table, 2), (QStringList{"10.0.0.1", "10.0.0.1"}));
    EXPECT_EQ(Column(w.Table, 4), (QStringList{"no answer", "no answer"}));
    EXPECT_TRUE(w.ShowAll->isEnabled());
    w.ShowAll->setChecked(true);
    EXPECT_EQ(Column(w.Table, 2), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(Column(w.Table, 0).first(), HistoryTime(QDateTime::fromMSecsSinceEpoch(3000)));

    // Without a selected host every change shows.
    w.Load(file, "");
    EXPECT_EQ(w.Table->rowCount(), 3);
    EXPECT_FALSE(w.ShowAll->isEnabled());
    w.Load(dir.filePath("none.log"), "");
    EXPECT_EQ(w.Table->rowCount(), 0);
}

} // namespace
