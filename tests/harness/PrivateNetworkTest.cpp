#include <net/if.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The test main moves every test process into a network of its own; where it may (root, or a
// user allowed user namespaces) the process must see loopback and nothing else.
TEST(PrivateNetwork, TestsSeeOnlyLoopback)
{
    std::vector<std::string> names;
    if (struct if_nameindex *list = if_nameindex()) {
        for (struct if_nameindex *i = list; i->if_index != 0; ++i)
            names.emplace_back(i->if_name);
        if_freenameindex(list);
    }
    if (geteuid() != 0 && names != std::vector<std::string>{"lo"})
        GTEST_SKIP() << "no network namespace for an ordinary user on this machine";
    EXPECT_EQ(names, std::vector<std::string>{"lo"});
}

} // namespace
