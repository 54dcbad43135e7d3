/*
 * Builds ICMP and ICMPv6 messages byte by byte and hands them to the raw-socket matchers, so no
 * socket or network is needed. Small builders make an echo message, an IPv4 header, and errors
 * that quote a request. The table tests set up one awaited request and feed it one message per
 * row, and Describe turns each match into text to compare. The last test checks how error types
 * and codes map to status kinds and texts. The tests share no state.
 */
#include "platform/core/EchoMessages.h"
#include "platform/core/EchoService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace platform;
using namespace platform::echo;

namespace {

// The four address bytes go to the front in network order and the rest stay zero, so callers
// building an IPv4 header copy just the first four.
TAddress V4(const char *text)
{
    TAddress a{};
    inet_pton(AF_INET, text, a.data());
    return a;
}

TAddress V6(const char *text)
{
    TAddress a{};
    inet_pton(AF_INET6, text, a.data());
    return a;
}

// An ICMP echo header of eight bytes and a two-byte payload, the same layout in both families. Id
// and sequence go in high byte first: 0x1234 becomes 0x12, 0x34 at offsets 4 and 5. The checksum
// stays zero.
std::vector<uint8_t> Echo(uint8_t type, uint16_t id, uint16_t seq)
{
    return {type, 0, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8), uint8_t(seq), 'p', 'l'};
}

// An ICMPv6 error of the given type quoting a request from fd00::1 to `to` with id/seq.
std::vector<uint8_t> Error6(uint8_t type, uint8_t code, const char *to, uint16_t id, uint16_t seq)
{
    // Eight bytes of ICMPv6 error header, then the start of the quoted IPv6 header: version 6,
    // payload length 10 (the size of what Echo returns), next header 58 for ICMPv6, hop limit 64.
    // The length must follow if Echo's payload changes.
    std::vector<uint8_t> m{type, code, 0, 0, 0, 0, 0, 0, 0x60, 0, 0, 0, 0, 10, 58, 64};
    const TAddress from = V6("fd00::1"), dest = V6(to);
    m.insert(m.end(), from.begin(), from.end());
    m.insert(m.end(), dest.begin(), dest.end());
    const std::vector<uint8_t> request = Echo(128, id, seq);
    m.insert(m.end(), request.begin(), request.end());
    return m;
}

// 0x45 means version 4 and a header of five 32-bit words, so the 20 bytes built here must stay 20.
// Protocol 1 is ICMP; total length and checksum are left zero.
std::vector<uint8_t> IPv4Header(const char *from, const char *to)
{
    std::vector<uint8_t> h{0x45, 0, 0, 0, 0, 0, 0, 0, 64, 1, 0, 0};
    const TAddress f = V4(from), t = V4(to);
    h.insert(h.end(), f.begin(), f.begin() + 4);
    h.insert(h.end(), t.begin(), t.begin() + 4);
    return h;
}

// An ICMP error as a raw IPv4 socket reads it: IP header from `router`, then the error quoting a
// request from 10.0.0.1 to `to`.
std::vector<uint8_t> Error4(uint8_t type, uint8_t code, const char *router, const char *to, uint16_t id, uint16_t seq)
{
    std::vector<uint8_t> m = IPv4Header(router, "10.0.0.1");
    const std::vector<uint8_t> icmp{type, code, 0, 0, 0, 0, 0, 0};
    m.insert(m.end(), icmp.begin(), icmp.end());
    const std::vector<uint8_t> quoted = IPv4Header("10.0.0.1", to);
    m.insert(m.end(), quoted.begin(), quoted.end());
    const std::vector<uint8_t> request = Echo(8, id, seq);
    // Just the eight header bytes of the request are quoted, the least an ICMP error must carry;
    // id and sequence are within them.
    m.insert(m.end(), request.begin(), request.begin() + 8);
    return m;
}

std::vector<uint8_t> Reply4(const char *from, uint16_t id, uint16_t seq)
{
    std::vector<uint8_t> m = IPv4Header(from, "10.0.0.1");
    const std::vector<uint8_t> reply = Echo(0, id, seq);
    m.insert(m.end(), reply.begin(), reply.end());
    return m;
}

// Shortens a message from the end. An Error6 message has 58 bytes, with the quoted request
// starting at 48, so a cut to 50 leaves its type and code but neither id nor sequence.
std::vector<uint8_t> Cut(std::vector<uint8_t> m, size_t size)
{
    m.resize(size);
    return m;
}

std::string Describe(const TMatch &m)
{
    // The status counts only for a match, so it is not read otherwise.
    if (!m.matched)
        return "ignored";
    return EchoStatusText(m.status).toStdString();
}

// What a raw IPv6 socket may read while we wait for our reply: only our reply and errors that
// quote our request count, whatever their type.
TEST(EchoMessages, RawIPv6)
{
    // Id and sequence are plain numbers here, while the messages carry them in network order.
    TRequest r;
    r.v6 = true;
    r.id = 0x1234;
    r.seq = 0x0102;
    r.destination = V6("fd00::2");
    const TAddress host = V6("fd00::2"), router = V6("fd00::fe");
    const struct {
        std::vector<uint8_t> message;
        TAddress from;
        const char *expected;
    } cases[] = {
        {Echo(129, 0x1234, 0x0102), host, "success"},
        {Echo(129, 0x1234, 0x0101), host, "ignored"},   // an earlier request
        {Echo(129, 0x1235, 0x0102), host, "ignored"},   // another prober
        {Echo(129, 0x1234, 0x0102), router, "ignored"}, // from elsewhere
        {Echo(128, 0x1234, 0x0102), host, "ignored"},   // a request, not a reply
        {Error6(1, 3, "fd00::2", 0x1234, 0x0102), router, "destination unreachable"},
        {Error6(2, 0, "fd00::2", 0x1234, 0x0102), router, "packet too big"},
        {Error6(3, 0, "fd00::2", 0x1234, 0x0102), router, "time exceeded"},
        {Error6(4, 1, "fd00::2", 0x1234, 0x0102), router, "parameter problem"},
        {Error6(1, 3, "fd00::3", 0x1234, 0x0102), router, "ignored"}, // about a request elsewhere
        {Error6(1, 3, "fd00::2", 0x1234, 0x0103), router, "ignored"}, // about another request
        {Error6(137, 0, "fd00::2", 0x1234, 0x0102), router, "ignored"}, // a redirect
        {Cut(Error6(1, 3, "fd00::2", 0x1234, 0x0102), 50), router, "ignored"}, // no quoted request
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        // The sender is passed separately because a raw IPv6 socket delivers no IP header; in IPv4
        // it is read from the packet.
        EXPECT_EQ(Describe(MatchRawIPv6(r, c.message.data(), c.message.size(), c.from)), c.expected) << i;
    }
}

TEST(EchoMessages, RawIPv4)
{
    TRequest r;
    r.id = 0x1234;
    r.seq = 0x0102;
    r.destination = V4("10.0.0.2");
    const struct {
        std::vector<uint8_t> packet;
        const char *expected;
    } cases[] = {
        {Reply4("10.0.0.2", 0x1234, 0x0102), "success"},
        {Reply4("10.0.0.2", 0x1234, 0x0101), "ignored"},
        {Reply4("10.0.0.2", 0x1235, 0x0102), "ignored"},
        {Reply4("10.0.0.9", 0x1234, 0x0102), "ignored"},
        {Error4(3, 1, "10.0.0.254", "10.0.0.2", 0x1234, 0x0102), "destination unreachable"},
        {Error4(11, 0, "10.0.0.254", "10.0.0.2", 0x1234, 0x0102), "time exceeded"},
        {Error4(12, 0, "10.0.0.254", "10.0.0.2", 0x1234, 0x0102), "parameter problem"},
        {Error4(3, 1, "10.0.0.254", "10.0.0.3", 0x1234, 0x0102), "ignored"},
        {Error4(3, 1, "10.0.0.254", "10.0.0.2", 0x1234, 0x0103), "ignored"},
        {Error4(5, 1, "10.0.0.254", "10.0.0.2", 0x1234, 0x0102), "ignored"}, // a redirect
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Describe(MatchRawIPv4(r, cases[i].packet.data(), cases[i].packet.size())), cases[i].expected) << i;
}

// The same type numbers mean different things in ICMP and ICMPv6.
TEST(EchoMessages, StatusKindsOfBothFamilies)
{
    EXPECT_EQ(EchoStatusKindOf(EchoErrorStatus(3, 1)), TEchoStatusKind::DestinationUnreachable);
    EXPECT_EQ(EchoStatusKindOf(EchoErrorStatus6(3, 0)), TEchoStatusKind::TimeExceeded);
    EXPECT_EQ(EchoStatusKindOf(EchoErrorStatus6(1, 4)), TEchoStatusKind::DestinationUnreachable);
    EXPECT_EQ(EchoStatusKindOf(EchoErrorStatus6(2, 0)), TEchoStatusKind::PacketTooBig);
    EXPECT_EQ(EchoStatusKindOf(EchoLocalErrorStatus(101)), TEchoStatusKind::LocalError);
    // A type with no kind of its own keeps its numbers in the text, as type/code.
    EXPECT_EQ(EchoStatusText(EchoErrorStatus6(200, 1)), QStringLiteral("ICMPv6 error 200/1"));
    EXPECT_EQ(EchoStatusText(EchoErrorStatus(42, 7)), QStringLiteral("ICMP error 42/7"));
}

} // namespace
