#pragma once
// ICMP echo on Linux sockets, in the shape the probe needs: open a handle, send one echo request
// and wait for its reply or the time-out, close.
//
// A handle is an unprivileged ICMP ("ping") socket where net.ipv4.ping_group_range admits the
// caller's group, else a raw ICMP socket (root or CAP_NET_RAW). Replies are matched to the request
// by identifier, sequence and address; anything else that arrives is ignored and the wait goes on.
#include <QString>

#include <cstdint>

namespace platform {

struct EchoHandle;
using TEchoHandle = EchoHandle *;
inline constexpr TEchoHandle InvalidEchoHandle = nullptr;

enum class TEchoSocketKind { Ping, Raw };

struct TEchoReply {
    uint32_t Address = 0;         // who answered, network order (a router for an ICMP error)
    uint32_t Status = 0;          // EchoStatusSuccess, or the status of the error received
    uint32_t RoundTripTime = 0;   // milliseconds
    uint32_t RoundTripMicros = 0; // send to receipt on the monotonic clock; saturates
};

// Statuses: 0 is success; an ICMP error about our request is its type and code (bits 8-15 and
// 0-7); an error that our own stack reports carries EchoLocalErrorFlag and the errno.
inline constexpr uint32_t EchoStatusSuccess = 0;
inline constexpr uint32_t EchoLocalErrorFlag = 0x10000;
// Status of an ICMP error about our request (destination unreachable 3, time exceeded 11, ...).
constexpr uint32_t EchoErrorStatus(uint8_t type, uint8_t code) { return uint32_t(type) << 8 | code; }
constexpr uint32_t EchoLocalErrorStatus(int err) { return EchoLocalErrorFlag | (uint32_t(err) & 0xFFFF); }

enum class TEchoStatusKind {
    Success,
    DestinationUnreachable,
    TimeExceeded,
    ParameterProblem,
    LocalError, // our own stack refused or dropped the request (no route, message too long, ...)
    Other,
};
TEchoStatusKind EchoStatusKindOf(uint32_t status);
// The status in words for the user: "destination unreachable", "time exceeded", ...
QString EchoStatusText(uint32_t status);

// InvalidEchoHandle when neither socket kind can be opened; EchoUnavailableReason says why.
TEchoHandle EchoCreate();
void EchoClose(TEchoHandle handle);
TEchoSocketKind EchoKind(TEchoHandle handle);

// Sends one echo request with the given payload to destination (network order) and waits up to
// timeoutMs (0: only what has already arrived). Returns the number of replies, 0 or 1; with 1 the
// reply is filled in. A request that cannot be sent, and the unspecified address 0.0.0.0 (which
// Linux would deliver to this host), give 0 at once.
uint32_t EchoSend(TEchoHandle handle, uint32_t destination, const void *data, uint16_t size,
                  TEchoReply *reply, uint32_t timeoutMs);

// Why the last EchoCreate failed and how the user can fix it; empty while none failed.
QString EchoUnavailableReason();

} // namespace platform
