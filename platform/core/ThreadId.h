#pragma once
// Identifiers of operating-system threads.
#include <cstdint>

namespace platform {

using TThreadId = int64_t;

TThreadId CurrentThreadId();
// The thread the process started with.
TThreadId MainThreadId();

} // namespace platform
