#include "watch/HistoryLog.h"
#include "watch/Watch.h"
#include "tests/Patience.h"
#include "tests/PrivateTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Line(int second, const QString &name = QStringLiteral("n"))
{
    return HistoryLine({qint64(second) * 1000, true, "h", name, {}});
}

// The times of the entries, newest first, as one text that reads well in a failure.
std::string Times(const std::vector<THistoryEntry> &entries)
{
    QStringList times;
    for (const auto &e : entries)
        times << e.Time;
    return times.join(u' ').toStdString();
}

std::string Times(const QStringList &times)
{
    return times.join(u' ').toStdString();
}

QString Time(int second)
{
    return HistoryTime(QDateTime::fromMSecsSinceEpoch(qint64(second) * 1000));
}

// Local time with its offset, in zones east and west of Greenwich and at Greenwich itself. The
// zones are given by their rules (Warsaw's and St. John's), which need no time zone database.
TEST(HistoryLog, TimesAreLocalWithTheirOffset)
{
    const QByteArray saved = qgetenv("TZ");
    const QDateTime when = QDateTime(QDate(2026, 7, 1), QTime(12, 0, 5), QTimeZone::utc());
    const struct {
        const char *tz;
        const char *text;
    } cases[] = {
        {"UTC0", "2026-07-01T12:00:05+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-01T14:00:05+02:00"},
        {"NST3:30NDT,M3.2.0,M11.1.0", "2026-07-01T09:30:05-02:30"},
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

// A field is one line of bounded length: a name or address of 100,000 characters, or one with
// control characters, must not make a line of 100 KB or break the file's lines.
TEST(HistoryLog, FieldsAreBoundedAndControlCharactersBecomeBlanks)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QByteArray line = HistoryLine({0, false, QString(100000, u'h'), smile.repeated(50000), {}});
    ASSERT_TRUE(line.endsWith('\n'));
    const QStringList fields = QString::fromUtf8(line.chopped(1)).split(u'\t');
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[2], QString(kHistoryFieldChars - 1, u'h') + QString::fromUtf8("…"));
    EXPECT_EQ(fields[3], smile.repeated((kHistoryFieldChars - 2) / 2) + QString::fromUtf8("…"));
    EXPECT_LT(line.size(), 4 * kHistoryFieldChars);

    const QString controls = QString::fromUtf8("a\x01" "b\x7f" "c\xc2\x85" "d\u2028" "e\u2029" "f\r\n\tg");
    EXPECT_EQ(HistoryLine({0, true, "h", controls, {}}).split('\t')[3], "a b c d e f   g");
}

// A line that lost its end to a failed write is skipped, and it alone: the line after it, which
// then follows it on the same line, still reads.
TEST(HistoryLog, ALineWithoutItsEndIsSkippedAlone)
{
    const QByteArray cut = Line(1, "name");
    const qsizetype afterFourTabs = cut.lastIndexOf('\t') + 3;
    const struct {
        const char *Name;
        QByteArray Bytes;
        QStringList Times;
    } cases[] = {
        {"cut in its time", Line(0) + cut.left(9) + Line(2) + Line(3), {Time(3), Time(2), Time(0)}},
        {"cut in a text", Line(0) + cut.left(30) + Line(2) + Line(3), {Time(3), Time(2), Time(0)}},
        {"cut in its last field", Line(0) + cut.left(afterFourTabs) + Line(2), {Time(2), Time(0)}},
        {"only its end lost", Line(0) + cut.chopped(1) + Line(2), {Time(2), Time(0)}},
        {"the last line", Line(0) + Line(2) + cut.chopped(1), {Time(2), Time(0)}},
        {"lines of another shape", "text\n" + Line(0) + "a\tb\tc\td\te\n\n" + Line(2), {Time(2), Time(0)}},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    for (const auto &c : cases) {
        WriteFile(file, c.Bytes);
        EXPECT_EQ(Times(ReadHistory(file)), Times(c.Times)) << c.Name;
    }
}

// A full disk in the middle of an append: the file goes back to its whole lines, and the next
// change after room is made lands as a line of its own.
TEST(HistoryLog, AFailedAppendLeavesNoHalfLine)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Whole lines that end 10 bytes before the file's first page is full; the next line needs a
    // second page, which a full disk does not have.
    constexpr qsizetype kWhole = 4096 - 10;
    QByteArray old;
    QStringList times;
    int second = 0;
    for (; kWhole - old.size() - Line(second, "").size() > kHistoryFieldChars; ++second) {
        old += Line(second);
        times.prepend(Time(second));
    }
    times.prepend(Time(second));
    old += Line(second, QString(kWhole - old.size() - Line(second, "").size(), u'x'));
    ASSERT_EQ(old.size(), kWhole);
    QString skip;
    const QByteArray after = tests::InPrivateTmpfs(root.path(), 64, [&] {
        const QString file = root.filePath("norvela.log");
        WriteFile(file, old);
        tests::Fill(root.path(), 0);
        THistoryLog log(file);
        log.Append({100000000, false, "h", "n", {}});
        log.Flush();
        QFile::remove(root.filePath("fill/0")); // room again
        log.Append({qint64(100001) * 1000, true, "h", "n", {}});
        log.Flush();
        return ReadAll(file);
    }, skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    EXPECT_EQ(after, old + Line(100001));
    QTemporaryDir dir;
    WriteFile(dir.filePath("norvela.log"), after);
    EXPECT_EQ(Times(ReadHistory(dir.filePath("norvela.log"))), Times(QStringList{Time(100001)} + times));
}

// Two copies of the program append to one history with a small bound, moving it aside many
// times. Each line has the same length, so the file moves exactly when it holds kLines lines:
// the older file always holds exactly that many, and at the end the two files hold the newest
// lines of the run, each copy's in an unbroken run up to its last one.
TEST(HistoryLog, TwoCopiesMovingTheFileAsideLoseNoLine)
{
    constexpr int kCopies = 2, kPerCopy = 3000, kLines = 5;
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    const QString older = file + ".1";
    // Every line has the same length.
    const auto change = [](int copy, int i) {
        return THistoryChange{0, true, QStringLiteral("copy%1").arg(copy), QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')), {}};
    };
    const qint64 lineSize = HistoryLine(change(0, 0)).size();
    const qint64 limit = kLines * lineSize;

    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[kCopies];
    for (int copy = 0; copy < kCopies; ++copy) {
        children[copy] = ::fork();
        if (children[copy] == 0) {
            ::close(start[1]);
            char go;
            [[maybe_unused]] const ssize_t n = ::read(start[0], &go, 1); // both begin together
            int wrong = 0;
            THistoryLog log(file, limit);
            for (int i = 0; i < kPerCopy; ++i) {
                log.Append(change(copy, i));
                log.Flush();
                // What any copy may see at any moment, whatever the other one is doing.
                struct stat st{};
                if (::stat(QFile::encodeName(older).constData(), &st) == 0 && st.st_size != limit && !wrong++)
                    std::fprintf(stderr, "copy %d: the older file has %lld bytes\n", copy, (long long)st.st_size);
                if (::stat(QFile::encodeName(file).constData(), &st) == 0 && st.st_size > limit && !wrong++)
                    std::fprintf(stderr, "copy %d: the file has %lld bytes\n", copy, (long long)st.st_size);
            }
            ::_exit(wrong == 0 ? 0 : 1);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    constexpr int kTotal = kCopies * kPerCopy;
    EXPECT_EQ(QFile(older).size(), limit);
    EXPECT_EQ(QFile(file).size(), ((kTotal - 1) % kLines + 1) * lineSize);
    const QList<QByteArray> lines = (ReadAll(older) + ReadAll(file)).split('\n');
    int next[kCopies] = {-1, -1};
    for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
        const QList<QByteArray> fields = line.split('\t');
        ASSERT_EQ(fields.size(), 5) << line.constData();
        const int copy = fields[2].mid(4).toInt(), i = fields[3].toInt();
        ASSERT_TRUE(next[copy] < 0 || i == next[copy]) << "copy " << copy << " line " << i << " after " << next[copy] - 1;
        next[copy] = i + 1;
    }
    for (int copy = 0; copy < kCopies; ++copy)
        EXPECT_TRUE(next[copy] < 0 || next[copy] == kPerCopy) << "copy " << copy << " ends at " << next[copy] - 1;
}

// The history on a file system that hangs (a pipe that nobody reads stands in for it): the end
// of the program does not wait for it for long, and the writer, left alone, still writes what it
// holds once the file system answers.
TEST(HistoryLog, AHangingFileSystemDoesNotHoldUpTheEnd)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("norvela.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    auto log = std::make_unique<THistoryLog>(file);
    log->Append({5000, false, "h", "n", {}});
    auto ended = std::async(std::launch::async, [&log] { log.reset(); });
    const bool endedInTime = ended.wait_for(std::chrono::milliseconds(tests::kPatienceMs)) == std::future_status::ready;
    EXPECT_TRUE(endedInTime);
    // A reader lets the writer go on either way.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    QByteArray got;
    char chunk[256];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        got.append(chunk, n);
    ::close(fd);
    ended.wait();
    EXPECT_EQ(got, HistoryLine({5000, false, "h", "n", {}}));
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
