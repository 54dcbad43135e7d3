#include "tests/PrivateNetwork.h"
#include "tests/NetSandbox.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tests {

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
            && netsandbox::WriteFile("/proc/self/setgroups", "deny")
            && netsandbox::WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")
            && netsandbox::WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    if (!entered || !netsandbox::LoopbackUp()) {
        std::fprintf(stderr, "warning: tests run in the machine's own network namespace\n");
        return;
    }
    setenv(kMarker, "private", 1);
}

} // namespace tests
