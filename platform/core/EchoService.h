#pragma once
// ICMP echo on Linux sockets, in the shape the probe needs: open a handle, send one echo request
// and wait for its reply or the time-out, close.
//
// Behind a handle is an unprivileged ICMP ("ping") socket where the system admits the caller's
// group (net.ipv4.ping_group_range, which also rules ICMPv6), else a raw ICMP socket (root or
// CAP_NET_RAW). The process keeps one socket per address family, opened on first use and closed at
// exit or when it fails, and lends it to one handle at a time, so a handle is cheap; a handle
// opened while the kept socket is lent gets a socket of its own. Replies are matched to the request
// by identifier, sequence and address; anything else that arrives, replies to earlier requests
// that timed out included, is read and ignored and the wait goes on.
#include "platform/core/EchoSocket.h"
#include "platform/core/EchoStop.h"
#include "platform/core/IPAddress.h"

#include <QString>

#include <cstdint>

namespace platform {

struct EchoHandle;
using TEchoHandle = EchoHandle *;
inline constexpr TEchoHandle InvalidEchoHandle = nullptr;

struct TEchoReply {
    uint32_t Address = 0;         // who answered, network order (a router for an ICMP error)
    TIPv6Bytes Address6{};        // the same for an IPv6 echo
    uint32_t Status = 0;          // EchoStatusSuccess, or the status of the error received
    uint32_t RoundTripTime = 0;   // milliseconds
    uint32_t RoundTripMicros = 0; // send to receipt on the monotonic clock; saturates
};

// Statuses: 0 is success; an ICMP error about our request is its type and code (bits 8-15 and
// 0-7), with EchoIPv6Flag for an ICMPv6 error; an error that our own stack reports carries
// EchoLocalErrorFlag and the errno.
inline constexpr uint32_t EchoStatusSuccess = 0;
inline constexpr uint32_t EchoLocalErrorFlag = 0x10000;
inline constexpr uint32_t EchoIPv6Flag = 0x20000;
// Status of an ICMP error about our request (destination unreachable 3, time exceeded 11, ...).
constexpr uint32_t EchoErrorStatus(uint8_t type, uint8_t code) { return uint32_t(type) << 8 | code; }
// Status of an ICMPv6 error (destination unreachable 1, packet too big 2, time exceeded 3, ...).
constexpr uint32_t EchoErrorStatus6(uint8_t type, uint8_t code) { return EchoIPv6Flag | EchoErrorStatus(type, code); }
constexpr uint32_t EchoLocalErrorStatus(int err) { return EchoLocalErrorFlag | (uint32_t(err) & 0xFFFF); }

enum class TEchoStatusKind {
    Success,
    DestinationUnreachable,
    TimeExceeded,
    ParameterProblem,
    PacketTooBig,
    LocalError, // our own stack refused or dropped the request (no route, message too long, ...)
    Other,
};
TEchoStatusKind EchoStatusKindOf(uint32_t status);
// The status in words for the user: "destination unreachable", "time exceeded", ...
QString EchoStatusText(uint32_t status);

// InvalidEchoHandle when neither socket kind can be opened; EchoUnavailableReason says why.
TEchoHandle EchoCreate();  // for IPv4 destinations
TEchoHandle EchoCreate6(); // for IPv6 destinations
void EchoClose(TEchoHandle handle);
TEchoSocketKind EchoKind(TEchoHandle handle);

// Sends one echo request with the given payload to destination (network order) and waits up to
// timeoutMs (0: only what has already arrived). Returns the number of replies, 0 or 1; with 1 the
// reply is filled in. A request that cannot be sent, and the unspecified address 0.0.0.0 (which
// Linux would deliver to this host), give 0 at once. When stop is set the wait ends at once with 0.
uint32_t EchoSend(TEchoHandle handle, uint32_t destination, const void *data, uint16_t size,
                  TEchoReply *reply, uint32_t timeoutMs, const TEchoStop *stop = nullptr);
// The same to an IPv6 destination; scopeId is the interface of a link-local address (0: none).
// The unspecified address :: gives 0 at once.
uint32_t EchoSend6(TEchoHandle handle, const TIPv6Bytes &destination, uint32_t scopeId, const void *data,
                   uint16_t size, TEchoReply *reply, uint32_t timeoutMs, const TEchoStop *stop = nullptr);

// EchoUnavailableReason (EchoSocket.h) says why the last EchoCreate or EchoCreate6 failed.

} // namespace platform
