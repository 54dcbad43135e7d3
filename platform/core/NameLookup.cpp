/*
 * Turns a name into one address of a requested family. LookupFirstIPv4 and LookupFirstIPv6 both go
 * through LookupFamily, which tries NumericLookup first and calls getaddrinfo, with the hints of
 * SetLookupHints, when the name is not written as an address. ReadLookup then takes the first
 * usable entry of the list. The result travels in a TLookupAnswer, and the caller's address is
 * written from it on Found.
 */
#include "platform/core/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <cstring>

namespace platform {
namespace {

// The resolver needs no setup on Linux; the count only keeps start and clean-up paired.
std::atomic<int> g_started{0};

enum class TNumeric { NotNumeric, DottedQuad, OtherForm };

// How the resolver's own number reading would take the name.
TNumeric NumericForm(const char *name, TIPv4Bytes &quad)
{
    // Trailing blanks are cut for the dotted-quad test alone; the tests below see the whole name.
    size_t n = std::strlen(name);
    while (n > 0 && std::isspace(static_cast<unsigned char>(name[n - 1])))
        --n;
    if (ParseDottedQuad(QString::fromLatin1(name, qsizetype(n)), quad))
        return TNumeric::DottedQuad;
    bool digitsAndDots = *name != 0;
    for (const char *p = name; *p; ++p)
        digitsAndDots = digitsAndDots && ((*p >= '0' && *p <= '9') || *p == '.');
    in_addr a;
    return digitsAndDots || inet_aton(name, &a) ? TNumeric::OtherForm : TNumeric::NotNumeric;
}

// One family's lookup, waiting for the resolver.
TLookupResult LookupFamily(const QByteArray &name, int family, TLookupAnswer &answer)
{
    // A name with an embedded zero ends there, as a C string does.
    const QByteArray cname(name.constData());
    if (const std::optional<TLookupResult> numeric = NumericLookup(cname.constData(), family, answer))
        return *numeric;
    addrinfo hints;
    SetLookupHints(hints, family);
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(cname.constData(), nullptr, &hints, &list);
    const TLookupResult result = ReadLookup(rc, list, family, answer);
    // On failure there is no list to free. The answer holds copies of the addresses, so the list
    // may go before the return.
    if (rc == 0)
        freeaddrinfo(list);
    return result;
}

} // namespace

void LookupStartup()
{
    g_started.fetch_add(1, std::memory_order_relaxed);
}

void LookupCleanup()
{
    g_started.fetch_sub(1, std::memory_order_relaxed);
}

std::optional<TLookupResult> NumericLookup(const char *name, int family, TLookupAnswer &answer)
{
    const auto result = [&answer](TLookupResult r) { return answer.Result = r; };
    TIPv4Bytes quad;
    switch (NumericForm(name, quad)) {
    case TNumeric::DottedQuad:
        // The name is a valid address of the other family, so it counts as NoAddress, not as
        // unknown.
        if (family != AF_INET)
            return result(TLookupResult::NoAddress);
        answer.V6 = false;
        answer.V4 = quad;
        return result(TLookupResult::Found);
    case TNumeric::OtherForm:
        return result(TLookupResult::UnknownName);
    case TNumeric::NotNumeric:
        break;
    }
    // Asked for IPv4, the resolver would take an IPv6 address for a name and ask DNS about it.
    TIPv6Bytes bytes;
    QString zone;
    if (!ParseIPv6Text(QString::fromLatin1(name), bytes, &zone))
        return std::nullopt;
    if (family != AF_INET6)
        return result(TLookupResult::NoAddress);
    answer.V6 = true;
    answer.V6Address = bytes;
    // Without a zone, as in "fe80::1", the scope is 0, which means no interface is named.
    answer.ScopeId = zone.isEmpty() ? 0 : ZoneIndex(zone);
    return result(TLookupResult::Found);
}

void SetLookupHints(addrinfo &hints, int family)
{
    hints = addrinfo{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_RAW; // one entry per address instead of one per socket type
}

TLookupResult ReadLookup(int rc, const addrinfo *list, int family, TLookupAnswer &answer)
{
    // The list is not touched after an error. These two codes mean that the name is known but
    // lacks such an address; other errors, a time-out of the DNS server among them, count as
    // UnknownName.
    if (rc != 0)
        return answer.Result =
                   rc == EAI_NODATA || rc == EAI_ADDRFAMILY ? TLookupResult::NoAddress : TLookupResult::UnknownName;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != family)
            continue;
        // The length is checked before the cast, so a too short entry is skipped instead of being
        // read past its end. The bytes are copied in network order, as they stand.
        if (family == AF_INET && ai->ai_addrlen >= socklen_t(sizeof(sockaddr_in))) {
            std::memcpy(answer.V4.data(), &reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr, 4);
            answer.V6 = false;
        } else if (family == AF_INET6 && ai->ai_addrlen >= socklen_t(sizeof(sockaddr_in6))) {
            const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr);
            std::memcpy(answer.V6Address.data(), &sin6->sin6_addr, 16);
            answer.ScopeId = sin6->sin6_scope_id;
            answer.V6 = true;
        } else {
            continue;
        }
        return answer.Result = TLookupResult::Found;
    }
    return answer.Result = TLookupResult::NoAddress;
}

TLookupResult LookupFirstIPv4(const QByteArray &name, TIPv4Bytes &address)
{
    TLookupAnswer answer;
    const TLookupResult result = LookupFamily(name, AF_INET, answer);
    if (result == TLookupResult::Found)
        address = answer.V4;
    return result;
}

TLookupResult LookupFirstIPv6(const QByteArray &name, TIPv6Bytes &address, uint32_t &scopeId)
{
    TLookupAnswer answer;
    const TLookupResult result = LookupFamily(name, AF_INET6, answer);
    if (result == TLookupResult::Found) {
        address = answer.V6Address;
        scopeId = answer.ScopeId;
    }
    return result;
}

} // namespace platform
