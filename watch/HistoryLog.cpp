#include "watch/HistoryLog.h"

#include "platform/core/Descriptor.h"
#include "watch/BoundedText.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString HistoryTime(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// The length of every time HistoryTime writes.
constexpr qsizetype kTimeLength = 25;

QString OneField(const QString &text) { return OneLineText(text, kHistoryFieldChars); }

// The entry a line holds. A line whose end a failed write lost runs into the next line; that one
// is the last five fields, and its time, of a fixed length, says where it begins.
bool ParseLine(const QByteArray &line, THistoryEntry &entry)
{
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
    qsizetype timeEnd = line.size();
    for (int tabs = 0; tabs < 4; ++tabs) {
        timeEnd = line.lastIndexOf('\t', timeEnd - 1);
        if (timeEnd < 0)
            return false;
    }
    if (timeEnd < kTimeLength)
        return false;
    const QStringList fields = QString::fromUtf8(line.mid(timeEnd - kTimeLength)).split(u'\t');
    if (!time.match(fields[0]).hasMatch())
        return false;
    entry = {fields[0], fields[1], fields[2], fields[3], fields[4]};
    return true;
}

void ReadFile(const QString &fileName, std::vector<THistoryEntry> &entries)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = f.readAll().split('\n');
    // What follows the last line end is a line without its end (or nothing).
    lines.removeLast();
    THistoryEntry entry;
    for (const QByteArray &line : lines)
        if (ParseLine(line, entry))
            entries.push_back(entry);
}

// The file by its name, opened for appending and locked against the other copies of the program.
// A copy that moved the file aside while we waited for the lock leaves us holding the old file:
// then the new one is taken. 0 or the errno of the failure.
int OpenLocked(const QByteArray &path, platform::Descriptor &file)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.Reset(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
        if (file.Get() < 0)
            return errno;
        int locked;
        while ((locked = ::flock(file.Get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0)
            return 0; // a file system without locks: write unlocked rather than not at all
        struct stat held{}, named{};
        if (::fstat(file.Get(), &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino)
            return 0;
    }
    return 0; // moved aside time after time: write where we are
}

// Appends the whole line, or cuts the file back to where it ended: half a line would swallow the
// next one. 0 or the errno of the failure.
int AppendWhole(int fd, const QByteArray &line, off_t end)
{
    const char *p = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            [[maybe_unused]] const int cut = ::ftruncate(fd, end);
            return error;
        }
        p += n;
        left -= n;
    }
    return 0;
}

// One line into the file under the lock, after moving a full file aside. 0 or an errno.
int WriteLine(const QString &fileName, qint64 limit, const QByteArray &line)
{
    const QByteArray path = QFile::encodeName(fileName);
    const QByteArray older = path + ".1";
    platform::Descriptor file;
    for (;;) {
        if (const int error = OpenLocked(path, file))
            return error;
        struct stat st{};
        if (::fstat(file.Get(), &st) != 0)
            return errno;
        // The lock stays on the file that moves: whoever waits for it finds the new file after.
        if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size + line.size() > limit
            && ::rename(path.constData(), older.constData()) == 0)
            continue;
        if (const int error = AppendWhole(file.Get(), line, st.st_size))
            return error;
        return file.Close();
    }
}

} // namespace

QByteArray HistoryLine(const THistoryChange &change)
{
    const QStringList fields = {HistoryTime(QDateTime::fromMSecsSinceEpoch(change.WhenMs)),
                                change.Up ? QStringLiteral("up") : QStringLiteral("down"), OneField(change.Host),
                                OneField(change.Name), OneField(PingResultText(change.Result))};
    return fields.join(u'\t').toUtf8() + '\n';
}

std::vector<THistoryEntry> ReadHistory(const QString &fileName)
{
    std::vector<THistoryEntry> entries;
    ReadFile(fileName + QStringLiteral(".1"), entries);
    ReadFile(fileName, entries);
    std::reverse(entries.begin(), entries.end());
    return entries;
}

// What the writer thread works on; it holds it too, so that it may outlive the log.
struct THistoryLog::TWriter {
    TWriter(const QString &fileName, qint64 limit) : FileName(fileName), Limit(limit) {}

    const QString FileName;
    const qint64 Limit;
    std::mutex Lock;
    std::condition_variable Wake, Done;
    std::deque<THistoryChange> Queue;
    bool Stop = false;
    bool Writing = false;
    bool Finished = false;
};

THistoryLog::THistoryLog(const QString &fileName, qint64 limit)
    : FWriter(std::make_shared<TWriter>(fileName, limit)), FThread([writer = FWriter] { Run(writer); })
{
}

THistoryLog::~THistoryLog()
{
    std::unique_lock<std::mutex> lk(FWriter->Lock);
    FWriter->Stop = true;
    FWriter->Wake.notify_one();
    const bool finished =
        FWriter->Done.wait_for(lk, std::chrono::milliseconds(kStopWaitMs), [this] { return FWriter->Finished; });
    lk.unlock();
    if (finished)
        FThread.join();
    else
        FThread.detach();
}

QString THistoryLog::FileName() const
{
    return FWriter->FileName;
}

void THistoryLog::Append(THistoryChange change)
{
    {
        std::lock_guard<std::mutex> lk(FWriter->Lock);
        FWriter->Queue.push_back(std::move(change));
    }
    FWriter->Wake.notify_one();
}

void THistoryLog::Flush()
{
    std::unique_lock<std::mutex> lk(FWriter->Lock);
    FWriter->Done.wait(lk, [this] { return FWriter->Queue.empty() && !FWriter->Writing; });
}

void THistoryLog::Run(const std::shared_ptr<TWriter> &writer)
{
    TWriter &w = *writer;
    std::unique_lock<std::mutex> lk(w.Lock);
    for (;;) {
        w.Wake.wait(lk, [&w] { return w.Stop || !w.Queue.empty(); });
        if (w.Queue.empty())
            break; // stopping, and everything is written
        THistoryChange change = std::move(w.Queue.front());
        w.Queue.pop_front();
        w.Writing = true;
        lk.unlock();
        if (const int error = WriteLine(w.FileName, w.Limit, HistoryLine(change))) {
            // Once per run: a full disk would otherwise say it at every change.
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                std::fprintf(stderr, "norvela: cannot write the history %s: %s\n", qUtf8Printable(w.FileName),
                             std::strerror(error));
        }
        lk.lock();
        w.Writing = false;
        w.Done.notify_all();
    }
    w.Finished = true;
    w.Done.notify_all();
}
