#include "watch/Watch.h"

#include <QDateTime>

#include <algorithm>

void TWatch::Record(const QString &host, const QString &name, const TPingResult &result, bool hadResult)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::shared_ptr<THistoryLog> history;
    THostFigures::TChange change;
    {
        std::lock_guard<std::mutex> lk(FLock);
        auto place = FPlaces.constFind(host);
        if (place == FPlaces.cend()) {
            place = FPlaces.insert(host, qsizetype(FFigures.size()));
            FFigures.emplace_back();
        }
        THostFigures &figures = FFigures[size_t(*place)];
        // A pass records the next host next: its figures are fetched while the probe runs.
        if (size_t(*place) + 1 < FFigures.size()) {
            const char *next = reinterpret_cast<const char *>(&FFigures[size_t(*place) + 1]);
            for (size_t at = 0; at < sizeof(THostFigures); at += 64)
                __builtin_prefetch(next + at, 1);
        }
        figures.Add(result, now);
        // The figures outlive a reload, the told state does not: the host's history begins again.
        if (!hadResult)
            figures.ForgetTold();
        change = figures.Tell(FFailuresForDown);
        if (change != THostFigures::TChange::None) {
            FTold.push_back({change, host, name});
            history = FHistory;
        }
    }
    if (history)
        history->Append({now, change == THostFigures::TChange::CameBack, host, name, result});
}

std::optional<THostFigures> TWatch::Figures(const QString &host) const
{
    std::lock_guard<std::mutex> lk(FLock);
    const auto it = FPlaces.constFind(host);
    if (it == FPlaces.constEnd())
        return std::nullopt;
    return FFigures[size_t(*it)];
}

void TWatch::Retain(const QSet<QString> &hosts)
{
    std::lock_guard<std::mutex> lk(FLock);
    // The kept figures close up in their order, and the table follows them.
    std::vector<std::pair<qsizetype, QString>> kept;
    for (auto it = FPlaces.cbegin(); it != FPlaces.cend(); ++it)
        if (hosts.contains(it.key()))
            kept.emplace_back(*it, it.key());
    std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<THostFigures> figures;
    figures.reserve(kept.size());
    FPlaces.clear();
    for (auto &[place, host] : kept) {
        FPlaces.insert(host, qsizetype(figures.size()));
        figures.push_back(FFigures[size_t(place)]);
    }
    FFigures = std::move(figures);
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
