#pragma once
// A name server that reads queries and never answers, on 127.0.0.1:53 of the network namespace
// that makes it: where the resolver configuration names it (as in a fresh sandbox of NetSandbox.h),
// every name not in the hosts file hangs in the resolver until it gives up.
#include "tests/Patience.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace tests {

class TSilentNameServer {
public:
    // resolvConf: the resolver configuration of the lookups that are to reach it.
    explicit TSilentNameServer(const std::string &resolvConf = "/etc/resolv.conf")
    {
        std::ifstream resolv(resolvConf);
        std::stringstream text;
        text << resolv.rdbuf();
        if (text.str().find("nameserver 127.0.0.1\n") == std::string::npos) {
            FWhy = resolvConf + " does not name 127.0.0.1";
            return;
        }
        // The resolver's longest waits, 30 s for each of 5 tries: a lookup that asks this server
        // outlasts the suite's patience (also in the processes started from here on).
        setenv("RES_OPTIONS", "timeout:30 attempts:5", 1);
        FFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FFd < 0 || bind(FFd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
            FWhy = std::string("cannot bind 127.0.0.1:53: ") + std::strerror(errno);
    }
    ~TSilentNameServer()
    {
        if (FFd >= 0)
            close(FFd);
    }
    TSilentNameServer(const TSilentNameServer &) = delete;
    TSilentNameServer &operator=(const TSilentNameServer &) = delete;

    // Empty when the server listens.
    const std::string &Why() const { return FWhy; }

    // Reads queries until one asks about a name whose first label is label; false when none came
    // within the suite's patience.
    bool WaitForQuery(const std::string &label)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (FFd >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            unsigned char query[512];
            const ssize_t n = recv(FFd, query, sizeof query, 0);
            // A 12-byte header, then the name as labels, each behind its length.
            if (n > ssize_t(13 + label.size()) && query[12] == label.size()
                && std::memcmp(query + 13, label.data(), label.size()) == 0)
                return true;
        }
        return false;
    }

private:
    int FFd = -1;
    std::string FWhy;
};

} // namespace tests
