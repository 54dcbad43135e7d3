#pragma once
// A file descriptor that is closed when it goes out of scope.
#include <cerrno>
#include <unistd.h>

namespace platform {

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : FFd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return FFd; }
    // Closes the one held and holds fd instead.
    void Reset(int fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }
    // Closes now; a delayed write error of the file system shows up here. 0 or the errno.
    int Close()
    {
        const int result = ::close(FFd);
        FFd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int FFd;
};

} // namespace platform
