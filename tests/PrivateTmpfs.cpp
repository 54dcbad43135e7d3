/*
 * Runs a test step in a forked child that sees a small tmpfs, and uses up the space of a file
 * system. The child sends its result through a pipe as one tagged byte array, R before an answer
 * and S before a reason to skip, and the parent strips the tag. Since the body runs in another
 * process, only the bytes it returns reach the test: a failed assertion or a changed variable
 * stays in the child.
 */
#include "tests/PrivateTmpfs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tests {
namespace {

bool WriteAllTo(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QByteArray InPrivateTmpfs(const QString &folder, int sizeKb, const std::function<QByteArray()> &body, QString &skip)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        skip = QStringLiteral("no pipe");
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::umask(022);
        QByteArray answer;
        const QByteArray where = QFile::encodeName(folder);
        const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k,mode=0755";
        // Mounts are made private before the tmpfs goes on; with shared propagation it would show
        // up in the parent's namespace too.
        if (::unshare(CLONE_NEWNS) != 0)
            answer = "S no mount namespace: " + QByteArray(strerror(errno));
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                 || ::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) != 0)
            answer = "S cannot mount a tmpfs: " + QByteArray(strerror(errno));
        else
            answer = "R" + body();
        WriteAllTo(fds[1], answer);
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray answer;
    char chunk[4096];
    // Read to the end before waitpid: a child with an answer larger than the pipe holds would
    // block in write and never exit.
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.append(chunk, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (answer.startsWith('S'))
        skip = QString::fromLocal8Bit(answer.mid(2));
    else if (!answer.startsWith('R'))
        ADD_FAILURE() << "the child ended without an answer, status " << status;
    return answer.mid(1);
}

void Fill(const QString &root, int freeKb)
{
    const QString dir = root + QStringLiteral("/fill");
    QDir().mkpath(dir);
    const QByteArray page(4096, 'f');
    int count = 0;
    for (;; ++count) {
        const QByteArray name = QFile::encodeName(QStringLiteral("%1/%2").arg(dir).arg(count));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && ::write(fd, page.constData(), page.size()) == page.size();
        if (fd >= 0)
            ::close(fd);
        // A full disk can fail the open or only the write, so the last, incomplete file is removed
        // and not counted.
        if (!ok) {
            ::unlink(name.constData());
            break;
        }
    }
    // Rounds down to whole files: freeKb 10 removes two, giving back 8 KB.
    for (int i = 0; i < freeKb / 4 && i < count; ++i)
        ::unlink(QFile::encodeName(QStringLiteral("%1/%2").arg(dir).arg(i)).constData());
}

} // namespace tests
