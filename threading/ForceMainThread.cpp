/*
 * Runs a callable in place when the caller is already in the main thread, and otherwise passes it
 * to platform::RunInMainThread, wrapped in a helper or as it stands.
 */
#include "threading/ForceMainThread.h"

#include "platform/core/MainThreadCalls.h"

TForceMainThreadHelpClass::TForceMainThreadHelpClass(TVariantProc AProc, QVariant AData)
    : FData(std::move(AData)), FVarProc(std::move(AProc))
{
}

TForceMainThreadHelpClass::TForceMainThreadHelpClass(TVariantProcRef AProc, QVariant AData)
    : FData(std::move(AData)), FVarProcRef(std::move(AProc))
{
}

TForceMainThreadHelpClass::TForceMainThreadHelpClass(TProcedureRef AProc)
    : FProcRef(std::move(AProc))
{
}

void TForceMainThreadHelpClass::DoSynch()
{
    // The first callable set is run; FVarProcRef needs two tests, as the pointer may be null or
    // the function it shares empty.
    if (FVarProc)
        FVarProc(FData);
    else if (FVarProcRef && *FVarProcRef)
        (*FVarProcRef)(FData);
    else if (FProcRef)
        FProcRef();
}

bool IsMainThread()
{
    return platform::InMainThread();
}

void ForceMainThread(const TProcedureRef &AProc)
{
    if (IsMainThread()) {
        if (AProc)
            AProc();
        return;
    }
    // The caller waits until the call has run: the helper can live on its stack.
    TForceMainThreadHelpClass helper(AProc);
    platform::RunInMainThread([&helper] { helper.DoSynch(); });
}

void ForceMainThreadMethod(const TThreadMethod &AMethod)
{
    // Tested up front for both branches, because here no DoSynch stands between an empty function
    // and its call, which would throw std::bad_function_call.
    if (!AMethod)
        return;
    if (IsMainThread())
        AMethod();
    else
        platform::RunInMainThread(AMethod);
}
