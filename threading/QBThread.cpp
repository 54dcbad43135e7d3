#include "threading/QBThread.h"

#include "platform/core/MainThreadCalls.h"
#include "threading/ForceMainThread.h"

#include <atomic>
#include <thread>

// The record of one run. The worker holds it until it leaves, and so does anyone waiting for the
// run's end, so a stop request or a wait racing with the end of the run touches a live object.
class TQBThread::TMyThread {
public:
    TMyThread(TQBThread *AQBThr, bool synch) : FQBThr(AQBThr), FSynch(synch) {}

    void Execute(const std::shared_ptr<TMyThread> &self)
    {
        FThreadId = platform::CurrentThreadId();
        TQBThread *c = FQBThr;
        try {
            const TSynchProc synchProc = [c](int32_t data) { c->SynchProc(data); };
            if (c->OnExecute)
                c->OnExecute(c, synchProc);
            else if (c->OnExecute2)
                c->OnExecute2(c, synchProc, [c] { return c->Terminated(); }, &c->FOnDoTerminateEvent);
        } catch (...) {
            // An error ends the run; nobody is there to report it to.
        }
        c->EndSteps(self, FSynch);
    }

    TQBThread *const FQBThr;
    const bool FSynch; // OnTerminate in the main thread
    std::atomic<bool> FTerminated{false};
    std::atomic<platform::TThreadId> FThreadId{0};
    // The thread inside this run's OnTerminate, 0 outside it.
    std::atomic<platform::TThreadId> FDeliveringThread{0};
    std::atomic<bool> FJoined{false};
    // Set at the join. One per run: a wait for this run never waits for the next one.
    platform::TEvent FOnThreadEndEvent{true, false};
};

TQBThread::TQBThread(QObject *AOwner) : QObject(AOwner) {}

TQBThread::~TQBThread()
{
    std::shared_ptr<TMyThread> run;
    bool joinedHere = false;
    {
        std::lock_guard<std::mutex> lk(FLock);
        // A run joined already may still be releasing the lock in its worker.
        run = FRun ? FRun : FLatestRun;
        joinedHere = InOnTerminateLocked();
        FState = TState::Destroying;
        if (FRun) {
            run->FTerminated = true;
            FOnDoTerminateEvent.Set();
            // Destroyed by its own OnTerminate: the worker waits for this handler to return.
            if (joinedHere)
                JoinLocked(run, TState::Destroying);
        }
    }
    if (joinedHere)
        run->FOnThreadEndEvent.Set();
    else if (run && run->FThreadId != platform::CurrentThreadId())
        platform::WaitServingCalls(run->FOnThreadEndEvent);
}

void TQBThread::StartThread(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

bool TQBThread::InOnTerminateLocked() const
{
    return FState == TState::Ending && FRun && FRun->FDeliveringThread == platform::CurrentThreadId();
}

void TQBThread::JoinLocked(std::shared_ptr<TMyThread> run, TState next)
{
    run->FJoined = true;
    if (FRun == run)
        FRun.reset();
    FState = next;
}

void TQBThread::Execute()
{
    std::shared_ptr<TMyThread> run, joined;
    {
        std::unique_lock<std::mutex> lk(FLock);
        while (FState == TState::Ending) {
            if (InOnTerminateLocked()) {
                joined = FRun;
                JoinLocked(joined, TState::Idle);
                break;
            }
            // The last run is still delivering OnTerminate: a restart waits for its join.
            const std::shared_ptr<TMyThread> ending = FRun;
            lk.unlock();
            platform::WaitServingCalls(ending->FOnThreadEndEvent);
            lk.lock();
        }
        if (FState != TState::Idle)
            return;
        FOnDoTerminateEvent.Reset();
        run = std::make_shared<TMyThread>(this, FOnTerminateSynch);
        FRun = run;
        FLatestRun = run;
        FState = TState::Starting;
    }
    if (joined)
        joined->FOnThreadEndEvent.Set();
    try {
        if (OnStart)
            OnStart(this);
        {
            std::lock_guard<std::mutex> lk(FLock);
            if (FState == TState::Starting)
                FState = TState::Running;
        }
        StartThread([run] { run->Execute(run); });
    } catch (...) {
        // The run never started: idle again, not "running" for ever.
        {
            std::lock_guard<std::mutex> lk(FLock);
            if (FRun == run)
                JoinLocked(run, FState == TState::Destroying ? TState::Destroying : TState::Idle);
        }
        run->FOnThreadEndEvent.Set();
        throw;
    }
}

void TQBThread::EndSteps(const std::shared_ptr<TMyThread> &run, bool synch)
{
    bool deliver;
    {
        std::lock_guard<std::mutex> lk(FLock);
        if (FState == TState::Running)
            FState = TState::Ending;
        deliver = FState == TState::Ending && OnTerminate;
    }
    if (deliver) {
        try {
            if (synch)
                ForceMainThreadMethod([this, &run] { DeliverOnTerminate(run); });
            else
                DeliverOnTerminate(run);
        } catch (...) {
        }
    }
    // A restart or destruction inside OnTerminate has joined already; the component may be gone.
    if (run->FJoined)
        return;
    {
        std::lock_guard<std::mutex> lk(FLock);
        JoinLocked(run, FState == TState::Destroying ? TState::Destroying : TState::Idle);
    }
    // The last step, on the run's own record: a waiter may free the component at once.
    run->FOnThreadEndEvent.Set();
}

void TQBThread::DeliverOnTerminate(const std::shared_ptr<TMyThread> &run)
{
    TNotifyEvent handler;
    {
        std::lock_guard<std::mutex> lk(FLock);
        // A component being destroyed gets no OnTerminate.
        if (FState != TState::Ending || FRun != run)
            return;
        handler = OnTerminate;
        run->FDeliveringThread = platform::CurrentThreadId();
    }
    struct Leave {
        TMyThread &run;
        ~Leave() { run.FDeliveringThread = 0; }
    } leave{*run};
    // A copy: the handler may destroy the component and the function it came from.
    handler(this);
}

void TQBThread::Terminate(bool AWaitFor)
{
    std::shared_ptr<TMyThread> run;
    {
        std::lock_guard<std::mutex> lk(FLock);
        if (FState != TState::Starting && FState != TState::Running)
            return;
        run = FRun;
    }
    if (OnBreak)
        OnBreak(this);
    {
        std::lock_guard<std::mutex> lk(FLock);
        // Not the stop event of a run started since.
        if (FRun == run) {
            run->FTerminated = true;
            FOnDoTerminateEvent.Set();
        }
    }
    if (AWaitFor)
        WaitFor();
}

void TQBThread::WaitFor()
{
    std::shared_ptr<TMyThread> run;
    {
        std::lock_guard<std::mutex> lk(FLock);
        run = FRun;
        // The worker, or OnTerminate, waiting for its own end would wait for ever.
        if (!run || run->FThreadId == platform::CurrentThreadId() || InOnTerminateLocked())
            return;
    }
    platform::WaitServingCalls(run->FOnThreadEndEvent);
}

bool TQBThread::Running() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return FState == TState::Starting || FState == TState::Running;
}

bool TQBThread::Terminated() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return !(FState == TState::Starting || FState == TState::Running) || FRun->FTerminated;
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
