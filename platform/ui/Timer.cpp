#include "platform/ui/Timer.h"

#include "platform/ui/Application.h"

#include <algorithm>
#include <climits>

namespace platform {

TTimer::TTimer(QObject *owner) : QObject(owner)
{
    FTimer.setTimerType(Qt::CoarseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (OnTimer)
            Barrier([&] { OnTimer(this); });
    });
    Update();
}

void TTimer::SetEnabled(bool value)
{
    FEnabled = value;
    Update();
}

void TTimer::SetInterval(quint32 milliseconds)
{
    FInterval = milliseconds;
    Update();
}

void TTimer::Update()
{
    FTimer.stop();
    if (FEnabled && FInterval > 0) {
        // QTimer counts in int: a longer period waits about 24.8 days, the longest it can.
        FTimer.start(static_cast<int>(std::min<quint32>(FInterval, INT_MAX)));
    }
}

} // namespace platform
