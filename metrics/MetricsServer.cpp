/*
 * Binds a listening socket and hands it to libmicrohttpd, whose polling thread runs the callbacks
 * here. Once Start has the daemon up, each request enters Answer, which picks a response by method
 * and path and passes it through Queue. For /metrics the response owns a scrape, which ReadScrape
 * drains block by block as the client takes it and FreeScrape deletes. The metrics object is
 * shared with the rest of the program and only read here.
 */
#include "metrics/MetricsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBlock = 16 * 1024;

// The position is ignored because the scrape keeps its own place. Its 0 at the end has to be
// translated: to the library a 0 means no data yet, and it would ask again.
ssize_t ReadScrape(void *cls, uint64_t, char *buf, size_t max)
{
    const size_t n = static_cast<TMetrics::TScrape *>(cls)->Read(buf, max);
    return n ? ssize_t(n) : MHD_CONTENT_READER_END_OF_STREAM;
}

void FreeScrape(void *cls) { delete static_cast<TMetrics::TScrape *>(cls); }

// Takes over the caller's reference: the library holds its own once the response is queued, so it
// is freed after sending, or at once if queueing failed. A null response gives MHD_NO, which
// closes the connection.
MHD_Result Queue(MHD_Connection *connection, unsigned status, MHD_Response *response)
{
    if (!response)
        return MHD_NO;
    const MHD_Result r = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return r;
}

MHD_Response *TextResponse(const char *text)
{
    // The text is not copied, so it must outlive the response; the callers pass literals.
    MHD_Response *response =
        MHD_create_response_from_buffer(std::strlen(text), const_cast<char *>(text), MHD_RESPMEM_PERSISTENT);
    if (response)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    return response;
}

MHD_Result Answer(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                  const char *, size_t *, void **)
{
    const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
    if (!get && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        MHD_Response *response = TextResponse("Only GET and HEAD are served.\n");
        if (response)
            MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        return Queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
    }
    if (std::strcmp(url, "/metrics") == 0) {
        // The text is written as the client reads it; HEAD gets the same headers and no body.
        auto scrape = static_cast<const TMetrics *>(cls)->Scrape();
        MHD_Response *response =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kBlock, &ReadScrape, scrape.get(), &FreeScrape);
        if (!response)
            return MHD_NO;
        // Only now does the response own the scrape; released before the null check, it would leak
        // when no response was made.
        scrape.release();
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, TMetricsServer::kContentType);
        return Queue(connection, MHD_HTTP_OK, response);
    }
    if (std::strcmp(url, "/-/healthy") == 0)
        return Queue(connection, MHD_HTTP_OK, TextResponse("Norvela is healthy.\n"));
    return Queue(connection, MHD_HTTP_NOT_FOUND, TextResponse("Not found: Norvela serves /metrics and /-/healthy.\n"));
}

QString SystemError(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// Room for every connection the server takes: the soft limit on open files is raised towards the
// hard one, as a program that waits on its descriptors with epoll may do.
void AllowConnections(rlim_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    // With a soft limit of 1024, a hard one of 4096 and 4256 wanted, the soft limit becomes 4096.
    // A failure is ignored and the old limit stays.
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

QString BoundAddress(int fd, const QString &fallback)
{
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0 ? ListenAddressText(a) : fallback;
}

} // namespace

std::unique_ptr<TMetricsServer> TMetricsServer::Start(const TListenAddress &address, const TMetrics &metrics,
                                                       QString &error)
{
    const int family = address.Address.ss_family;
    // The socket is bound here rather than by the library, so that a refusal says why.
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = SystemError("cannot open a socket", errno);
        return nullptr;
    }
    const int on = 1;
    // Lets a restarted server bind while connections of the last one linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address.Address), length) != 0 || listen(fd, SOMAXCONN) != 0) {
        error = SystemError(qPrintable(QStringLiteral("cannot listen on %1").arg(address.Text)), errno);
        close(fd);
        return nullptr;
    }
    AllowConnections(kConnectionLimit + 256);
    std::unique_ptr<TMetricsServer> server(new TMetricsServer);
    // Asked of the socket, since for port 0 only the kernel knows the number.
    server->FAddress = BoundAddress(fd, address.Text);
    // The port argument 0 has no effect, as the bound socket is passed in.
    server->FDaemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr, &Answer,
        const_cast<TMetrics *>(&metrics), MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
        kConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kRequestMemory, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
    if (!server->FDaemon) {
        error = QStringLiteral("cannot serve on %1").arg(address.Text);
        close(fd);
        return nullptr;
    }
    return server;
}

TMetricsServer::~TMetricsServer()
{
    // Also closes the listening socket.
    if (FDaemon)
        MHD_stop_daemon(FDaemon);
}
