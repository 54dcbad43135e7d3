#pragma once
// Network tests run their probes in forked children inside network namespaces that the test
// creates and removes, so that nothing they send can leave the machine:
// - FreshNet: a new namespace with only loopback up (and a private /etc/hosts, /etc/resolv.conf
//   pointing at loopback, so that a name lookup never reaches a real name server);
// - TestLink: two named namespaces joined by a veth pair, the prober at 10.251.0.1 and
//   fd00:251::1, a test host at 10.251.0.2 and fd00:251::2 (also fd00:251::9); no host at
//   10.251.0.3 or fd00:251::3; 10.252.0.0/24 and fd00:252::/64 routed through the test host,
//   which answers them with "destination unreachable";
// - LinkTest: a test fixture over a TestLink, run once with ping sockets and once with raw ones.
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/Patience.h"
#include "tests/Requirements.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace netsandbox {

inline ino_t NetNsInode(pid_t pid = 0)
{
    struct stat st {};
    const std::string path = pid ? "/proc/" + std::to_string(pid) + "/ns/net" : "/proc/self/ns/net";
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

inline bool Sh(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An IPv6 address becomes local only when the kernel's address work has run, a moment after
// "ip addr add" returns, and later still on a busy machine: wait until `ip` (with its namespace
// option, if any) routes `address` as local.
inline bool WaitLocal6(const std::string &ip, const std::string &address)
{
    for (int waited = 0; waited < tests::kPatienceMs; waited += 10) {
        if (Sh(ip + "-6 route get " + address + " | grep -q '^local '"))
            return true;
        usleep(10000);
    }
    return false;
}

// Why network tests cannot run here; empty when they can (see tests::Unmet for CI).
inline std::string Unavailable()
{
    static const std::string why = [] {
        if (geteuid() != 0)
            return std::string("needs root to create network namespaces");
        if (!Sh("command -v ip"))
            return std::string("needs the ip command (iproute2)");
        const pid_t pid = fork();
        if (pid == 0)
            _exit(unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::string("network namespaces are not available");
        return std::string();
    }();
    return tests::Unmet(why);
}

struct ChildSetup {
    std::string netns;          // join this named namespace; empty: a fresh one, loopback up
    bool pingSockets = false;   // admit every group to ICMP ping sockets in that namespace
    bool unprivileged = false;  // run as nobody, without capabilities
    std::string hosts;          // lines of a private /etc/hosts (fresh namespace only)
    bool silentLoopback = false; // 127.0.0.1 and the rest of 127/8 ignore echo requests (IPv4 only)
};

// Writes text to an existing file (a /proc setting) in one write.
inline bool WriteFile(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// Brings up the loopback link of the current network namespace.
inline bool LoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok;
}

namespace detail {

inline bool BindFile(const std::string &text, const char *target)
{
    char path[] = "/tmp/netsandbox-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    const bool bound = ok && mount(path, target, nullptr, MS_BIND, nullptr) == 0;
    unlink(path);
    return bound;
}

// In the child: enter the sandbox or say why not. Never returns success outside a namespace of
// our own.
inline std::string Enter(const ChildSetup &s, ino_t parentNs)
{
    if (!s.netns.empty()) {
        const int fd = open(("/run/netns/" + s.netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
            return "cannot join namespace " + s.netns;
        close(fd);
    } else {
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            return "cannot create a network namespace";
        if (!LoopbackUp())
            return "cannot bring loopback up";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || !BindFile(s.hosts.empty() ? "127.0.0.1 localhost\n" : s.hosts, "/etc/hosts")
            || !BindFile("nameserver 127.0.0.1\n", "/etc/resolv.conf"))
            return "cannot set up a private /etc/hosts";
    }
    if (NetNsInode() == parentNs || NetNsInode() == 0)
        return "still in the machine's network namespace";
    if (!WriteFile("/proc/sys/net/ipv4/ping_group_range", s.pingSockets ? "0 2147483647" : "1 0"))
        return "cannot set ping_group_range";
    if (s.silentLoopback && !WriteFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
        return "cannot silence loopback";
    if (s.unprivileged) {
        const gid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0
            || setresuid(nobody, nobody, nobody) != 0)
            return "cannot drop privileges";
    }
    return {};
}

} // namespace detail

// Runs fn in a forked child inside the sandbox and returns what it returned, or why it could
// not run ("sandbox: ...") or died.
inline std::string RunIsolated(const ChildSetup &setup, const std::function<std::string()> &fn)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "sandbox: no pipe";
    const ino_t parentNs = NetNsInode();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string why = detail::Enter(setup, parentNs);
        const std::string out = why.empty() ? fn() : "sandbox: " + why;
        [[maybe_unused]] ssize_t n = write(fds[1], out.data(), out.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "sandbox: the child died (" + out + ")";
    return out;
}

class TestLink {
public:
    TestLink()
    {
        static std::atomic<int> serial{0};
        const std::string tag = std::to_string(getpid()) + "x" + std::to_string(serial++);
        prober = "nvp" + tag + "a";
        host = "nvp" + tag + "b";
        proberLink = "vA" + tag;
        const std::string a = "ip -n " + prober + " ", b = "ip -n " + host + " ";
        ok = Sh("ip netns add " + prober) && Sh("ip netns add " + host)
             && Sh("ip link add vA" + tag + " netns " + prober + " type veth peer name vB" + tag
                   + " netns " + host)
             && Sh(a + "addr add 10.251.0.1/24 dev vA" + tag) && Sh(b + "addr add 10.251.0.2/24 dev vB" + tag)
             && Sh(a + "link set lo up") && Sh(b + "link set lo up")
             && Sh(a + "link set vA" + tag + " up") && Sh(b + "link set vB" + tag + " up")
             && Sh(a + "route add 10.252.0.0/24 via 10.251.0.2")
             && Sh(b + "route add unreachable 10.252.0.0/24")
             && Sh("ip netns exec " + host + " sysctl -qw net.ipv4.ip_forward=1")
             && Sh(a + "addr add fd00:251::1/64 dev vA" + tag + " nodad")
             && Sh(b + "addr add fd00:251::2/64 dev vB" + tag + " nodad")
             && Sh(b + "addr add fd00:251::9/64 dev vB" + tag + " nodad preferred_lft 0") // never a source of its own
             && Sh(a + "route add fd00:252::/64 via fd00:251::2")
             && Sh(b + "route add unreachable fd00:252::/64")
             && Sh("ip netns exec " + host + " sysctl -qw net.ipv6.conf.all.forwarding=1")
             && WaitLocal6(a, "fd00:251::1") && WaitLocal6(b, "fd00:251::2") && WaitLocal6(b, "fd00:251::9");
    }
    ~TestLink()
    {
        Sh("ip netns del " + prober);
        Sh("ip netns del " + host);
    }
    TestLink(const TestLink &) = delete;
    TestLink &operator=(const TestLink &) = delete;

    void SetHostSilent(bool silent)
    {
        for (const char *key : {"net.ipv4.icmp_echo_ignore_all", "net.ipv6.icmp.echo_ignore_all"})
            Sh("ip netns exec " + host + " sysctl -qw " + key + "=" + (silent ? "1" : "0"));
    }

    bool ok = false;
    std::string prober, host;
    std::string proberLink; // the prober's end of the veth pair
};

// The parameter: ping sockets (true) or raw sockets (false) in the prober's namespace.
class LinkTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (const std::string why = Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(link.ok) << "could not create the test namespaces";
    }
    ChildSetup Prober() const { return {link.prober, GetParam(), false, {}}; }

    TestLink link;
};

inline std::string SocketKindName(const ::testing::TestParamInfo<bool> &kind)
{
    return kind.param ? "PingSocket" : "RawSocket";
}

} // namespace netsandbox
