#pragma once
// Addresses in their text forms, read one way by the configuration and by the probe.
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace platform {

using TIPv4Bytes = std::array<uint8_t, 4>;  // network order: the first number first
using TIPv6Bytes = std::array<uint8_t, 16>; // network order

// Exactly four parts of decimal digits (leading zeros allowed), each 0 to 255. No blanks, signs,
// hexadecimal or short forms: a text that is not plainly a dotted quad is not one.
bool ParseDottedQuad(QStringView text, TIPv4Bytes &bytes);

// An IPv6 address in any of its text forms ("::1", "fd00:0:0::1", "::ffff:10.0.0.1"), optionally
// with a zone after "%" ("fe80::1%eth0"). zone may be null; it is cleared when there is none.
bool ParseIPv6Text(QStringView text, TIPv6Bytes &bytes, QString *zone = nullptr);

// An IPv4 address written as an IPv6 one (::ffff:a.b.c.d): its IPv4 address.
bool IsIPv4Mapped(const TIPv6Bytes &bytes, TIPv4Bytes *v4 = nullptr);

// False for an address that names no single host: unspecified (0.0.0.0, ::), multicast
// (224.0.0.0/4, ff00::/8) or the limited broadcast 255.255.255.255. An IPv4 address written as an
// IPv6 one is judged as the IPv4 address.
bool IsHostAddress(const TIPv4Bytes &bytes);
bool IsHostAddress(const TIPv6Bytes &bytes);

// The interface index of a zone: a number as it stands, else an interface's name; 0 when there is
// no such interface.
uint32_t ZoneIndex(const QString &zone);

// The canonical text of an IPv6 address and zone: lower case, the longest run of zero groups
// compressed, so that every way of writing one address gives the same text.
QString CanonicalIPv6(const TIPv6Bytes &bytes, const QString &zone = {});

// The canonical text when text is an IPv6 address, else text unchanged.
QString CanonicalHostText(const QString &text);

// Where an echo goes: an IPv4 address (the first 4 bytes of Address) or an IPv6 address with the
// interface of a link-local one.
struct TEchoTarget {
    bool V6 = false;
    TIPv6Bytes Address{}; // network order
    uint32_t ScopeId = 0; // 0: none
};
TEchoTarget IPv4Target(const TIPv4Bytes &v4);
// An IPv4 host written in IPv6 form (::ffff:a.b.c.d) is an IPv4 target.
TEchoTarget IPv6Target(const TIPv6Bytes &v6, uint32_t scopeId);
// The target of a literal address (a dotted quad, or IPv6 text with an optional zone); false for
// anything else, such as a name.
bool LiteralTarget(const QString &text, TEchoTarget &target);
TIPv4Bytes IPv4Of(const TEchoTarget &target);
bool IsHostAddress(const TEchoTarget &target);

// The key under which one host is known however it is written: the canonical text of an IPv4 or
// IPv6 address ("10.0.0.05" and "::ffff:10.0.0.5" are "10.0.0.5"), else the name with ASCII
// letters in lower case, as names compare.
QString HostKey(const QString &text);

} // namespace platform
