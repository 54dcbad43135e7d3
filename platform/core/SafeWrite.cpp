#include "platform/core/SafeWrite.h"

#include "platform/core/Descriptor.h"
#include "platform/core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// 0 or the errno of a failed sync: until the folder is on the disk, the rename may not be. A
// folder we may not open, or a file system that cannot sync folders, is taken as it is.
int SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error == EINVAL ? 0 : error;
}

// ".<name>.<8 hex digits>.tmp", the temporary file of a save of name.
QByteArray TemporaryFileName(const QString &folder, const QString &name, quint32 random)
{
    return QFile::encodeName(QStringLiteral("%1/.%2.%3.tmp").arg(folder, name).arg(random, 8, 16, QLatin1Char('0')));
}

bool IsTemporaryFileOf(const QByteArray &entry, const QByteArray &name)
{
    constexpr int kRandomDigits = 8;
    const qsizetype prefix = 1 + name.size() + 1;
    if (entry.size() != prefix + kRandomDigits + 4 || !entry.startsWith('.') || !entry.endsWith(".tmp")
        || entry.mid(1, name.size()) != name || entry[prefix - 1] != '.')
        return false;
    for (qsizetype i = prefix; i < prefix + kRandomDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(entry[i])) || std::isupper(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

// A save that was killed leaves its temporary file behind. Ours (by name and owner) that have not
// changed for a minute go; a younger one may belong to a save of another copy running now.
void RemoveStaleTemporaryFiles(const QString &folder, const QString &name)
{
    constexpr time_t kStaleAfterSeconds = 60;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const QByteArray ownName = QFile::encodeName(name);
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        struct stat st{};
        if (IsTemporaryFileOf(entryName, ownName)
            && ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid() && now - st.st_mtim.tv_sec > kStaleAfterSeconds)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Extended attributes of the file being replaced (an access control list, a security label) go
// to its successor where the file system has them and the process may set them; like the owner,
// what cannot be copied is left.
void CopyExtendedAttributes(const QByteArray &from, int to)
{
    const ssize_t listSize = ::listxattr(from.constData(), nullptr, 0);
    if (listSize <= 0)
        return;
    QByteArray names(listSize, '\0');
    const ssize_t got = ::listxattr(from.constData(), names.data(), size_t(names.size()));
    if (got <= 0)
        return;
    names.truncate(got);
    for (const QByteArray &attribute : names.split('\0')) {
        if (attribute.isEmpty())
            continue;
        const ssize_t size = ::getxattr(from.constData(), attribute.constData(), nullptr, 0);
        if (size < 0)
            continue;
        QByteArray value(size, '\0');
        const ssize_t read = ::getxattr(from.constData(), attribute.constData(), value.data(), size_t(value.size()));
        if (read >= 0)
            ::fsetxattr(to, attribute.constData(), value.constData(), size_t(read), 0);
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

    RemoveStaleTemporaryFiles(folder, targetInfo.fileName());
    int fd = -1;
    QByteArray temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryFileName(folder, targetInfo.fileName(), QRandomGenerator::global()->generate());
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
        // Only root may give a file away. Anybody else keeps at least the group, which a member
        // of it may set: a file shared through its group stays shared.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            [[maybe_unused]] const int group = ::fchown(fd, uid_t(-1), old.st_gid);
        CopyExtendedAttributes(path, fd);
        // Last, so that neither the owner nor an access list changes what the mode ends up as.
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
    // Swapping the two names keeps the old file under the temporary name until the folder is on
    // the disk, so that a failed sync can still put it back. A file system that cannot swap
    // renames over it.
    const bool swapped = exists
        && ::renameat2(AT_FDCWD, name.Path().constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) == 0;
    if (!swapped && ::rename(name.Path().constData(), path.constData()) != 0)
        CannotCreate(fileName, errno);
    if (!swapped)
        name.Keep();
    error = SyncFolder(folder);
    if (error == 0)
        return;
    // A failed save leaves what was there before: the old file, or none.
    if (swapped)
        ::renameat2(AT_FDCWD, name.Path().constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE);
    else if (!exists)
        ::unlink(path.constData());
    CannotWrite(fileName, error);
}

} // namespace platform
