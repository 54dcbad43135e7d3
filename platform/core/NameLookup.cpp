#include "platform/core/NameLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace platform {
namespace {
// The resolver needs no setup on Linux; the count only keeps start and clean-up paired.
std::atomic<int> g_started{0};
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
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW; // one entry per address instead of one per socket type
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(cname.constData(), nullptr, &hints, &list);
    if (rc != 0)
        return rc == EAI_NODATA || rc == EAI_ADDRFAMILY ? TLookupResult::NoAddress
                                                        : TLookupResult::UnknownName;
    TLookupResult result = TLookupResult::NoAddress;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
            std::memcpy(address.data(), &sin->sin_addr.s_addr, 4);
            result = TLookupResult::Found;
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

} // namespace platform
