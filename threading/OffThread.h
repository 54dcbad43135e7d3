#pragma once
// Work that may wait for good (a file on a file system that stopped answering, a bus that never
// speaks) on a thread of its own that nobody waits for: it holds up neither the window nor the
// program's end. What it hands back runs on the receiver's thread, if the receiver is still there.
#include <functional>

class QObject;

// Runs work on a new thread; the call it returns then runs on the receiver's thread, unless the
// receiver has been destroyed by then. An exception out of work drops the call.
void RunOffThread(QObject *receiver, std::function<std::function<void()>()> work);
