#include "platform/core/ThreadId.h"

#include <unistd.h>

namespace platform {

TThreadId CurrentThreadId()
{
    // Not cached: a forked child must see its own ids.
    return TThreadId(gettid());
}

TThreadId MainThreadId()
{
    // On Linux the first thread's id is the process id.
    return TThreadId(getpid());
}

} // namespace platform
