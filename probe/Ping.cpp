#include "probe/Ping.h"

#include "platform/core/CodePage.h"
#include "platform/core/EchoService.h"

#include <QStringList>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The reply's payload is never looked at; any fixed bytes do.
constexpr uint8_t kPayload[4] = {'N', 'r', 'v', 'l'};

std::mutex g_noticeLock;
TPingUnavailableNotice g_notice;
std::once_flag g_noticeOnce;

void TellUnavailable()
{
    std::call_once(g_noticeOnce, [] {
        const QString message =
            QStringLiteral("Hosts cannot be probed, so every host is shown as not answering.\n\n")
            + platform::EchoUnavailableReason();
        TPingUnavailableNotice notice;
        {
            std::lock_guard<std::mutex> lk(g_noticeLock);
            notice = g_notice;
        }
        if (notice)
            notice(message);
        else
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
}

struct EchoHandleCloser {
    platform::TEchoHandle h;
    ~EchoHandleCloser() { platform::EchoClose(h); }
};

struct LookupSession {
    LookupSession() { platform::LookupStartup(); }
    ~LookupSession() { platform::LookupCleanup(); }
};

// A number part of a dotted quad: leading blanks, an optional sign, then decimal digits or a
// hexadecimal number after "$" or "0x". -1 when it is not such a number or does not fit.
int64_t PartValue(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == s.size())
        return -1;
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return -1;
        value = value * base + digit;
        if (value > 0xFFFFFFFFll)
            return -1;
    }
    return negative ? -value : value;
}

} // namespace

void SetPingUnavailableNotice(TPingUnavailableNotice notice)
{
    std::lock_guard<std::mutex> lk(g_noticeLock);
    g_notice = std::move(notice);
}

bool ParseIPv4(const QString &text, TIPv4Address &address)
{
    address = {0, 0, 0, 0};
    // An empty text has no parts at all, which is not four either.
    const QStringList parts = text.split(u'.');
    if (text.isEmpty() || parts.size() != 4)
        return false;
    TIPv4Address bytes{};
    for (int i = 0; i < 4; ++i) {
        const int64_t v = PartValue(parts[i]);
        if (v < 0 || v > 255)
            return false;
        bytes[size_t(i)] = uint8_t(v);
    }
    address = bytes;
    return true;
}

namespace {

// False when the name has no address; address is 0.0.0.0 then.
bool Resolve(const QByteArray &host, TIPv4Address &address)
{
    address = {0, 0, 0, 0};
    if (ParseIPv4(platform::FromAnsi(host), address))
        return true;
    LookupSession session;
    if (platform::LookupFirstIPv4(host, address) == platform::TLookupResult::Found)
        return true;
    address = {0, 0, 0, 0};
    return false;
}

} // namespace

TIPv4Address ResolveAddress(const QByteArray &host)
{
    // An unknown name or a name without an address leaves 0.0.0.0, which never answers.
    TIPv4Address address;
    Resolve(host, address);
    return address;
}

bool Ping(const QByteArray &host, uint32_t timeOut)
{
    return Ping(host, timeOut, nullptr);
}

bool Ping(const QByteArray &host, uint32_t timeOut, TPingResult *result, const TPingStop *stop)
{
    TPingResult r;
    {
        const EchoHandleCloser handle{platform::EchoCreate()};
        if (handle.h == platform::InvalidEchoHandle) {
            TellUnavailable();
            r.Outcome = TPingOutcome::NoSocket;
        } else {
            TIPv4Address address;
            const bool found = Resolve(host, address);
            uint32_t destination;
            std::memcpy(&destination, address.data(), 4);
            platform::TEchoReply reply;
            if (platform::EchoSend(handle.h, destination, kPayload, sizeof kPayload, &reply, timeOut, stop) != 0) {
                r.Status = reply.Status;
                r.RoundTripMicros = reply.RoundTripMicros;
                r.Outcome = reply.Status == platform::EchoStatusSuccess ? TPingOutcome::Answered
                                                                       : TPingOutcome::Error;
            } else if (stop && stop->IsSet()) {
                r.Outcome = TPingOutcome::Interrupted;
            } else if (!found) {
                r.Outcome = TPingOutcome::Unresolved;
            }
        }
    }
    r.Answered = r.Outcome == TPingOutcome::Answered;
    if (result)
        *result = r;
    return r.Answered;
}

QString PingResultText(const TPingResult &result)
{
    switch (result.Outcome) {
    case TPingOutcome::Answered:
        return QStringLiteral("answered in %1 ms").arg(result.RoundTripMicros / 1000.0, 0, 'f', 2);
    case TPingOutcome::NoAnswer:
        break;
    case TPingOutcome::Error:
        return platform::EchoStatusText(result.Status);
    case TPingOutcome::Unresolved:
        return QStringLiteral("name not found");
    case TPingOutcome::NoSocket:
        return QStringLiteral("cannot send echo requests");
    case TPingOutcome::Interrupted:
        return QStringLiteral("interrupted");
    }
    return QStringLiteral("no answer");
}
