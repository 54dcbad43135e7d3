#include "tests/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// A process that a test started inside a namespace it made (ip netns exec) is isolated already
// and must stay there.
bool InMachineNetwork()
{
    struct stat init{}, self{};
    if (stat("/proc/1/ns/net", &init) != 0 || stat("/proc/self/ns/net", &self) != 0)
        return true;
    return init.st_ino == self.st_ino && init.st_dev == self.st_dev;
}

} // namespace

void EnterPrivateNetwork()
{
    if (!InMachineNetwork())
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
    if (!entered || !BringLoopbackUp())
        std::fprintf(stderr, "warning: tests run in the machine's own network namespace\n");
}

} // namespace tests
