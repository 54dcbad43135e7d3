#include "app/HistoryWindow.h"
#include "tests/HangGuard.h"
#include "watch/HistoryLog.h"

#include <QCheckBox>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList Column(const THistoryWindow &w, int column)
{
    const QAbstractItemModel *m = w.Table->model();
    QStringList texts;
    for (int row = 0; row < m->rowCount(); ++row)
        texts << m->index(row, column).data().toString();
    return texts;
}

void WaitForRows(const THistoryWindow &w) { ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Loading(); }, 30000)); }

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
    WaitForRows(w);
    EXPECT_EQ(Column(w, 1), (QStringList{"down", "up"}));
    EXPECT_EQ(Column(w, 2), (QStringList{"10.0.0.1", "10.0.0.1"}));
    EXPECT_EQ(Column(w, 4), (QStringList{"no answer", "no answer"}));
    EXPECT_TRUE(w.ShowAll->isEnabled());
    w.ShowAll->setChecked(true);
    EXPECT_EQ(Column(w, 2), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(Column(w, 0).first(), HistoryTime(QDateTime::fromMSecsSinceEpoch(3000)));

    // Without a selected host every change shows.
    w.Load(file, "");
    WaitForRows(w);
    EXPECT_EQ(w.Table->model()->rowCount(), 3);
    EXPECT_FALSE(w.ShowAll->isEnabled());
    w.Load(dir.filePath("none.log"), "");
    WaitForRows(w);
    EXPECT_EQ(w.Table->model()->rowCount(), 0);
}

// A file that does not open (a named pipe nobody writes, as a file system that stopped answering)
// holds up neither Load nor the window; its rows come once it can be read.
TEST(HistoryWindow, LoadReturnsBeforeTheFileIsRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    THistoryWindow w;
    {
        tests::HangGuard guard("THistoryWindow::Load waited for the history file");
        w.Load(file, "");
    }
    EXPECT_TRUE(w.Loading());
    // Waits until the window's reader has the other end.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QByteArray line = HistoryLine({1000, false, "10.0.0.9", "late", {}});
    ASSERT_EQ(::write(fd, line.constData(), size_t(line.size())), line.size());
    ::close(fd);
    WaitForRows(w);
    EXPECT_EQ(Column(w, 3), QStringList{"late"});
}

// Columns are sized from the first rows alone, and a cell never holds a text of megabytes.
TEST(HistoryWindow, ColumnsFitTheFirstRowsAndCellsAreBounded)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Oldest first in the file: the long name, as a file from before names were bounded may
        // hold it, lies past the rows that size the columns.
        f.write("2026-12-15T09:40:12+01:00\tdown\t10.0.0.1\t" + QByteArray(100000, 'W') + "\tno answer\n");
        for (int i = 0; i < THistoryWindow::kSampleRows; ++i)
            f.write(HistoryLine({2000 + i, false, "10.0.0.1", "short", {}}));
    }
    THistoryWindow w;
    w.Load(file, "");
    WaitForRows(w);
    const QAbstractItemModel *m = w.Table->model();
    ASSERT_EQ(m->rowCount(), THistoryWindow::kSampleRows + 1);
    EXPECT_EQ(m->index(m->rowCount() - 1, 3).data().toString(), QString(255, u'W') + u'…');
    EXPECT_LT(w.Table->columnWidth(3), w.fontMetrics().horizontalAdvance(QString(50, u'W')));
}

} // namespace
