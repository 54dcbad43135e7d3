#pragma once
// The history of changes: one tab-separated UTF-8 line per change of a host between answering and
// not answering, appended by a thread of its own so that the probe pass never waits for the disk.
// Past a size bound the file moves to "<name>.1" (one old file kept) and a new one begins. Copies
// of the program that share the file take turns through a lock on it.
#include "probe/Ping.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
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
// The longest address, name or result text a line holds; a longer one ends in "…".
constexpr int kHistoryFieldChars = 256;
// "time<TAB>up|down<TAB>address<TAB>name<TAB>result in words" with its line end; control
// characters and line breaks inside the texts become blanks.
QByteArray HistoryLine(const THistoryChange &change);

// A line of the file, split for showing.
struct THistoryEntry {
    QString Time, State, Host, Name, Result;
};
// The entries of the file and of its older file, newest first. Lines that are not five fields are
// skipped, and so is a line that lost its end to a failed write, also where the next line follows
// it on the same line.
std::vector<THistoryEntry> ReadHistory(const QString &fileName);

class THistoryLog {
public:
    static constexpr qint64 kDefaultLimit = 1 << 20;
    // How long the end waits for the writer: a disk that hangs must not hold up the program's end.
    static constexpr int kStopWaitMs = 2000;

    explicit THistoryLog(const QString &fileName, qint64 limit = kDefaultLimit);
    // Writes what is queued, then stops the writer; a writer still busy after kStopWaitMs is left
    // to finish on its own with what it holds.
    ~THistoryLog();
    THistoryLog(const THistoryLog &) = delete;
    THistoryLog &operator=(const THistoryLog &) = delete;

    QString FileName() const;
    // Queues a change and returns at once; any thread. The writer takes it up at once, so nothing
    // needs to wait for it.
    void Append(THistoryChange change);
    // Waits until everything queued so far is in the file, as long as the disk takes (tests).
    void Flush();

private:
    struct TWriter;
    static void Run(const std::shared_ptr<TWriter> &writer);

    std::shared_ptr<TWriter> FWriter;
    std::thread FThread;
};
