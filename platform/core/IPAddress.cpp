/*
 * Reads addresses from text into bytes in network order, judges them, and writes them back in one
 * canonical form. The two parsers feed everything else: LiteralTarget() turns their bytes into an
 * echo target, and HostKey() into the text that identifies a host. On both paths an IPv4 address
 * written as IPv6 becomes plain IPv4, so one host does not count as two. The functions keep no
 * state between calls.
 */
#include "platform/core/IPAddress.h"

#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace platform {

bool ParseDottedQuad(QStringView text, TIPv4Bytes &bytes)
{
    TIPv4Bytes result{};
    qsizetype i = 0;
    for (size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != u'.')
                return false;
            ++i;
        }
        const qsizetype start = i;
        unsigned value = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            value = value * 10 + unsigned(text[i].unicode() - u'0');
            // Checked after each digit, so value never exceeds 2559 (255 * 10 + 9) and a long run
            // of digits cannot overflow it. Leading zeros pass: "0010" gives 10.
            if (value > 255)
                return false;
        }
        // No digit was read, as in "1..2.3" or an empty text.
        if (i == start)
            return false;
        result[part] = uint8_t(value);
    }
    // Refuses whatever follows the fourth number, such as a blank or a fifth part.
    if (i != text.size())
        return false;
    // Written only on success, so a failed parse leaves the caller's bytes as they were.
    bytes = result;
    return true;
}

bool ParseIPv6Text(QStringView text, TIPv6Bytes &bytes, QString *zone)
{
    const qsizetype percent = text.indexOf(u'%');
    const QStringView address = percent < 0 ? text : text.left(percent);
    const QStringView zoneText = percent < 0 ? QStringView() : text.mid(percent + 1);
    if (percent >= 0 && (zoneText.isEmpty() || zoneText.contains(u'%')))
        return false;
    // inet_pton takes only ASCII; anything else is not an address.
    for (const QChar c : address)
        if (c.unicode() > 0x7F || c.unicode() == 0)
            return false;
    // inet_pton() stops at the first zero character, so one inside the text would hide what
    // follows it; that is why the loop above refuses it.
    const QByteArray ascii = address.toLatin1();
    in6_addr a;
    if (address.isEmpty() || inet_pton(AF_INET6, ascii.constData(), &a) != 1)
        return false;
    std::copy(std::begin(a.s6_addr), std::end(a.s6_addr), bytes.begin());
    if (zone)
        *zone = zoneText.toString();
    return true;
}

bool IsIPv4Mapped(const TIPv6Bytes &bytes, TIPv4Bytes *v4)
{
    static constexpr uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (!std::equal(std::begin(prefix), std::end(prefix), bytes.begin()))
        return false;
    if (v4)
        std::copy(bytes.begin() + 12, bytes.end(), v4->begin());
    return true;
}

bool IsHostAddress(const TIPv4Bytes &bytes)
{
    const bool unspecified = bytes == TIPv4Bytes{0, 0, 0, 0};
    // The upper four bits decide: 224 to 239 all give 224, while 240 gives 240 and is not
    // multicast.
    const bool multicast = (bytes[0] & 0xF0) == 224;
    const bool broadcast = bytes == TIPv4Bytes{255, 255, 255, 255};
    return !unspecified && !multicast && !broadcast;
}

bool IsHostAddress(const TIPv6Bytes &bytes)
{
    TIPv4Bytes v4;
    if (IsIPv4Mapped(bytes, &v4))
        return IsHostAddress(v4);
    const bool unspecified = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    const bool multicast = bytes[0] == 0xFF;
    return !unspecified && !multicast;
}

uint32_t ZoneIndex(const QString &zone)
{
    bool number = false;
    // A number too large for 32 bits fails here and is then tried as an interface name.
    const uint32_t index = zone.toUInt(&number, 10);
    if (number)
        return index;
    return if_nametoindex(zone.toLocal8Bit().constData());
}

QString CanonicalIPv6(const TIPv6Bytes &bytes, const QString &zone)
{
    in6_addr a;
    std::copy(bytes.begin(), bytes.end(), std::begin(a.s6_addr));
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &a, buf, sizeof buf);
    QString text = QString::fromLatin1(buf);
    if (!zone.isEmpty())
        text += u'%' + zone;
    return text;
}

TEchoTarget IPv4Target(const TIPv4Bytes &v4)
{
    TEchoTarget t;
    // The other 12 bytes stay zero from the initializer, so targets of one IPv4 address hold the
    // same bytes.
    std::memcpy(t.Address.data(), v4.data(), 4);
    return t;
}

TEchoTarget IPv6Target(const TIPv6Bytes &v6, uint32_t scopeId)
{
    TIPv4Bytes v4;
    // scopeId is dropped here, as an IPv4 target has no use for an interface.
    if (IsIPv4Mapped(v6, &v4))
        return IPv4Target(v4);
    TEchoTarget t;
    t.V6 = true;
    t.Address = v6;
    t.ScopeId = scopeId;
    return t;
}

bool LiteralTarget(const QString &text, TEchoTarget &target)
{
    TIPv4Bytes v4;
    if (ParseDottedQuad(text, v4)) {
        target = IPv4Target(v4);
        return true;
    }
    TIPv6Bytes v6;
    QString zone;
    if (!ParseIPv6Text(text, v6, &zone))
        return false;
    // A zone that names no interface gives ScopeId 0, the same as no zone, and the call still
    // succeeds.
    target = IPv6Target(v6, zone.isEmpty() ? 0 : ZoneIndex(zone));
    return true;
}

TIPv4Bytes IPv4Of(const TEchoTarget &target)
{
    TIPv4Bytes v4;
    std::memcpy(v4.data(), target.Address.data(), 4);
    return v4;
}

bool IsHostAddress(const TEchoTarget &target)
{
    return target.V6 ? IsHostAddress(target.Address) : IsHostAddress(IPv4Of(target));
}

// Where text already is the key it is handed back itself, so that the two share one buffer: a
// list of a hundred thousand hosts holds both.
QString HostKey(const QString &text)
{
    TIPv4Bytes v4;
    TIPv6Bytes v6;
    QString zone;
    // A mapped address with a zone is not reduced to IPv4; it goes on to the IPv6 branch below,
    // which keeps the zone in the key.
    if (ParseDottedQuad(text, v4) || (ParseIPv6Text(text, v6, &zone) && zone.isEmpty() && IsIPv4Mapped(v6, &v4))) {
        char buf[INET_ADDRSTRLEN];
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v4[0], v4[1], v4[2], v4[3]);
        return text == QLatin1String(buf) ? text : QString::fromLatin1(buf);
    }
    if (ParseIPv6Text(text, v6, &zone)) {
        const QString key = CanonicalIPv6(v6, zone);
        return key == text ? text : key;
    }
    // Looked through before copying, because the writing loop below gives key a buffer of its own.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'A' && c <= u'Z'; }))
        return text;
    QString key = text;
    for (QChar &c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

QString CanonicalHostText(const QString &text)
{
    TIPv6Bytes bytes;
    QString zone;
    // Unlike HostKey(), this keeps a mapped address in its IPv6 form and leaves dotted quads and
    // names as they were typed.
    return ParseIPv6Text(text, bytes, &zone) ? CanonicalIPv6(bytes, zone) : text;
}

} // namespace platform
