#pragma once
// Whether a D-Bus bus answers at all, asked without the D-Bus library: the library waits for good
// on a bus that takes the connection and never speaks, and so does every thread that uses it after.
#include <QByteArray>

namespace platform {

enum class TBusAnswer {
    Answers, // it spoke within the time limit
    Silent,  // it took the connection and said nothing
    Absent,  // nothing takes the connection, or it is closed at once: the library fails at once too
    Unknown, // the address is not a local socket, which this check does not reach
};

// How long a bus has to say its first word; a working bus says it within milliseconds.
constexpr int kBusAnswerMs = 5000;

// What DBUS_SESSION_BUS_ADDRESS becomes in a process whose session bus did not answer: an address of
// no known transport, on which the D-Bus library (and every child that inherits it) fails at once.
// SessionBusAnswer reads it as Silent.
constexpr char kSilentBusAddress[] = "silent:";

// A bus address in the bus's own notation, "unix:path=/run/user/1000/bus" or a list of them
// separated by ";": the first that takes a connection decides, as for the library. Waits up to
// timeoutMs for its answer: call it off the main thread.
TBusAnswer BusAnswer(const QByteArray &addresses, int timeoutMs);

// The session bus: the one `named` names (DBUS_SESSION_BUS_ADDRESS as the caller read it), else the
// socket "bus" in XDG_RUNTIME_DIR where there is one; Unknown when neither names a bus (the library
// then looks for one by other means). kSilentBusAddress is Silent without asking.
TBusAnswer SessionBusAnswer(const QByteArray &named, int timeoutMs);

} // namespace platform
