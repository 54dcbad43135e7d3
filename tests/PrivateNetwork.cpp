#include "tests/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tests {
namespace {

bool WriteFile(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

bool BringLoopbackUp()
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    }
    close(s);
    return ok;
}

} // namespace

void EnterPrivateNetwork()
{
    // A process that a test started (possibly inside a namespace that test made with ip netns)
    // is isolated already and must stay where it was put.
    constexpr const char *kMarker = "NORVELA_TEST_NETWORK";
    if (std::getenv(kMarker))
        return;
    bool entered = unshare(CLONE_NEWNET) == 0;
    if (!entered) {
        // Not root: a user namespace in which we stay who we are gives us a network of our own.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        entered = unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0
            && WriteFile("/proc/self/setgroups", "deny")
            && WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")
            && WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    if (!entered || !BringLoopbackUp()) {
        std::fprintf(stderr, "warning: tests run in the machine's own network namespace\n");
        return;
    }
    setenv(kMarker, "private", 1);
}

} // namespace tests
