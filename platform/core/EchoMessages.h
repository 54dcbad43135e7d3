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
