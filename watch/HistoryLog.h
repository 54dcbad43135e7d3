#pragma once
// The history of changes: one tab-separated UTF-8 line per change of a host between answering and
// not answering, appended by a thread of its own so that the probe pass never waits for the disk.
// Past a size bound the file moves to "<name>.1" (one old file kept) and a new one begins.
#include "probe/Ping.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct THistoryChange {
    qint64 WhenMs = 0; // milliseconds since the epoch
    bool Up = false;   // answers now
    QString Host;
    QString Name;
    TPingResult Result;
};

// Local time in ISO 8601 with its offset: 2026-12-15T09:40:12+01:00.
QString HistoryTime(const QDateTime &when);
// "time<TAB>up|down<TAB>address<TAB>name<TAB>result in words" with its line end; tabs and line
// breaks inside the texts become blanks.
QByteArray HistoryLine(const THistoryChange &change);

// A line of the file, split for showing.
struct THistoryEntry {
    QString Time, State, Host, Name, Result;
};
// The entries of the file and of its older file, newest first; lines that are not five fields are
// skipped.
std::vector<THistoryEntry> ReadHistory(const QString &fileName);

class THistoryLog {
public:
    static constexpr qint64 kDefaultLimit = 1 << 20;

    explicit THistoryLog(const QString &fileName, qint64 limit = kDefaultLimit);
    // Writes what is queued, then stops the writer.
    ~THistoryLog();
    THistoryLog(const THistoryLog &) = delete;
    THistoryLog &operator=(const THistoryLog &) = delete;

    QString FileName() const { return FFileName; }
    // Queues a change and returns at once; any thread.
    void Append(THistoryChange change);
    // Waits until everything queued so far is in the file.
    void Flush();

private:
    void Run();
    void Write(const QByteArray &line);

    const QString FFileName;
    const qint64 FLimit;
    std::mutex FLock;
    std::condition_variable FWake, FDone;
    std::deque<THistoryChange> FQueue;
    bool FStop = false;
    bool FWriting = false;
    std::thread FThread;
};
