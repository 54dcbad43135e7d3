#pragma once
// ICMP messages that a test sends in place of a host or router: replies and errors built by hand.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace forged {

// The Internet checksum of m[from, from + len), written at m[at].
inline void PutChecksum(std::vector<uint8_t> &m, size_t at, size_t from, size_t len)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < len; i += 2)
        sum += uint32_t(m[from + i]) << 8 | (i + 1 < len ? m[from + i + 1] : 0);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    m[at] = uint8_t(~sum >> 8);
    m[at + 1] = uint8_t(~sum);
}

// An ICMP message with its checksum (ICMPv6 leaves the checksum to the kernel).
inline std::vector<uint8_t> Icmp(uint8_t type, uint8_t code, uint16_t id, uint16_t seq,
                                 const std::vector<uint8_t> &rest)
{
    std::vector<uint8_t> m{type, code, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8),
                           uint8_t(seq)};
    m.insert(m.end(), rest.begin(), rest.end());
    PutChecksum(m, 2, 0, m.size());
    return m;
}

// An IPv4 header for an ICMP payload of the given size; addresses in network order.
inline std::vector<uint8_t> IpHeader(uint32_t from, uint32_t to, size_t payload)
{
    std::vector<uint8_t> h(20, 0);
    h[0] = 0x45;
    h[2] = uint8_t((20 + payload) >> 8);
    h[3] = uint8_t(20 + payload);
    h[8] = 64;
    h[9] = IPPROTO_ICMP;
    std::memcpy(&h[12], &from, 4);
    std::memcpy(&h[16], &to, 4);
    PutChecksum(h, 10, 0, 20);
    return h;
}

inline std::vector<uint8_t> IpHeader(const char *from, const char *to, size_t payload)
{
    return IpHeader(inet_addr(from), inet_addr(to), payload);
}

} // namespace forged
