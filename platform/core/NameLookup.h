#pragma once
// Host name lookup: the first IPv4 address of a name, from the system's resolver
// (/etc/hosts, DNS, ... as nsswitch.conf says).
#include <QByteArray>

#include <array>
#include <cstdint>

namespace platform {

using TIPv4Bytes = std::array<uint8_t, 4>; // network order: the first number first

enum class TLookupResult {
    Found,
    UnknownName, // the resolver knows no such name (or could not be asked)
    NoAddress,   // the name exists but has no IPv4 address
};

// Bracket lookups with these, once each; they count, so nesting is allowed.
void LookupStartup();
void LookupCleanup();

// name: 8-bit text, as handed to the resolver. address is set only for Found.
TLookupResult LookupFirstIPv4(const QByteArray &name, TIPv4Bytes &address);

} // namespace platform
