#include "watch/HistoryLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>

QString HistoryTime(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

QString OneField(QString text)
{
    for (QChar &c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}

void ReadFile(const QString &fileName, std::vector<THistoryEntry> &entries)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QStringList fields = QString::fromUtf8(line).split(u'\t');
        if (fields.size() == 5)
            entries.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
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

THistoryLog::THistoryLog(const QString &fileName, qint64 limit)
    : FFileName(fileName), FLimit(limit), FThread([this] { Run(); })
{
}

THistoryLog::~THistoryLog()
{
    {
        std::lock_guard<std::mutex> lk(FLock);
        FStop = true;
    }
    FWake.notify_one();
    FThread.join();
}

void THistoryLog::Append(THistoryChange change)
{
    {
        std::lock_guard<std::mutex> lk(FLock);
        FQueue.push_back(std::move(change));
    }
    FWake.notify_one();
}

void THistoryLog::Flush()
{
    std::unique_lock<std::mutex> lk(FLock);
    FDone.wait(lk, [this] { return FQueue.empty() && !FWriting; });
}

void THistoryLog::Run()
{
    std::unique_lock<std::mutex> lk(FLock);
    for (;;) {
        FWake.wait(lk, [this] { return FStop || !FQueue.empty(); });
        if (FQueue.empty())
            break; // stopping, and everything is written
        THistoryChange change = std::move(FQueue.front());
        FQueue.pop_front();
        FWriting = true;
        lk.unlock();
        Write(HistoryLine(change));
        lk.lock();
        FWriting = false;
        FDone.notify_all();
    }
    FDone.notify_all();
}

void THistoryLog::Write(const QByteArray &line)
{
    const QFileInfo info(FFileName);
    if (info.exists() && info.size() > 0 && info.size() + line.size() > FLimit) {
        const QString old = FFileName + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(FFileName, old);
    }
    QFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(line) != line.size() || !f.flush()) {
        // Once per run: a full disk would otherwise say it at every change.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::fprintf(stderr, "norvela: cannot write the history %s: %s\n", qUtf8Printable(FFileName),
                         qUtf8Printable(f.errorString()));
    }
}
