#pragma once
// The figures of every host, kept by address, and what follows from each probe result: a line in
// the history when a host starts or stops answering, and the changes to tell the user at the end of
// a pass. The pass records from its worker thread; the window reads from the main thread.
#include "watch/HistoryLog.h"
#include "watch/HostFigures.h"
#include "watch/HostPlaces.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TWatch {
public:
    // keepWindows: also the losses and round trips of each host's last probes, which only the
    // window shows; without them a host takes a fifth of the memory.
    explicit TWatch(bool keepWindows = true) : FKeepWindows(keepWindows) {}

    struct TTold {
        THostFigures::TChange Change;
        QString Host;
        QString Name;
    };

    // One probe's result. hadResult: the host had a result before in this list (false for the
    // first result after start or reload, which begins its history instead of changing it). One
    // rule says what a change is, for the history and for what is told: down after
    // FailuresForDown failures in a row, up again after one answer. Any thread; takes a short lock
    // and hands the history line to the writer.
    // key: the host however it is written (figures are kept under it); host: as the list writes it.
    // Gives the state told after this result.
    THostFigures::TTold Record(const QString &key, const QString &host, const QString &name,
                               const TPingResult &result, bool hadResult);
    // The same where the host's text is its key.
    THostFigures::TTold Record(const QString &host, const QString &name, const TPingResult &result, bool hadResult)
    {
        return Record(host, host, name, result, hadResult);
    }

    // A copy of the figures kept under a host's key, if it was ever probed; their window is empty
    // unless windows are kept.
    std::optional<THostFigures> Figures(const QString &host) const;
    // Forgets the keys not in `hosts` (after a reload); the others keep their figures.
    void Retain(const QSet<QString> &hosts);
    // The changes to tell gathered since the last call.
    std::vector<TTold> TakeTold();

    static constexpr int kDefaultFailuresForDown = 2;
    static constexpr int kMaxFailuresForDown = 10;
    int FailuresForDown() const { return FFailuresForDown; }
    // Kept within 1..kMaxFailuresForDown.
    void SetFailuresForDown(int n);

    // Where the changes go; none by default.
    void SetHistory(std::shared_ptr<THistoryLog> log);
    std::shared_ptr<THistoryLog> History() const;

private:
    mutable std::mutex FLock;
    // The figures lie side by side in the order their hosts were first recorded, which is the
    // order of a pass, and the table holds only where; the place after the last one recorded is
    // the likely one. The windows, when kept, lie at the same places.
    struct TEntry {
        QString Host;
        THostVerdict Verdict;
    };
    const bool FKeepWindows;
    THostPlaces FPlaces;
    auto KeyOf() const
    {
        return [this](size_t place) -> const QString & { return FEntries[place].Host; };
    }
    std::vector<TEntry> FEntries;
    std::vector<TProbeWindow> FWindows;
    size_t FNextPlace = 0;
    std::vector<TTold> FTold;
    std::shared_ptr<THistoryLog> FHistory;
    std::atomic<int> FFailuresForDown{kDefaultFailuresForDown};
};
