#pragma once
// A session bus whose daemon hangs: a socket that takes every connection and never says a word. It
// counts the connections it was offered, so that a test knows the bus was asked.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tests {

class SilentBus {
public:
    SilentBus()
    {
        const QByteArray path = QFile::encodeName(FDir.filePath(QStringLiteral("bus")));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (!FDir.isValid() || path.size() >= qsizetype(sizeof a.sun_path))
            return;
        std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
        FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(FListener, 64) != 0)
            return;
        FAddress = "unix:path=" + path;
    }
    ~SilentBus()
    {
        for (int fd : FTaken)
            ::close(fd);
        if (FListener >= 0)
            ::close(FListener);
    }
    SilentBus(const SilentBus &) = delete;
    SilentBus &operator=(const SilentBus &) = delete;

    // Empty when the socket could not be made.
    QByteArray Address() const { return FAddress; }

    // How many connections it has been offered so far; they are taken and kept, never read.
    int Connections()
    {
        for (int fd; FListener >= 0 && (fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            FTaken.push_back(fd);
        return int(FTaken.size());
    }

private:
    QTemporaryDir FDir;
    int FListener = -1;
    QByteArray FAddress;
    std::vector<int> FTaken;
};

} // namespace tests
