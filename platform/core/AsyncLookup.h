#pragma once
// Name lookups that never hold up their caller: many at once, and one that a stop signal ends at
// once, with the rules and answers of NameLookup.h (first IPv4 address, else first IPv6 address).
#include "platform/core/EchoStop.h"
#include "platform/core/NameLookup.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

// Many lookups at once, at most maxAtOnce of them with the resolver, the rest queued; a name
// written as an address is answered at once. Answers are collected; Fd() turns readable while one
// waits to be taken. Destroying it returns at once whatever the resolver is doing: lookups still
// running are left to finish and free themselves, and nothing waits for them.
// One thread uses an object at a time.
class TAsyncLookups {
public:
    explicit TAsyncLookups(int maxAtOnce = 32);
    ~TAsyncLookups();
    TAsyncLookups(const TAsyncLookups &) = delete;
    TAsyncLookups &operator=(const TAsyncLookups &) = delete;

    // name: 8-bit text, as handed to the resolver; tag comes back with its answer.
    void Start(size_t tag, const QByteArray &name);
    // An eventfd to poll for readability; -1 when the system gave none (then poll now and then).
    int Fd() const;
    // The answers that came since the last call, in the order they came.
    std::vector<std::pair<size_t, TLookupAnswer>> Take();
    // Lookups started or queued whose answers were not taken yet.
    size_t Pending() const { return FPending; }

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    size_t FPending = 0;
};

enum class TWaitedLookup { Done, Interrupted };

// One lookup, waited for; when stop (may be null) is set before or during it, it returns
// Interrupted at once, with answer untouched.
TWaitedLookup LookupFirstAddress(const QByteArray &name, TLookupAnswer &answer, const TEchoStop *stop);

} // namespace platform
