#pragma once
// Root reads and writes any file: a test of what a user meets in a locked folder drops that
// override for the calling thread (and the threads it starts meanwhile).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While alive, this thread obeys file permissions like any user; a thread started meanwhile
// inherits that.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
    {
        FOk = capget(&FHeader, FSaved) == 0;
        __user_cap_data_struct nowe[2] = {FSaved[0], FSaved[1]};
        nowe[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        FOk = FOk && capset(&FHeader, nowe) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (FOk)
            capset(&FHeader, FSaved);
    }

private:
    static int capget(__user_cap_header_struct *h, __user_cap_data_struct *d) { return int(syscall(SYS_capget, h, d)); }
    static int capset(__user_cap_header_struct *h, __user_cap_data_struct *d) { return int(syscall(SYS_capset, h, d)); }
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
    bool FOk = false;
};
