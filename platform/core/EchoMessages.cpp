#include "platform/core/EchoMessages.h"

#include "platform/core/EchoService.h"

#include <netinet/in.h>

#include <cstring>

namespace platform::echo {
namespace {

constexpr uint8_t kNextHeaderIcmp6 = 58;
constexpr size_t kIPv6HeaderSize = 40;

uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

uint16_t Checksum(const uint8_t *p, size_t n)
{
    uint32_t sum = 0;
    for (; n > 1; p += 2, n -= 2)
        sum += uint32_t(p[0]) << 8 | p[1];
    if (n)
        sum += uint32_t(p[0]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

TAddress V4(const uint8_t *p)
{
    TAddress a{};
    std::memcpy(a.data(), p, 4);
    return a;
}

TAddress V6(const uint8_t *p)
{
    TAddress a;
    std::memcpy(a.data(), p, 16);
    return a;
}

// An IPv4 header at p (n bytes available): its length, or 0 when it is not a whole ICMP packet header.
size_t IcmpHeaderOffset(const uint8_t *p, size_t n)
{
    if (n < 20 || (p[0] >> 4) != 4)
        return 0;
    const size_t ihl = size_t(p[0] & 0x0F) * 4;
    if (ihl < 20 || n < ihl + 8 || p[9] != IPPROTO_ICMP)
        return 0;
    return ihl;
}

// The echo header (type, code, checksum, id, seq) of our request, quoted at p?
bool QuotesRequest(const TRequest &r, const uint8_t *p)
{
    return p[0] == (r.v6 ? kEcho6Request : kEchoRequest) && Get16(p + 4) == r.id && Get16(p + 6) == r.seq;
}

bool IsError4(uint8_t type)
{
    return type == kDestUnreachable || type == kTimeExceeded || type == kParameterProblem;
}

bool IsError6(uint8_t type)
{
    return type == kEcho6DestUnreachable || type == kEcho6PacketTooBig || type == kEcho6TimeExceeded
        || type == kEcho6ParameterProblem;
}

// The IPv4 packet that an ICMP error at icmp (n bytes) quotes: the offset of its ICMP header from
// icmp, or 0 when it quotes no whole ICMP header.
size_t QuotedIcmp4(const uint8_t *icmp, size_t n)
{
    const size_t off = n >= 8 ? IcmpHeaderOffset(icmp + 8, n - 8) : 0;
    return off ? 8 + off : 0;
}

// The IPv6 packet that an ICMPv6 error at p (n bytes) quotes: true when it is an echo request
// without extension headers (we send none) whose header is all there.
bool QuotesIcmp6(const uint8_t *p, size_t n)
{
    const uint8_t *inner = p + 8;
    return n >= 8 + kIPv6HeaderSize + 8 && (inner[0] >> 4) == 6 && inner[6] == kNextHeaderIcmp6;
}

bool Echo(const uint8_t *p, size_t n, bool error, TAbout &about)
{
    about.id = Get16(p + 4);
    about.seq = Get16(p + 6);
    about.error = error;
    about.data = error ? nullptr : p + 8;
    about.dataSize = error ? 0 : n - 8;
    return true;
}

TMatch Matched(uint32_t status, const TAddress &from) { return {true, status, from}; }

} // namespace

std::vector<uint8_t> BuildRequest(const TRequest &r, const void *data, uint16_t size)
{
    std::vector<uint8_t> m(8 + size_t(size));
    WriteRequest(r, data, size, m.data());
    return m;
}

void WriteRequest(const TRequest &r, const void *data, uint16_t size, uint8_t *m)
{
    m[0] = r.v6 ? kEcho6Request : kEchoRequest;
    m[1] = m[2] = m[3] = 0;
    m[4] = uint8_t(r.id >> 8);
    m[5] = uint8_t(r.id);
    m[6] = uint8_t(r.seq >> 8);
    m[7] = uint8_t(r.seq);
    if (size)
        std::memcpy(m + 8, data, size);
    if (!r.v6) {
        const uint16_t sum = Checksum(m, 8 + size_t(size));
        m[2] = uint8_t(sum >> 8);
        m[3] = uint8_t(sum);
    }
}

bool AboutRawIPv4(const uint8_t *p, size_t n, TAbout &about)
{
    const size_t off = IcmpHeaderOffset(p, n);
    if (!off)
        return false;
    const uint8_t *icmp = p + off;
    if (icmp[0] == kEchoReply)
        return Echo(icmp, n - off, false, about);
    const size_t quoted = IsError4(icmp[0]) ? QuotedIcmp4(icmp, n - off) : 0;
    return quoted && icmp[quoted] == kEchoRequest && Echo(icmp + quoted, 8, true, about);
}

bool AboutMessage(bool v6, const uint8_t *p, size_t n, TAbout &about)
{
    if (n < 8)
        return false;
    if (p[0] == (v6 ? kEcho6Reply : kEchoReply))
        return Echo(p, n, false, about);
    return v6 && IsError6(p[0]) && QuotesIcmp6(p, n) && p[8 + kIPv6HeaderSize] == kEcho6Request
        && Echo(p + 8 + kIPv6HeaderSize, 8, true, about);
}

bool AboutPingError(const uint8_t *p, size_t n, TAbout &about)
{
    return n >= 8 && Echo(p, n, true, about);
}

TMatch MatchRawIPv4(const TRequest &r, const uint8_t *p, size_t n)
{
    const size_t off = IcmpHeaderOffset(p, n);
    if (!off)
        return {};
    const TAddress from = V4(p + 12);
    const uint8_t *icmp = p + off;
    if (icmp[0] == kEchoReply)
        return from == r.destination && Get16(icmp + 4) == r.id && Get16(icmp + 6) == r.seq
                   ? Matched(EchoStatusSuccess, from)
                   : TMatch{};
    if (!IsError4(icmp[0]))
        return {};
    // The error quotes the IP header of our request and the first 8 bytes of its ICMP part.
    const size_t quoted = QuotedIcmp4(icmp, n - off);
    if (!quoted || V4(icmp + 8 + 16) != r.destination || !QuotesRequest(r, icmp + quoted))
        return {};
    return Matched(EchoErrorStatus(icmp[0], icmp[1]), from);
}

TMatch MatchRawIPv6(const TRequest &r, const uint8_t *p, size_t n, const TAddress &from)
{
    if (n < 8)
        return {};
    if (p[0] == kEcho6Reply)
        return from == r.destination && Get16(p + 4) == r.id && Get16(p + 6) == r.seq
                   ? Matched(EchoStatusSuccess, from)
                   : TMatch{};
    if (!IsError6(p[0]))
        return {};
    // The error quotes as much of our packet as fits: its IPv6 header, then our echo request.
    if (!QuotesIcmp6(p, n) || V6(p + 8 + 24) != r.destination || !QuotesRequest(r, p + 8 + kIPv6HeaderSize))
        return {};
    return Matched(EchoErrorStatus6(p[0], p[1]), from);
}

TMatch MatchPingReply(const TRequest &r, const uint8_t *p, size_t n, const TAddress &from)
{
    return n >= 8 && p[0] == (r.v6 ? kEcho6Reply : kEchoReply) && from == r.destination
                   && Get16(p + 6) == r.seq
               ? Matched(EchoStatusSuccess, from)
               : TMatch{};
}

TMatch MatchPingError(const TRequest &r, const uint8_t *p, size_t n, const TAddress &to,
                      const sock_extended_err &ee, const TAddress &offender)
{
    if (n < 8 || to != r.destination || Get16(p + 6) != r.seq)
        return {};
    if (ee.ee_origin == SO_EE_ORIGIN_ICMP)
        return Matched(EchoErrorStatus(ee.ee_type, ee.ee_code), offender);
    if (ee.ee_origin == SO_EE_ORIGIN_ICMP6)
        return Matched(EchoErrorStatus6(ee.ee_type, ee.ee_code), offender);
    return Matched(EchoLocalErrorStatus(int(ee.ee_errno)), TAddress{});
}

} // namespace platform::echo
