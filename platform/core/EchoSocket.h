#pragma once
// The ICMP sockets that echo requests go out on, and the pieces of reading them that every user of
// such a socket shares: an unprivileged ICMP ("ping") socket where the system admits the caller's
// group (net.ipv4.ping_group_range, which also rules ICMPv6), else a raw ICMP socket (root or
// CAP_NET_RAW).
#include "platform/core/EchoMessages.h"

#include <QString>

#include <sys/socket.h>

#include <cstddef>

namespace platform {

enum class TEchoSocketKind { Ping, Raw };

struct TEchoSocket {
    int fd = -1; // -1: neither kind could be opened; EchoUnavailableReason says why
    TEchoSocketKind kind = TEchoSocketKind::Ping;
};

// A blocking socket for IPv4 (v6 false) or IPv6 destinations. A ping socket reports ICMP errors
// about our requests on its error queue; a raw one lets only replies and errors through.
TEchoSocket OpenEchoSocket(bool v6);

// Why the last opening failed and how the user can fix it; empty while none failed.
QString EchoUnavailableReason();

namespace echo {

// Errors that say the socket itself is broken, not that one request could not go.
bool SocketBroken(int err);

TAddress FromSockaddr(const sockaddr_storage &a);

// The error record of an entry of a ping socket's error queue: where our request went and who
// reported the error.
struct TErrorRecord {
    bool present = false; // the entry carried one
    sock_extended_err ee{};
    TAddress to{};
    TAddress offender{};
};
// Reads one entry of the error queue, without waiting, into buf (our request as sent): its length,
// or -1 with errno set.
ssize_t ReadErrorQueue(int fd, uint8_t *buf, size_t size, TErrorRecord &record);

// Unpredictable bits for identifiers, sequences and tokens, so that nobody who knows only the
// process id can forge a reply blind.
void RandomBits(void *out, size_t size);

} // namespace echo
} // namespace platform
