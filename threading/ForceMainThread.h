#pragma once
// Getting a call done in the main thread from code that may run in either thread: in the main
// thread the call is made in place; elsewhere it is queued to the main thread and the caller waits
// until it has run. An error thrown by the call reaches the caller.
#include <QVariant>

#include <functional>
#include <memory>

// A method bound to its object.
using TVariantProc = std::function<void(const QVariant &data)>;
// A shared anonymous procedure.
using TVariantProcRef = std::shared_ptr<const std::function<void(const QVariant &data)>>;
using TProcedureRef = std::function<void()>;
using TThreadMethod = std::function<void()>;

// Carries one call across to the main thread.
class TForceMainThreadHelpClass {
public:
    TForceMainThreadHelpClass(TVariantProc AProc, QVariant AData);
    TForceMainThreadHelpClass(TVariantProcRef AProc, QVariant AData);
    explicit TForceMainThreadHelpClass(TProcedureRef AProc);

    void DoSynch();

private:
    QVariant FData;
    TVariantProc FVarProc;
    TVariantProcRef FVarProcRef;
    TProcedureRef FProcRef;
};

bool IsMainThread();
void ForceMainThread(const TProcedureRef &AProc);
void ForceMainThreadMethod(const TThreadMethod &AMethod);
