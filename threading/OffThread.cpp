#include "threading/OffThread.h"

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <thread>

namespace {

// The way back to the receiver, which forgets it when the receiver is destroyed: the thread may
// hand its call back at any moment, also while the receiver goes.
class TLink {
public:
    void Forget()
    {
        std::lock_guard<std::mutex> lk(FLock);
        FReceiver = nullptr;
    }
    void Post(std::function<void()> call)
    {
        QMetaObject::Connection watch;
        {
            std::lock_guard<std::mutex> lk(FLock);
            if (!FReceiver)
                return;
            // Queued while the receiver is known to live: a receiver destroyed later drops it.
            QMetaObject::invokeMethod(FReceiver, std::move(call), Qt::QueuedConnection);
            watch = FWatch;
        }
        QObject::disconnect(watch);
    }

    std::mutex FLock;
    QObject *FReceiver = nullptr;
    QMetaObject::Connection FWatch;
};

} // namespace

void RunOffThread(QObject *receiver, std::function<std::function<void()>()> work)
{
    auto link = std::make_shared<TLink>();
    link->FReceiver = receiver;
    link->FWatch = QObject::connect(receiver, &QObject::destroyed, [weak = std::weak_ptr<TLink>(link)] {
        if (const auto l = weak.lock())
            l->Forget();
    });
    std::thread([link, work = std::move(work)] {
        std::function<void()> call;
        try {
            call = work();
        } catch (...) {
            return;
        }
        if (call)
            link->Post(std::move(call));
    }).detach();
}
