#include "platform/core/EchoStop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

// The whole state is the eventfd's counter: set while it is not zero.
TEchoStop::TEchoStop() : FFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TEchoStop::~TEchoStop()
{
    if (FFd >= 0)
        close(FFd);
}

void TEchoStop::Set()
{
    const uint64_t one = 1;
    while (FFd >= 0 && write(FFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TEchoStop::Reset()
{
    uint64_t value;
    while (FFd >= 0 && read(FFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool TEchoStop::IsSet() const
{
    if (FFd < 0)
        return false;
    pollfd p{FFd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace platform
