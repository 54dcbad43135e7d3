#include "app/StartupBus.h"

#include "platform/core/BusAnswer.h"
#include "platform/ui/Application.h"
#include "threading/OffThread.h"

#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <optional>

namespace {

constexpr int kEndedCheckMs = 100;

} // namespace

void SettleSessionBus()
{
    if (platform::IsHeadlessPlatform())
        return;
    std::optional<platform::TBusAnswer> answer;
    QEventLoop loop;
    RunOffThread(&loop, [&answer, &loop, named = qgetenv("DBUS_SESSION_BUS_ADDRESS")] {
        const platform::TBusAnswer heard = platform::SessionBusAnswer(named, platform::kBusAnswerMs);
        return std::function<void()>([&answer, &loop, heard] {
            answer = heard;
            loop.quit();
        });
    });
    // A termination signal meanwhile only marks the application as ended (the loop it would quit
    // is not running yet): look at the mark now and then.
    QTimer ended;
    ended.setInterval(kEndedCheckMs);
    QObject::connect(&ended, &QTimer::timeout, &loop, [&loop] {
        if (platform::Application().Terminated())
            loop.quit();
    });
    ended.start();
    loop.exec();
    if (answer == platform::TBusAnswer::Silent)
        qputenv("DBUS_SESSION_BUS_ADDRESS", platform::kSilentBusAddress);
}
