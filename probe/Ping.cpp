#include "probe/Ping.h"

#include "platform/core/AsyncLookup.h"
#include "platform/core/CodePage.h"
#include "platform/core/EchoService.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// The reply's payload is never looked at; any fixed bytes do.
constexpr uint8_t kPayload[4] = {'N', 'r', 'v', 'l'};

std::mutex g_noticeLock;
TPingUnavailableNotice g_notice;
// One notice per family: a system may allow ICMP and refuse ICMPv6.
std::once_flag g_noticeOnce, g_noticeOnce6;

void TellUnavailable(std::once_flag &once)
{
    std::call_once(once, [] {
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

Q_LOGGING_CATEGORY(lcProbe, "norvela.probe", QtWarningMsg)

// The two ways a name lookup fails. They are caught at once and logged (debug level only).
class TLookupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowLookupError(bool nameKnown)
{
    throw TLookupError(nameKnown ? "Error getting IP from HostName" : "Error getting HostName");
}

void LogLookupError(const QByteArray &host, const TLookupError &e)
{
    qCDebug(lcProbe) << e.what() << host;
}

// Where an echo to a name goes: its first IPv4 address, else its first IPv6 address. The lookup
// ends at once when stop is set (false then). Throws TLookupError.
bool LookupTarget(const QByteArray &host, platform::TEchoTarget &target, const TPingStop *stop)
{
    platform::TLookupAnswer answer;
    LookupSession session;
    if (platform::LookupFirstAddress(host, answer, stop) == platform::TWaitedLookup::Interrupted)
        return false;
    if (answer.Result != platform::TLookupResult::Found)
        ThrowLookupError(answer.Result == platform::TLookupResult::NoAddress);
    target = platform::TargetOf(answer);
    return true;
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
    return platform::ParseDottedQuad(text, address);
}

TIPv4Address ResolveAddress(const QByteArray &host)
{
    TIPv4Address address{0, 0, 0, 0};
    if (ParseIPv4(platform::FromAnsi(host), address))
        return address;
    LookupSession session;
    try {
        const platform::TLookupResult r = platform::LookupFirstIPv4(host, address);
        if (r != platform::TLookupResult::Found) {
            // The resolver may not tell a name without an IPv4 address from no name at all.
            platform::TIPv6Bytes a;
            uint32_t scope;
            ThrowLookupError(r == platform::TLookupResult::NoAddress
                             || platform::LookupFirstIPv6(host, a, scope) != platform::TLookupResult::UnknownName);
        }
    } catch (const TLookupError &e) {
        // An unknown name or a name without an address leaves 0.0.0.0, which never answers.
        LogLookupError(host, e);
        address = {0, 0, 0, 0};
    }
    return address;
}

bool Ping(const QByteArray &host, uint32_t timeOut)
{
    return Ping(host, timeOut, nullptr);
}

bool Ping(const QByteArray &host, uint32_t timeOut, TPingResult *result, const TPingStop *stop)
{
    TPingResult r;
    const auto finish = [&] {
        r.Answered = r.Outcome == TPingOutcome::Answered;
        if (result)
            *result = r;
        return r.Answered;
    };
    const EchoHandleCloser handle{platform::EchoCreate()};
    if (handle.h == platform::InvalidEchoHandle) {
        TellUnavailable(g_noticeOnce);
        r.Outcome = TPingOutcome::NoSocket;
        return finish();
    }
    platform::TEchoTarget target;
    if (!platform::LiteralTarget(platform::FromAnsi(host), target)) {
        try {
            // A lookup may take long: a stop request cuts it short.
            if (!LookupTarget(host, target, stop)) {
                r.Outcome = TPingOutcome::Interrupted;
                return finish();
            }
        } catch (const TLookupError &e) {
            LogLookupError(host, e);
            // The request still goes to 0.0.0.0, which never answers.
            target = {};
            r.Outcome = TPingOutcome::Unresolved;
        }
    }
    // An echo to a group or to everyone would be answered by whoever hears it.
    if (r.Outcome != TPingOutcome::Unresolved
        && !platform::IsHostAddress(target)) {
        r.Outcome = TPingOutcome::NotHostAddress;
        return finish();
    }
    platform::TEchoReply reply;
    uint32_t replies = 0;
    if (!target.V6) {
        uint32_t destination;
        std::memcpy(&destination, target.Address.data(), 4);
        replies = platform::EchoSend(handle.h, destination, kPayload, sizeof kPayload, &reply, timeOut, stop);
    } else {
        const EchoHandleCloser handle6{platform::EchoCreate6()};
        if (handle6.h == platform::InvalidEchoHandle) {
            TellUnavailable(g_noticeOnce6);
            r.Outcome = TPingOutcome::NoSocket;
            return finish();
        }
        replies = platform::EchoSend6(handle6.h, target.Address, target.ScopeId, kPayload, sizeof kPayload,
                                      &reply, timeOut, stop);
    }
    if (replies != 0) {
        r.Status = reply.Status;
        r.RoundTripMicros = reply.RoundTripMicros;
        r.Outcome = reply.Status == platform::EchoStatusSuccess ? TPingOutcome::Answered : TPingOutcome::Error;
    } else if (stop && stop->IsSet()) {
        r.Outcome = TPingOutcome::Interrupted;
    }
    return finish();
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
    case TPingOutcome::NotHostAddress:
        return QStringLiteral("not a host address");
    }
    return QStringLiteral("no answer");
}
