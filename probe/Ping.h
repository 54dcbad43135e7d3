#pragma once
// Does one host answer one ICMP echo request within the time-out?
#include "platform/core/EchoStop.h"
#include "platform/core/NameLookup.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

using TIPv4Address = platform::TIPv4Bytes; // network order: the first number of the dotted quad first

// host: a dotted quad, an IPv6 address or a name, 8-bit text in the code page. A name is probed at
// its first IPv4 address, or at its first IPv6 address when it has none. True when the host answered.
bool Ping(const QByteArray &host, uint32_t timeOut);

enum class TPingOutcome : uint8_t {
    Answered,   // an echo reply came back
    NoAnswer,   // nothing came back within the time-out, or the request could not be sent
    Error,      // an error about the request came back (Status says which)
    Unresolved, // the name has no address
    NoSocket,   // no ICMP socket may be opened
    Interrupted, // the wait was cut short by a stop request: there is no result
    NotHostAddress, // multicast, broadcast or unspecified: nothing was sent
};

struct TPingResult {
    TPingOutcome Outcome = TPingOutcome::NoAnswer;
    bool Answered = false;        // Outcome == Answered: what Ping returns
    uint32_t Status = 0;          // of what came back: platform::EchoStatusSuccess or an error status
    uint32_t RoundTripMicros = 0; // send to receipt of what came back, on the monotonic clock
};

// Set from any thread, ends a probe's wait at once; the probe is then Interrupted.
using TPingStop = platform::TEchoStop;

// The same probe, also handing back what happened (result may be null), and ended at once by stop,
// also during the name lookup.
bool Ping(const QByteArray &host, uint32_t timeOut, TPingResult *result, const TPingStop *stop = nullptr);

// The result in words: "answered in 0.42 ms", "no answer", "destination unreachable", ...
QString PingResultText(const TPingResult &result);

// The address of a dotted quad, else the first IPv4 address of the name; 0.0.0.0 when not found
// (the lookup's error is logged at debug level under "norvela.probe").
TIPv4Address ResolveAddress(const QByteArray &host);

// True when text is exactly a dotted quad of decimal numbers 0..255 (platform::ParseDottedQuad, as the
// configuration reads ranges); address is 0.0.0.0 otherwise.
bool ParseIPv4(const QString &text, TIPv4Address &address);

// When no echo request can be sent at all (neither kind of ICMP socket may be opened), every
// host fails. Once per run the probe then hands an explanation with the fix to this notice;
// without one it goes to standard error. Called in the thread that probes.
using TPingUnavailableNotice = std::function<void(const QString &message)>;
void SetPingUnavailableNotice(TPingUnavailableNotice notice);
