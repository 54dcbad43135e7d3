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
        THostFigures &figures = FHosts[host];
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
    const auto it = FHosts.constFind(host);
    if (it == FHosts.constEnd())
        return std::nullopt;
    return *it;
}

void TWatch::Retain(const QSet<QString> &hosts)
{
    std::lock_guard<std::mutex> lk(FLock);
    for (auto it = FHosts.begin(); it != FHosts.end();)
        it = hosts.contains(it.key()) ? std::next(it) : FHosts.erase(it);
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
