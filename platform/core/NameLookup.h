#pragma once
// Host name lookup: the first IPv4 or IPv6 address of a name, from the system's resolver
// (/etc/hosts, DNS, ... as nsswitch.conf says).
#include "platform/core/IPAddress.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

struct addrinfo;

namespace platform {

enum class TLookupResult {
    Found,
    UnknownName, // the resolver knows no such name (or could not be asked)
    NoAddress,   // the name exists but has no address of the family asked for
};

// What a lookup found: an IPv4 address, or (V6) an IPv6 address with the interface index of a
// scoped (link-local) one. The addresses are set only for Found.
struct TLookupAnswer {
    TLookupResult Result = TLookupResult::UnknownName;
    bool V6 = false;
    TIPv4Bytes V4{};
    TIPv6Bytes V6Address{};
    uint32_t ScopeId = 0;
};

// Where an echo to the name goes; Result must be Found.
inline TEchoTarget TargetOf(const TLookupAnswer &answer)
{
    return answer.V6 ? IPv6Target(answer.V6Address, answer.ScopeId) : IPv4Target(answer.V4);
}

// Bracket lookups with these, once each; they count, so nesting is allowed.
void LookupStartup();
void LookupCleanup();

// name: 8-bit text, as handed to the resolver. address is set only for Found.
//
// The resolver would also read the old numeric forms of an IPv4 address ("1.2.3" as 1.2.0.3,
// "0x7f.1", "010.0.0.1" in octal): such a name is not looked up and counts as unknown, so that a
// typo never sends echoes to an address nobody wrote. A plain dotted quad (trailing blanks
// allowed) is read as ParseDottedQuad reads it, an IPv6 address as ParseIPv6Text reads it.
TLookupResult LookupFirstIPv4(const QByteArray &name, TIPv4Bytes &address);
// The first IPv6 address of the name, with the interface index of a scoped (link-local) one.
TLookupResult LookupFirstIPv6(const QByteArray &name, TIPv6Bytes &address, uint32_t &scopeId);

// The pieces every lookup of one family (AF_INET or AF_INET6) shares, asynchronous ones too. Both
// functions that answer also set answer.Result to what they return.
// The answer to a name written as an address, found without the resolver; nullopt for a name
// that only the resolver can answer. name is a C string.
std::optional<TLookupResult> NumericLookup(const char *name, int family, TLookupAnswer &answer);
// What to ask the resolver for: one entry per address of the family.
void SetLookupHints(addrinfo &hints, int family);
// The first address of the family in what getaddrinfo handed back (its result code and list).
TLookupResult ReadLookup(int rc, const addrinfo *list, int family, TLookupAnswer &answer);

} // namespace platform
