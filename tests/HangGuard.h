#pragma once
// For a step that must not wait for something that never answers (a file, a bus): should it wait
// all the same, the test program ends with the reason after the patience instead of hanging the run.
#include "tests/Patience.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tests {

class HangGuard {
public:
    // Guards the steps from here to the end of this object's life.
    explicit HangGuard(std::string what)
        : FThread([this, what = std::move(what)] {
              std::unique_lock<std::mutex> lk(FLock);
              if (FWake.wait_for(lk, std::chrono::milliseconds(kPatienceMs), [this] { return FOver; }))
                  return;
              std::fprintf(stderr, "still waiting after %d ms: %s\n", kPatienceMs, what.c_str());
              std::fflush(stderr);
              std::_Exit(1);
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lk(FLock);
            FOver = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FOver = false;
    std::thread FThread;
};

} // namespace tests
