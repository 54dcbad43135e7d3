#pragma once
// A component that runs one piece of work at a time in a fresh worker thread and reports its
// start, its end and a stop request through events. A start while a run is in progress is
// ignored; a stop is only a request that the work notices through Terminated (or the stop event).
#include "platform/core/Events.h"
#include "platform/core/SyncEvent.h"
#include "platform/core/ThreadId.h"

#include <QObject>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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

    // Starts a run; does nothing while one is in progress.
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

private:
    // What a finished run still needs after the component may be gone.
    struct TLife {
        TQBThread *owner; // cleared by the destructor
    };

    void SynchProc(int32_t Data);
    void EndSteps(bool synch);
    // Waits (serving main-thread calls) until no worker touches this component any more.
    void WaitWorkersOut();

    mutable std::mutex FLock;
    std::shared_ptr<TMyThread> FThread;
    QVariant FUserData;
    bool FOnTerminateSynch = true;
    platform::TEvent FOnThreadEndEvent{true, false};
    platform::TEvent FOnDoTerminateEvent{true, false};
    int32_t FSynchProc_Data = 0;
    std::shared_ptr<TLife> FLife;
    std::atomic<bool> FDestroying{false};
    // Workers that may still touch this component: a run counts from Execute until its end
    // signal has been set, which is after Running() already reads False.
    std::atomic<int> FWorkersInside{0};
    std::atomic<platform::TThreadId> FLastWorkerId{0};
};
