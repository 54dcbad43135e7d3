#pragma once
// TTimer: calls OnTimer every Interval milliseconds while Enabled (an interval of 0 never ticks).
// Switching it off and on, or changing the interval, starts a full new interval.
#include "platform/core/Events.h"

#include <QObject>
#include <QTimer>

namespace platform {

class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject *owner = nullptr);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    quint32 Interval() const { return FInterval; }
    void SetInterval(quint32 milliseconds);
    // Whether a tick is pending (Enabled and a non-zero interval).
    bool Active() const { return FTimer.isActive(); }

    TNotifyEvent OnTimer;

private:
    void Update();

    bool FEnabled = true;
    quint32 FInterval = 1000;
    QTimer FTimer;
};

} // namespace platform
