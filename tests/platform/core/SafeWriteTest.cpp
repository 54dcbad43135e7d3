// Replacing a whole file: what the replaced file had (its group, its extended attributes) goes to
// the new one, a folder that does not reach the disk fails the save, and a killed save's
// temporary files are cleared away.
#include "platform/core/Errors.h"
#include "platform/core/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_folderSyncFails{false};
}

// Stands in for the C library's: while g_folderSyncFails is set, a folder cannot be synced, as on
// a disk that fails under the file system.
extern "C" int fsync(int fd)
{
    struct stat st{};
    if (g_folderSyncFails && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace {

QByteArray Read(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void Write(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList Entries(const QString &folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

// The save has not happened until the folder is on the disk: a failed sync fails it and leaves
// what was there, the old file or none.
TEST(SafeWrite, AFolderThatCannotBeSyncedFailsTheSaveAndKeepsWhatWasThere)
{
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an old file" : "a new file");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("norvela.xml"));
        if (existed)
            Write(file, "old");
        g_folderSyncFails = true;
        EXPECT_THROW(platform::SaveFileSafely(file, "new"), platform::EWriteError);
        g_folderSyncFails = false;
        EXPECT_EQ(Read(file), existed ? QByteArray("old") : QByteArray("<none>"));
        EXPECT_EQ(Entries(dir.path()), existed ? QStringList{"norvela.xml"} : QStringList{});
        platform::SaveFileSafely(file, "new");
        EXPECT_EQ(Read(file), "new");
    }
}

// A member of a file's group (not its owner) saves a group-writable file: it stays in its group,
// with its mode and its extended attributes. On the real disk, as tmpfs has user attributes only
// in recent kernels.
TEST(SafeWrite, AGroupMemberSavingASharedFileKeepsItsGroupAndAttributes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a member of a group";
    constexpr uid_t kMember = 4321;
    constexpr gid_t kMemberGroup = 4321, kSharedGroup = 5432;
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("safewrite-XXXXXX")));
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString file = dir.filePath(QStringLiteral("norvela.xml"));
    const QByteArray path = QFile::encodeName(file);
    Write(file, "old");
    ASSERT_EQ(::chown(path.constData(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(path.constData(), 0664), 0);
    const bool attributes = ::setxattr(path.constData(), "user.norvela.test", "kept", 4, 0) == 0;
    struct stat before{};
    ASSERT_EQ(::stat(path.constData(), &before), 0);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        QByteArray error;
        if (::setgroups(1, &kSharedGroup) != 0 || ::setgid(kMemberGroup) != 0 || ::setuid(kMember) != 0)
            error = "cannot become the member: " + QByteArray(std::strerror(errno));
        else {
            try {
                platform::SaveFileSafely(file, "new");
            } catch (const std::exception &e) {
                error = e.what();
            }
        }
        [[maybe_unused]] const ssize_t n = ::write(fds[1], error.constData(), size_t(error.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    char said[512] = {};
    [[maybe_unused]] const ssize_t n = ::read(fds[0], said, sizeof said - 1);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    ASSERT_STREQ(said, "");

    struct stat after{};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    EXPECT_EQ(Read(file), "new");
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written over";
    EXPECT_EQ(after.st_uid, kMember);
    EXPECT_EQ(after.st_gid, kSharedGroup);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    if (!attributes)
        GTEST_SKIP() << "this file system has no user attributes: " << std::strerror(errno);
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.constData(), "user.norvela.test", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
}

// A save clears what killed saves of the same file left, ours and older than a minute; a fresh
// one may be another copy's save under way, and anything else is not ours to remove.
TEST(SafeWrite, StaleTemporaryFilesOfTheFileGoAndNothingElse)
{
    const bool root = ::geteuid() == 0;
    const struct {
        const char *Name;
        int AgeSeconds;
        bool OtherOwner;
        bool Removed;
    } cases[] = {
        {".norvela.xml.0123abcd.tmp", 120, false, true},
        {".norvela.xml.89abcdef.tmp", 3600 * 24 * 400, false, true},
        {".norvela.xml.fedcba98.tmp", 0, false, false},   // a save under way
        {".norvela.xml.76543210.tmp", 120, true, false},   // someone else's
        {".norvela.xml.0123ABCD.tmp", 120, false, false},  // not a name we make
        {".norvela.xml.0123abc.tmp", 120, false, false},
        {".norvela.xml.0123abcd.tmp~", 120, false, false},
        {"norvela.xml.0123abcd.tmp", 120, false, false},
        {".other.xml.0123abcd.tmp", 120, false, false},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("norvela.xml"));
    Write(file, "old");
    QStringList expected{QStringLiteral("norvela.xml")};
    for (const auto &c : cases) {
        if (c.OtherOwner && !root)
            continue;
        const QString name = dir.filePath(QString::fromLatin1(c.Name));
        Write(name, "left");
        const QByteArray path = QFile::encodeName(name);
        if (c.OtherOwner) {
            ASSERT_EQ(::chown(path.constData(), 4321, 4321), 0);
        }
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - c.AgeSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        if (!c.Removed)
            expected << QString::fromLatin1(c.Name);
    }
    // A link of the pattern is never followed nor removed.
    const QString link = dir.filePath(QStringLiteral(".norvela.xml.aaaabbbb.tmp"));
    ASSERT_TRUE(QFile::link(file, link));
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(link).constData(), old, AT_SYMLINK_NOFOLLOW), 0);
    expected << QStringLiteral(".norvela.xml.aaaabbbb.tmp");

    platform::SaveFileSafely(file, "new");
    expected.sort();
    EXPECT_EQ(Entries(dir.path()), expected);
    EXPECT_EQ(Read(file), "new");
}

} // namespace
