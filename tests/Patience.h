#pragma once
// How long a test waits for what an idle machine does at once (a thread's step, a signal's
// handling, a program's start or end): long enough for a machine busy with other builds and
// sanitized runs, so that only a fault that never ends the wait fails it. Never a measure of speed.
namespace tests {

constexpr int kPatienceMs = 120000;

} // namespace tests
