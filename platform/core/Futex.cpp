/*
 * Sleeping and waking by the futex system call. The kernel compares the word with expected and
 * goes to sleep as one step, so a change made just before is not slept through. Results are
 * dropped: a changed word, a signal, a time-out and a wake all look alike to the caller. The
 * private operations used here work between threads of one process only.
 */
#include "platform/core/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace platform {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel sees the atomic as a plain word");

uint32_t *Address(const std::atomic<uint32_t> &word)
{
    return const_cast<uint32_t *>(reinterpret_cast<const volatile uint32_t *>(&word));
}

} // namespace

void FutexWait(const std::atomic<uint32_t> &word, uint32_t expected)
{
    syscall(SYS_futex, Address(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWaitUntil(const std::atomic<uint32_t> &word, uint32_t expected,
                    std::chrono::steady_clock::time_point deadline)
{
    // The steady clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    // Such a deadline has already passed, and a negative time would not be a valid timespec.
    if (ns <= 0)
        return;
    const timespec at{time_t(ns / 1000000000), long(ns % 1000000000)};
    syscall(SYS_futex, Address(word), FUTEX_WAIT_BITSET_PRIVATE, expected, &at, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(const std::atomic<uint32_t> &word)
{
    syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace platform
