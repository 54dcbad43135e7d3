#include "platform/core/SafeWrite.h"

#include "platform/core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void CannotCreate(const QString &name, int error)
{
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, qt_error_string(error)));
}

[[noreturn]] void CannotWrite(const QString &name, int error)
{
    throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(name, qt_error_string(error)));
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : FFd(fd) {}
    ~Descriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return FFd; }
    // Closes now; a delayed write error of the file system shows up here.
    int Close()
    {
        const int result = ::close(FFd);
        FFd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int FFd;
};

// 0 or the errno of the first failure.
int WriteAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    off_t at = 0;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(std::min<qint64>(left, 1 << 30)), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        left -= n;
        at += n;
    }
    return 0;
}

bool ReadAll(int fd, QByteArray &out)
{
    char chunk[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(chunk, n);
        at += n;
    }
}

// The file the name stands for: a symbolic link is followed, so the link itself stays.
QString FinalTarget(const QString &fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? fileName : info.absoluteFilePath();
}

// A writable file in a folder where no temporary file can be made. The room is reserved before
// the first byte changes; if writing still fails, the old bytes go back.
void OverwriteInPlace(const QString &name, const QByteArray &path, const QByteArray &data)
{
    bool canRestore = true;
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        canRestore = false; // a write-only file: we cannot keep a copy of it
        fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0)
        CannotCreate(name, errno);
    Descriptor file(fd);
    QByteArray old;
    if (canRestore)
        canRestore = ReadAll(fd, old);
    if (!data.isEmpty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(data.size())) != 0
        && (errno == ENOSPC || errno == EDQUOT))
        CannotWrite(name, errno);
    int error = WriteAll(fd, data);
    if (error == 0 && ::ftruncate(fd, off_t(data.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0)
        error = file.Close();
    if (error == 0)
        return;
    if (canRestore && file.Get() >= 0 && WriteAll(fd, old) == 0 && ::ftruncate(fd, off_t(old.size())) == 0)
        ::fsync(fd);
    CannotWrite(name, error);
}

// Removes the temporary file unless it was renamed into place.
class TemporaryName
{
public:
    explicit TemporaryName(QByteArray path) : FPath(std::move(path)) {}
    ~TemporaryName()
    {
        if (!FPath.isEmpty())
            ::unlink(FPath.constData());
    }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;
    const QByteArray &Path() const { return FPath; }
    void Keep() { FPath.clear(); }

private:
    QByteArray FPath;
};

void SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void SaveFileSafely(const QString &fileName, const QByteArray &data)
{
    const QString target = FinalTarget(fileName);
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    if (!QDir().mkpath(folder))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". Cannot create the folder \"%2\"").arg(fileName, folder));
    const QByteArray path = QFile::encodeName(target);

    struct stat old{};
    const bool exists = ::stat(path.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". Not a regular file").arg(fileName));
    // A file its owner made read-only stays as it is, as a plain overwrite would leave it.
    if (exists && ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        CannotCreate(fileName, errno);

    int fd = -1;
    QByteArray temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(QStringLiteral("%1/.%2.%3.tmp")
                                          .arg(folder, targetInfo.fileName())
                                          .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // The mode a new file gets from the process's umask, as a plain create would give it.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (exists && (errno == EACCES || errno == EPERM)) {
            OverwriteInPlace(fileName, path, data);
            return;
        }
        CannotCreate(fileName, errno);
    }
    TemporaryName name(temporary);
    Descriptor file(fd);
    if (exists) {
        // Only root may give a file away; anybody else keeps what the system allows.
        [[maybe_unused]] const int owner = ::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            CannotCreate(fileName, errno);
    }
    int error = WriteAll(fd, data);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0)
        error = file.Close();
    if (error != 0)
        CannotWrite(fileName, error);
    if (::rename(name.Path().constData(), path.constData()) != 0)
        CannotCreate(fileName, errno);
    name.Keep();
    SyncFolder(folder);
}

} // namespace platform
