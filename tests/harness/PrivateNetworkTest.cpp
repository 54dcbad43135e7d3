#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/Requirements.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Whether this machine lets the current user have a network of its own: a child process tries
// what the test main does (a user namespace too when not root) and reports back.
bool PrivateNetworkPossible()
{
    const pid_t child = fork();
    if (child == 0) {
        const int flags = geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
        _exit(unshare(flags) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The test main moves every test process into a network of its own; wherever the machine allows
// it (root, or a user allowed user namespaces) the process must see loopback and nothing else.
TEST(PrivateNetwork, TestsSeeOnlyLoopback)
{
    if (!PrivateNetworkPossible())
        GTEST_SKIP() << tests::Unmet("this machine gives the user no network namespace");
    std::vector<std::string> names;
    if (struct if_nameindex *list = if_nameindex()) {
        for (struct if_nameindex *i = list; i->if_index != 0; ++i)
            names.emplace_back(i->if_name);
        if_freenameindex(list);
    }
    EXPECT_EQ(names, std::vector<std::string>{"lo"});
}

} // namespace
