#pragma once
// The session bus at start. Qt's accessibility layer asks it on the main thread as soon as the first
// window is made or shown, and a bus that takes the connection and never answers would hold the
// program there for good, deaf to termination signals.

// Asks the session bus away from the main thread while the event loop runs (a termination signal
// still ends the program), waiting at most platform::kBusAnswerMs for it, and puts a bus that does
// not answer out of this process's use (DBUS_SESSION_BUS_ADDRESS becomes
// platform::kSilentBusAddress). Call before the first window; headless platforms skip it.
void SettleSessionBus();
