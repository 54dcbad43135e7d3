#include "watch/Watch.h"

#include <QDateTime>

#include <algorithm>

THostFigures::TTold TWatch::Record(const QString &key, const QString &host, const QString &name,
                                   const TPingResult &result, bool hadResult)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::shared_ptr<THistoryLog> history;
    THostFigures::TChange change;
    THostFigures::TTold told;
    {
        std::lock_guard<std::mutex> lk(FLock);
        size_t place = FNextPlace;
        if (place >= FEntries.size() || FEntries[place].Host != key) {
            auto it = FPlaces.constFind(key);
            if (it == FPlaces.cend()) {
                it = FPlaces.insert(key, qsizetype(FEntries.size()));
                FEntries.push_back({key, {}});
            }
            place = size_t(*it);
        }
        FNextPlace = place + 1;
        THostFigures &figures = FEntries[place].Figures;
        // The next host's figures are fetched while its probe runs.
        if (FNextPlace < FEntries.size()) {
            const char *next = reinterpret_cast<const char *>(&FEntries[FNextPlace]);
            for (size_t at = 0; at < sizeof(TEntry); at += 64)
                __builtin_prefetch(next + at, 1);
        }
        figures.Add(result, now);
        // The figures outlive a reload, the told state does not: the host's history begins again.
        if (!hadResult)
            figures.ForgetTold();
        change = figures.Tell(FFailuresForDown);
        told = figures.Told();
        if (change != THostFigures::TChange::None) {
            FTold.push_back({change, host, name});
            history = FHistory;
        }
    }
    if (history)
        history->Append({now, change == THostFigures::TChange::CameBack, host, name, result});
    return told;
}

std::optional<THostFigures> TWatch::Figures(const QString &host) const
{
    std::lock_guard<std::mutex> lk(FLock);
    const auto it = FPlaces.constFind(host);
    if (it == FPlaces.constEnd())
        return std::nullopt;
    return FEntries[size_t(*it)].Figures;
}

void TWatch::Retain(const QSet<QString> &hosts)
{
    std::lock_guard<std::mutex> lk(FLock);
    // The kept figures close up in their order, and the table follows them.
    std::erase_if(FEntries, [&hosts](const TEntry &e) { return !hosts.contains(e.Host); });
    // Room for every host of the list at once: growing by doubling while a pass records tens of
    // thousands of hosts would hold the old and the new figures together for a moment.
    FEntries.reserve(size_t(hosts.size()));
    FPlaces.clear();
    FPlaces.reserve(hosts.size());
    for (size_t i = 0; i < FEntries.size(); ++i)
        FPlaces.insert(FEntries[i].Host, qsizetype(i));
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
