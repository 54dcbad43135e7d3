#pragma once
// Sleeping on a 32-bit word until another thread changes it and wakes the sleepers: one system
// call on each side and no lock to hand over.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Sleeps while word holds expected, until woken or until deadline (steady clock). May return
// early for no reason: check the condition again.
void FutexWait(const std::atomic<uint32_t> &word, uint32_t expected);
void FutexWaitUntil(const std::atomic<uint32_t> &word, uint32_t expected,
                    std::chrono::steady_clock::time_point deadline);
// Wakes every thread sleeping on word.
void FutexWakeAll(const std::atomic<uint32_t> &word);

} // namespace platform
