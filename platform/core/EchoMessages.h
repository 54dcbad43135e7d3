#pragma once
// The echo service's messages: echo requests as they are sent, and whether a message read from a
// socket answers the request being waited for (a reply, or an ICMP error that quotes it).
#include "platform/core/IPAddress.h"

#include <linux/errqueue.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::echo {

// Addresses of both families in one shape: an IPv4 address fills the first 4 bytes.
using TAddress = TIPv6Bytes;

// The ICMP and ICMPv6 types that echo requests meet.
inline constexpr uint8_t kEchoReply = 0;
inline constexpr uint8_t kDestUnreachable = 3;
inline constexpr uint8_t kEchoRequest = 8;
inline constexpr uint8_t kTimeExceeded = 11;
inline constexpr uint8_t kParameterProblem = 12;
inline constexpr uint8_t kEcho6DestUnreachable = 1;
inline constexpr uint8_t kEcho6PacketTooBig = 2;
inline constexpr uint8_t kEcho6TimeExceeded = 3;
inline constexpr uint8_t kEcho6ParameterProblem = 4;
inline constexpr uint8_t kEcho6Request = 128;
inline constexpr uint8_t kEcho6Reply = 129;

struct TRequest {
    bool v6 = false;
    uint16_t id = 0; // raw sockets only: a ping socket's identifier is the kernel's
    uint16_t seq = 0;
    TAddress destination{};
};

struct TMatch {
    bool matched = false;
    uint32_t status = 0; // EchoStatusSuccess or the error's status
    TAddress from{};     // who sent it: the destination, or a router for an error
};

// The request's ICMP or ICMPv6 message; the kernel fills in an ICMPv6 checksum.
std::vector<uint8_t> BuildRequest(const TRequest &r, const void *data, uint16_t size);
// The same written to out, which has room for 8 + size bytes.
void WriteRequest(const TRequest &r, const void *data, uint16_t size, uint8_t *out);

// Which echo request a message read from a socket concerns, found before the request is known, so
// that a reader with many requests out can pick the one to match the message against.
struct TAbout {
    uint16_t id = 0;
    uint16_t seq = 0;
    bool error = false;            // an ICMP error that quotes the request, not a reply
    const uint8_t *data = nullptr; // a reply's echo data
    size_t dataSize = 0;
};
// A packet from a raw IPv4 socket. False when it is no reply and quotes no echo request.
bool AboutRawIPv4(const uint8_t *p, size_t n, TAbout &about);
// A message without IP header: from a raw ICMPv6 socket, or a ping socket's normal queue.
bool AboutMessage(bool v6, const uint8_t *p, size_t n, TAbout &about);
// An entry of a ping socket's error queue: our request as sent.
bool AboutPingError(const uint8_t *p, size_t n, TAbout &about);

// A packet read from a raw IPv4 socket: IP header, then the ICMP message.
TMatch MatchRawIPv4(const TRequest &r, const uint8_t *p, size_t n);
// A message read from a raw ICMPv6 socket (no IP header) and its source.
TMatch MatchRawIPv6(const TRequest &r, const uint8_t *p, size_t n, const TAddress &from);
// A message from a ping socket's normal queue (no IP header) and its source. The kernel has already
// picked the socket by identifier.
TMatch MatchPingReply(const TRequest &r, const uint8_t *p, size_t n, const TAddress &from);
// An entry of a ping socket's error queue: our request as sent, where it went, the error record
// and the address of whoever reported it.
TMatch MatchPingError(const TRequest &r, const uint8_t *p, size_t n, const TAddress &to,
                      const sock_extended_err &ee, const TAddress &offender);

} // namespace platform::echo
