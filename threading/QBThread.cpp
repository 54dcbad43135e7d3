#include "threading/QBThread.h"

#include "platform/core/MainThreadCalls.h"
#include "platform/core/ThreadId.h"
#include "threading/ForceMainThread.h"

#include <thread>

// The thread object of one run. It lives while the worker runs and while anyone still holds it,
// so a stop request racing with the end of the run touches a live object.
class TQBThread::TMyThread {
public:
    explicit TMyThread(TQBThread *AQBThr) : FQBThr(AQBThr) {}

    void Start(const std::shared_ptr<TMyThread> &self)
    {
        std::thread([self] { self->Execute(); }).detach();
    }

    void Execute()
    {
        FThreadId = platform::CurrentThreadId();
        TQBThread *c = FQBThr;
        c->FLastWorkerId = FThreadId.load();
        const bool synch = c->FOnTerminateSynch;
        try {
            const TSynchProc synchProc = [c](int32_t data) { c->SynchProc(data); };
            if (c->OnExecute)
                c->OnExecute(c, synchProc);
            else if (c->OnExecute2)
                c->OnExecute2(c, synchProc, [c] { return c->Terminated(); }, &c->FOnDoTerminateEvent);
        } catch (...) {
            // An error ends the run; nobody is there to report it to.
        }
        c->EndSteps(synch);
    }

    TQBThread *FQBThr;
    std::atomic<bool> FTerminated{false};
    std::atomic<platform::TThreadId> FThreadId{0};
};

TQBThread::TQBThread(QObject *AOwner) : QObject(AOwner), FLife(std::make_shared<TLife>(TLife{this}))
{
}

TQBThread::~TQBThread()
{
    FDestroying = true;
    FLife->owner = nullptr;
    std::shared_ptr<TMyThread> t;
    {
        std::lock_guard<std::mutex> lk(FLock);
        t = FThread;
    }
    if (t) {
        t->FTerminated = true;
        FOnDoTerminateEvent.Set();
        platform::WaitServingCalls(FOnThreadEndEvent);
    }
    // A run that has already left Running() may still be setting its end signal.
    WaitWorkersOut();
}

void TQBThread::WaitWorkersOut()
{
    if (FWorkersInside.load(std::memory_order_acquire) == 0)
        return;
    platform::WaitServingCalls(FOnThreadEndEvent);
    // What is left is the moment between setting the signal and leaving the component.
    while (FWorkersInside.load(std::memory_order_acquire) != 0) {
        platform::ProcessMainThreadCalls();
        std::this_thread::yield();
    }
}

void TQBThread::Execute()
{
    std::shared_ptr<TMyThread> t;
    {
        std::lock_guard<std::mutex> lk(FLock);
        if (FThread)
            return;
        FOnThreadEndEvent.Reset();
        FOnDoTerminateEvent.Reset();
        t = std::make_shared<TMyThread>(this);
        FThread = t;
        FWorkersInside.fetch_add(1, std::memory_order_relaxed);
    }
    try {
        if (OnStart)
            OnStart(this);
    } catch (...) {
        // The run never starts: leave the component idle rather than "running" for ever.
        {
            std::lock_guard<std::mutex> lk(FLock);
            FThread.reset();
        }
        FOnThreadEndEvent.Set();
        FWorkersInside.fetch_sub(1, std::memory_order_release);
        throw;
    }
    t->Start(t);
}

void TQBThread::EndSteps(bool synch)
{
    {
        std::lock_guard<std::mutex> lk(FLock);
        FThread.reset();
    }
    if (!synch) {
        // Delivered before the end signal: once that is set the component may be destroyed.
        try {
            if (!FDestroying && OnTerminate)
                OnTerminate(this);
        } catch (...) {
        }
        FOnThreadEndEvent.Set();
        FWorkersInside.fetch_sub(1, std::memory_order_release);
        return;
    }
    const std::shared_ptr<TLife> life = FLife;
    FOnThreadEndEvent.Set();
    FWorkersInside.fetch_sub(1, std::memory_order_release);
    // From here on the component may be gone; the main thread checks that before delivering.
    try {
        ForceMainThreadMethod([life] {
            if (TQBThread *owner = life->owner; owner && owner->OnTerminate)
                owner->OnTerminate(owner);
        });
    } catch (...) {
    }
}

void TQBThread::Terminate(bool AWaitFor)
{
    std::shared_ptr<TMyThread> t;
    {
        std::lock_guard<std::mutex> lk(FLock);
        t = FThread;
    }
    if (!t)
        return;
    if (OnBreak)
        OnBreak(this);
    t->FTerminated = true;
    FOnDoTerminateEvent.Set();
    if (AWaitFor)
        WaitFor();
}

void TQBThread::WaitFor()
{
    std::shared_ptr<TMyThread> t;
    {
        std::lock_guard<std::mutex> lk(FLock);
        t = FThread;
    }
    // The worker waiting for its own end would wait for ever.
    const platform::TThreadId self = platform::CurrentThreadId();
    if ((t && t->FThreadId == self) || FLastWorkerId == self)
        return;
    if (t)
        platform::WaitServingCalls(FOnThreadEndEvent);
    WaitWorkersOut();
}

bool TQBThread::Running() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return FThread != nullptr;
}

bool TQBThread::Terminated() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return !FThread || FThread->FTerminated;
}

void TQBThread::SynchProc(int32_t Data)
{
    if (!Running())
        return;
    FSynchProc_Data = Data;
    platform::RunInMainThread([this] {
        if (OnSynchProc)
            OnSynchProc(this, FSynchProc_Data);
    });
}
