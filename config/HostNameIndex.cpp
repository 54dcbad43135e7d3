#include "config/HostNameIndex.h"

#include "config/Konfig.h"
#include "platform/core/IPAddress.h"

#include <algorithm>

namespace {

// The canonical text of an IPv6 address with its zone; empty when text is no such address. Every
// spelling of one address ("fd00::1", "FD00:0:0::1") gives one text, and so does nothing else.
QString AddressKey(const QString &text)
{
    platform::TIPv6Bytes bytes;
    QString zone;
    return platform::ParseIPv6Text(text, bytes, &zone) ? platform::CanonicalIPv6(bytes, zone) : QString();
}

} // namespace

THostNameIndex::THostNameIndex(const TKonfigHostNames &names)
{
    FNames.reserve(names.size());
    for (const auto &entry : names)
        FNames.push_back(entry->Nazwa);
    FByText.reserve(qsizetype(names.size()));
    // From the last entry to the first, so that the first entry of each key is the one kept.
    for (size_t index = names.size(); index-- > 0;) {
        const QString &host = names[index]->Host;
        FByText.insert(host, index);
        if (const QString key = AddressKey(host); !key.isEmpty())
            FByAddress.insert(key, index);
    }
}

QString THostNameIndex::Name(const QString &host) const
{
    const QString text = UpperCaseAscii(host);
    constexpr size_t none = size_t(-1);
    size_t first = FByText.value(text, none);
    if (!FByAddress.isEmpty())
        if (const QString key = AddressKey(text); !key.isEmpty())
            first = std::min(first, FByAddress.value(key, none));
    return first == none ? QString() : FNames[first];
}
