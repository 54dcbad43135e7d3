#include "watch/Watch.h"

#include <QDateTime>

#include <algorithm>

THostFigures::TTold TWatch::Record(const QString &key, const QString &host, const QString &name,
                                   const TPingResult &result, bool hadResult)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::shared_ptr<THistoryLog> history;
    THostVerdict::TChange change;
    THostVerdict::TTold told;
    {
        std::lock_guard<std::mutex> lk(FLock);
        size_t place;
        if (const auto found = FPlaces.Find(key, KeyOf(), FNextPlace)) {
            place = *found;
        } else {
            place = FEntries.size();
            FEntries.push_back({key, {}});
            if (FKeepWindows)
                FWindows.emplace_back();
            FPlaces.Add(key, KeyOf());
        }
        FNextPlace = place + 1;
        THostVerdict &verdict = FEntries[place].Verdict;
        // The next host's figures are fetched while its probe runs.
        if (FNextPlace < FEntries.size()) {
            __builtin_prefetch(&FEntries[FNextPlace], 1);
            if (FKeepWindows) {
                const char *next = reinterpret_cast<const char *>(&FWindows[FNextPlace]);
                for (size_t at = 0; at < sizeof(TProbeWindow); at += 64)
                    __builtin_prefetch(next + at, 1);
            }
        }
        verdict.Add(result, now);
        if (FKeepWindows)
            FWindows[place].Add(result);
        // The figures outlive a reload, the told state does not: the host's history begins again.
        if (!hadResult)
            verdict.ForgetTold();
        change = verdict.Tell(FFailuresForDown);
        told = verdict.Told();
        if (change != THostVerdict::TChange::None) {
            FTold.push_back({change, host, name});
            history = FHistory;
        }
    }
    if (history)
        history->Append({now, change == THostVerdict::TChange::CameBack, host, name, result});
    return told;
}

std::optional<THostFigures> TWatch::Figures(const QString &host) const
{
    std::lock_guard<std::mutex> lk(FLock);
    const auto found = FPlaces.Find(host, KeyOf());
    if (!found)
        return std::nullopt;
    const size_t place = *found;
    return THostFigures(FEntries[place].Verdict, FKeepWindows ? FWindows[place] : TProbeWindow());
}

void TWatch::Retain(const QSet<QString> &hosts)
{
    std::lock_guard<std::mutex> lk(FLock);
    // The kept figures close up in their order, their windows with them, and the table follows.
    size_t kept = 0;
    for (size_t i = 0; i < FEntries.size(); ++i) {
        if (!hosts.contains(FEntries[i].Host))
            continue;
        if (kept != i) {
            FEntries[kept] = std::move(FEntries[i]);
            if (FKeepWindows)
                FWindows[kept] = std::move(FWindows[i]);
        }
        ++kept;
    }
    FEntries.resize(kept);
    FWindows.resize(FKeepWindows ? kept : 0);
    // Room for every host of the list at once: growing by doubling while a pass records tens of
    // thousands of hosts would hold the old and the new figures together for a moment.
    FEntries.reserve(size_t(hosts.size()));
    if (FKeepWindows)
        FWindows.reserve(size_t(hosts.size()));
    FPlaces.Rebuild(FEntries.size(), size_t(hosts.size()), KeyOf());
    FNextPlace = 0;
}

std::vector<TWatch::TTold> TWatch::TakeTold()
{
    std::lock_guard<std::mutex> lk(FLock);
    return std::exchange(FTold, {});
}

void TWatch::SetFailuresForDown(int n) { FFailuresForDown = std::clamp(n, 1, kMaxFailuresForDown); }

void TWatch::SetHistory(std::shared_ptr<THistoryLog> log)
{
    std::lock_guard<std::mutex> lk(FLock);
    FHistory = std::move(log);
}

std::shared_ptr<THistoryLog> TWatch::History() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return FHistory;
}
