#include "platform/core/AsyncLookup.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// The lookups go through glibc's getaddrinfo_a rather than a resolver library such as c-ares:
// it asks exactly as getaddrinfo does, through nsswitch.conf (hosts file, DNS, mDNS, ...), so an
// asynchronous lookup gives the same answers as the system resolver and the blocking lookup.
// glibc runs the requests on a pool of at most 20 threads of its own; each finished request
// starts a short-lived thread (SIGEV_THREAD) that takes over what the request owns, so a request
// may outlive the object that made it.

namespace platform {

// Everything the lookups share with the resolver's threads. The owner and every request still
// with the resolver hold it, so a request that finishes after its owner is gone still finds it.
struct TAsyncLookups::TShared : std::enable_shared_from_this<TShared> {
    // One name with the resolver.
    struct TLookup {
        size_t Tag = 0;
        std::string Name; // the requests point into it
        TLookupAnswer V4; // what the IPv4 request found, while the IPv6 one runs
    };

    // One family's request: owned by the resolver from the moment it is handed over, and freed by
    // the thread that tells of its end.
    struct TRequest {
        gaicb Cb{};
        addrinfo Hints{};
        sigevent Event{};
        std::shared_ptr<TShared> Shared;
        std::shared_ptr<TLookup> Lookup;
        int Family = AF_INET;
        bool Refused = false; // the resolver took no request: its end was recorded already
    };

    TShared(size_t maxAtOnce) : Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), MaxAtOnce(maxAtOnce) {}
    ~TShared()
    {
        if (Fd >= 0)
            close(Fd);
    }

    // The rest run under Lock.

    void StartQueued()
    {
        while (!OwnerGone && Running < MaxAtOnce && !Queued.empty()) {
            auto [tag, name] = std::move(Queued.front());
            Queued.pop_front();
            Begin(tag, std::move(name));
        }
    }

    // A name written as an address is answered at once; any other goes to the resolver, which is
    // asked for its IPv6 addresses only when it has no IPv4 address (as the blocking lookup does:
    // no query more, and no IPv6 query left running after the answer).
    void Begin(size_t tag, std::string name)
    {
        TLookupAnswer v4, v6;
        if (NumericLookup(name.c_str(), AF_INET, v4)) {
            NumericLookup(name.c_str(), AF_INET6, v6);
            Deliver(tag, Combined(v4, v6));
            return;
        }
        ++Running;
        const auto lookup = std::make_shared<TLookup>();
        lookup->Tag = tag;
        lookup->Name = std::move(name);
        Ask(lookup, AF_INET);
    }

    void Ask(const std::shared_ptr<TLookup> &lookup, int family)
    {
        auto *request = new TRequest;
        request->Shared = shared_from_this();
        request->Lookup = lookup;
        request->Family = family;
        SetLookupHints(request->Hints, family);
        request->Cb.ar_name = lookup->Name.c_str();
        request->Cb.ar_request = &request->Hints;
        request->Event.sigev_notify = SIGEV_THREAD;
        request->Event.sigev_notify_function = &TShared::Finished;
        request->Event.sigev_value.sival_ptr = request;
        gaicb *list[] = {&request->Cb};
        if (getaddrinfo_a(GAI_NOWAIT, list, 1, &request->Event) == 0)
            return;
        // Out of memory or threads. glibc still tells of the end of a request it refused, when it
        // can start a thread for that: the request is left to that thread, which only frees it.
        request->Refused = true;
        Record(lookup, family, TLookupAnswer{});
    }

    void Record(const std::shared_ptr<TLookup> &lookup, int family, const TLookupAnswer &answer)
    {
        if (family == AF_INET && answer.Result != TLookupResult::Found) {
            lookup->V4 = answer;
            Ask(lookup, AF_INET6);
            return;
        }
        Deliver(lookup->Tag, family == AF_INET ? answer : Combined(lookup->V4, answer));
        --Running;
    }

    // The IPv4 address, else the IPv6 address; a name that exists has no address.
    static TLookupAnswer Combined(const TLookupAnswer &v4, const TLookupAnswer &v6)
    {
        if (v4.Result == TLookupResult::Found || v6.Result == TLookupResult::Found)
            return v4.Result == TLookupResult::Found ? v4 : v6;
        TLookupAnswer none;
        if (v4.Result == TLookupResult::NoAddress || v6.Result == TLookupResult::NoAddress)
            none.Result = TLookupResult::NoAddress;
        return none;
    }

    void Deliver(size_t tag, const TLookupAnswer &answer)
    {
        if (OwnerGone)
            return;
        Answers.emplace_back(tag, answer);
        const uint64_t one = 1;
        while (Fd >= 0 && write(Fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // In a thread of its own that glibc starts when a request has ended.
    static void Finished(sigval value)
    {
        const std::unique_ptr<TRequest> request(static_cast<TRequest *>(value.sival_ptr));
        TShared &shared = *request->Shared;
        // Unlocked before the request, and with it perhaps the whole state, goes.
        const std::lock_guard<std::mutex> lock(shared.Lock);
        if (request->Refused)
            return;
        const int rc = gai_error(&request->Cb);
        TLookupAnswer answer;
        ReadLookup(rc, request->Cb.ar_result, request->Family, answer);
        if (rc == 0)
            freeaddrinfo(request->Cb.ar_result);
        shared.Record(request->Lookup, request->Family, answer);
        shared.StartQueued();
    }

    std::mutex Lock;
    const int Fd;
    const size_t MaxAtOnce;
    bool OwnerGone = false;
    size_t Running = 0; // names with the resolver
    std::deque<std::pair<size_t, std::string>> Queued;
    std::vector<std::pair<size_t, TLookupAnswer>> Answers;
};

TAsyncLookups::TAsyncLookups(int maxAtOnce)
    : FShared(std::make_shared<TShared>(size_t(maxAtOnce > 0 ? maxAtOnce : 1)))
{
}

TAsyncLookups::~TAsyncLookups()
{
    const std::lock_guard<std::mutex> lock(FShared->Lock);
    FShared->OwnerGone = true;
    FShared->Queued.clear();
    FShared->Answers.clear();
}

void TAsyncLookups::Start(size_t tag, const QByteArray &name)
{
    // A name with an embedded zero ends there, as a C string does.
    std::string cname(name.constData());
    ++FPending;
    const std::lock_guard<std::mutex> lock(FShared->Lock);
    TLookupAnswer unused;
    // A name written as an address needs no place with the resolver: it goes past the queue.
    if (NumericLookup(cname.c_str(), AF_INET, unused)) {
        FShared->Begin(tag, std::move(cname));
        return;
    }
    FShared->Queued.emplace_back(tag, std::move(cname));
    FShared->StartQueued();
}

int TAsyncLookups::Fd() const
{
    return FShared->Fd;
}

std::vector<std::pair<size_t, TLookupAnswer>> TAsyncLookups::Take()
{
    std::vector<std::pair<size_t, TLookupAnswer>> answers;
    {
        const std::lock_guard<std::mutex> lock(FShared->Lock);
        answers.swap(FShared->Answers);
        uint64_t count;
        while (FShared->Fd >= 0 && read(FShared->Fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    FPending -= answers.size();
    return answers;
}

TWaitedLookup LookupFirstAddress(const QByteArray &name, TLookupAnswer &answer, const TEchoStop *stop)
{
    if (stop && stop->IsSet())
        return TWaitedLookup::Interrupted;
    TAsyncLookups lookup(1);
    lookup.Start(0, name);
    pollfd fds[] = {{lookup.Fd(), POLLIN, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
    for (;;) {
        if (const auto answers = lookup.Take(); !answers.empty()) {
            answer = answers.front().second;
            return TWaitedLookup::Done;
        }
        if (stop && stop->IsSet())
            return TWaitedLookup::Interrupted;
        // Without an eventfd, look again now and then.
        poll(fds, 2, fds[0].fd >= 0 ? -1 : 10);
    }
}

} // namespace platform
