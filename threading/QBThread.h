#pragma once
// A component that runs one piece of work at a time in a fresh worker thread and reports its
// start, its end and a stop request through events. A start while a run is in progress is
// ignored; a stop is only a request that the work notices through Terminated (or the stop event).
#include "platform/core/Events.h"
#include "platform/core/SyncEvent.h"
#include "platform/core/ThreadId.h"

#include <QObject>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Lifetime, one state under FLock:
//   Idle -Execute-> Starting (OnStart) -> Running (the worker runs the body) -> Ending (the body
//   has returned; OnTerminate is being delivered) -> join -> Idle; from any state -> Destroying.
// The join is the worker's last touch of the component: it clears FRun, and once the lock is
// released the run's own end signal is set, which is all that WaitFor, Terminate(true), the
// destructor and a restart wait for. The worker joins, except when OnTerminate itself restarts or destroys the component:
// then that call joins in its place, since the worker is waiting for the handler to return.
// A start the system refuses rolls back to Idle exactly as a throwing OnStart does.
class TQBThread : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant UserData READ UserData WRITE SetUserData)
    Q_PROPERTY(bool OnTerminateSynch READ OnTerminateSynch WRITE SetOnTerminateSynch)

public:
    using TSynchProc = std::function<void(int32_t Data)>;
    using TOnSynchProc = std::function<void(QObject *Sender, int32_t Data)>;
    using TOnExecute = std::function<void(QObject *Sender, const TSynchProc &SynchProc)>;
    using TTerminatedFunc = std::function<bool()>;
    using TOnExecute2 = std::function<void(QObject *Sender, const TSynchProc &SynchProc,
                                           const TTerminatedFunc &Terminated,
                                           platform::TEvent *DoTerminateEvent)>;
    class TMyThread;

    explicit TQBThread(QObject *AOwner = nullptr);
    // Stops a run in progress and waits for it (serving main-thread calls meanwhile); no OnBreak,
    // and no OnTerminate reaches this component any more.
    ~TQBThread() override;

    // Starts a run; does nothing while one is in progress. An error of OnStart or a thread the
    // system cannot start leaves the component idle and reaches the caller.
    void Execute();
    // Asks a run in progress to stop (OnBreak first), optionally waiting for its end.
    void Terminate(bool AWaitFor);
    // Waits without limit for the end of the run in progress.
    void WaitFor();

    bool Running() const;
    bool Terminated() const;
    platform::TEvent *OnDoTerminateEvent() { return &FOnDoTerminateEvent; }
    QVariant UserData() const { return FUserData; }
    void SetUserData(const QVariant &v) { FUserData = v; }
    bool OnTerminateSynch() const { return FOnTerminateSynch; }
    void SetOnTerminateSynch(bool v) { FOnTerminateSynch = v; }

    TOnSynchProc OnSynchProc;
    TNotifyEvent OnStart;
    TOnExecute OnExecute;
    TOnExecute2 OnExecute2;
    TNotifyEvent OnTerminate; // in the main thread while OnTerminateSynch, else in the worker
    TNotifyEvent OnBreak;

protected:
    // Starts work in a new thread of the system; throws when the system refuses one.
    virtual void StartThread(std::function<void()> work);

private:
    enum class TState { Idle, Starting, Running, Ending, Destroying };

    void SynchProc(int32_t Data);
    // The worker's end steps: Running -> Ending, OnTerminate, join.
    void EndSteps(const std::shared_ptr<TMyThread> &run, bool synch);
    void DeliverOnTerminate(const std::shared_ptr<TMyThread> &run);
    // With FLock held: the run ends its hold on the component. Its end signal is set after the
    // lock is released, since a waiter may free the component as soon as it wakes.
    void JoinLocked(std::shared_ptr<TMyThread> run, TState next);
    // With FLock held: true when the calling thread is inside the ending run's OnTerminate.
    bool InOnTerminateLocked() const;

    mutable std::mutex FLock;
    TState FState = TState::Idle;
    // The run from Starting until its join.
    std::shared_ptr<TMyThread> FRun;
    // The latest run, also after its join: its worker still releases FLock after joining, so the
    // destructor waits for the run's end signal before the lock goes.
    std::shared_ptr<TMyThread> FLatestRun;
    QVariant FUserData;
    bool FOnTerminateSynch = true;
    platform::TEvent FOnDoTerminateEvent{true, false};
    int32_t FSynchProc_Data = 0;
};
