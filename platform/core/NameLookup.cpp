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

// Runs the lookup for one family and hands the first address of that family to take.
template <typename Take>
TLookupResult Lookup(const char *name, int family, Take take)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_RAW; // one entry per address instead of one per socket type
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &list);
    if (rc != 0)
        return rc == EAI_NODATA || rc == EAI_ADDRFAMILY ? TLookupResult::NoAddress : TLookupResult::UnknownName;
    TLookupResult result = TLookupResult::NoAddress;
    for (addrinfo *ai = list; ai; ai = ai->ai_next)
        if (ai->ai_family == family && take(ai->ai_addr, ai->ai_addrlen)) {
            result = TLookupResult::Found;
            break;
        }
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

TLookupResult LookupFirstIPv4(const QByteArray &name, TIPv4Bytes &address)
{
    // A name with an embedded zero ends there, as a C string does.
    const QByteArray cname(name.constData());
    TIPv4Bytes quad;
    switch (NumericForm(cname.constData(), quad)) {
    case TNumeric::DottedQuad:
        address = quad;
        return TLookupResult::Found;
    case TNumeric::OtherForm:
        return TLookupResult::UnknownName;
    case TNumeric::NotNumeric:
        break;
    }
    return Lookup(cname.constData(), AF_INET, [&](const sockaddr *sa, socklen_t len) {
        if (len < socklen_t(sizeof(sockaddr_in)))
            return false;
        std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr, 4);
        return true;
    });
}

TLookupResult LookupFirstIPv6(const QByteArray &name, TIPv6Bytes &address, uint32_t &scopeId)
{
    const QByteArray cname(name.constData());
    TIPv4Bytes quad;
    switch (NumericForm(cname.constData(), quad)) {
    case TNumeric::DottedQuad:
        return TLookupResult::NoAddress;
    case TNumeric::OtherForm:
        return TLookupResult::UnknownName;
    case TNumeric::NotNumeric:
        break;
    }
    return Lookup(cname.constData(), AF_INET6, [&](const sockaddr *sa, socklen_t len) {
        if (len < socklen_t(sizeof(sockaddr_in6)))
            return false;
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        std::memcpy(address.data(), &sin6->sin6_addr, 16);
        scopeId = sin6->sin6_scope_id;
        return true;
    });
}

} // namespace platform
