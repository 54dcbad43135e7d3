/*
 * Checks how paths are split and where the program's own files are looked for. The first tests
 * work on plain strings; the later ones set the executable's name and the installed folder, which
 * the platform functions keep for the whole process, so each test hands back empty values at its
 * end. The last test builds a small folder tree and runs one table of cases through it, setting
 * the name and the environment before asking for the folder.
 */
#include "platform/core/FilePath.h"
#include "tests/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FilePath, ChangeFileExtReplacesOrAppends)
{
    // Just the last dot of the file name starts the extension, so norvela.tar.gz keeps its .tar.
    const struct { const char *in, *out; } cases[] = {
        {"/opt/app/norvela", "/opt/app/norvela.cfg"},
        {"/opt/app/Norvela.exe", "/opt/app/Norvela.cfg"},
        {"/opt/app/norvela.tar.gz", "/opt/app/norvela.tar.cfg"},
        {"/opt/my.app/norvela", "/opt/my.app/norvela.cfg"},   // a dot in a folder is no extension
        {"norvela", "norvela.cfg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::ChangeFileExt(QString::fromUtf8(c.in), QStringLiteral(".cfg")),
                  QString::fromUtf8(c.out)) << c.in;
}

TEST(FilePath, ExtractFileNameDropsTheFolder)
{
    EXPECT_EQ(platform::ExtractFileName(QStringLiteral("/a b/c.d/norvela.cfg")), QStringLiteral("norvela.cfg"));
    EXPECT_EQ(platform::ExtractFileName(QStringLiteral("norvela.cfg")), QStringLiteral("norvela.cfg"));
}

TEST(FilePath, ExecutableIsThisTestProgram)
{
    const QFileInfo exe(platform::ExecutableFileName());
    EXPECT_TRUE(exe.isAbsolute());
    EXPECT_TRUE(exe.isExecutable());
    // Tied to the name of the test binary: renaming the build target means changing this too.
    EXPECT_EQ(exe.fileName(), QStringLiteral("tests_platform_core"));

    platform::SetExecutableFileName(QStringLiteral("/tmp/x/norvela"));
    EXPECT_EQ(platform::ExecutableFileName(), QStringLiteral("/tmp/x/norvela"));
    // An empty name drops the override, and the real path is found again.
    platform::SetExecutableFileName({});
    EXPECT_EQ(QFileInfo(platform::ExecutableFileName()), exe);
}

// Where the configuration and the settings live: beside the executable unless it is the installed
// one, and then in the user's configuration folder, unless a configuration lies beside it.
TEST(FilePath, ProgramFilesFolderFollowsWhereTheExecutableLies)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    for (const char *dir : {"usr/bin", "build", "home", "xdg"})
        ASSERT_TRUE(QDir(r).mkpath(QString::fromLatin1(dir)));
    // Here bin leads to usr/bin, so a program started as bin/norvela must count as installed
    // although its path differs from the installed folder's text.
    ASSERT_TRUE(QFile::link(r + QStringLiteral("/usr/bin"), r + QStringLiteral("/bin")));
    platform::SetInstalledBinFolder(r + QStringLiteral("/usr/bin"));
    tests::ScopedEnvironment home("HOME", QFile::encodeName(r + QStringLiteral("/home")).constData());

    // An empty or relative XDG_CONFIG_HOME counts as not set, so those rows fall back to .config
    // under HOME.
    const struct {
        const char *name;
        const char *exeFolder;
        bool cfgBeside;
        const char *xdgConfigHome;   // nullptr: not set
        const char *expected;        // below the test's root
    } cases[] = {
        {"build folder", "build", false, "/nowhere", "build"},
        {"build folder without XDG_CONFIG_HOME", "build", false, nullptr, "build"},
        {"installed, with XDG_CONFIG_HOME", "usr/bin", false, "ROOT/xdg", "xdg/norvela"},
        {"installed, without XDG_CONFIG_HOME", "usr/bin", false, nullptr, "home/.config/norvela"},
        {"installed, XDG_CONFIG_HOME empty", "usr/bin", false, "", "home/.config/norvela"},
        {"installed, XDG_CONFIG_HOME relative", "usr/bin", false, "xdg", "home/.config/norvela"},
        {"installed, started through a linked folder", "bin", false, "ROOT/xdg", "xdg/norvela"},
        {"portable copy in the installed folder", "usr/bin", true, "ROOT/xdg", "usr/bin"},
        {"portable copy in a build folder", "build", true, "ROOT/xdg", "build"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = r + u'/' + QString::fromLatin1(c.exeFolder);
        const QString cfg = folder + QStringLiteral("/norvela.cfg");
        // An empty file is enough, as its presence alone decides.
        if (c.cfgBeside) {
            QFile f(cfg);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // ROOT becomes the temporary folder, known only at run time: ROOT/xdg turns into its xdg
        // subfolder, while a plain xdg stays relative.
        const QByteArray xdg = QByteArray(c.xdgConfigHome ? c.xdgConfigHome : "").replace("ROOT", QFile::encodeName(r));
        tests::ScopedEnvironment env("XDG_CONFIG_HOME", c.xdgConfigHome ? xdg.constData() : nullptr);
        platform::SetExecutableFileName(folder + QStringLiteral("/norvela"));

        EXPECT_EQ(platform::ProgramFilesFolder(), r + u'/' + QString::fromLatin1(c.expected));
        EXPECT_EQ(platform::ProgramFileName(QStringLiteral(".xml")),
                  r + u'/' + QString::fromLatin1(c.expected) + QStringLiteral("/norvela.xml"));
        // Asking for a path must not create the folder.
        EXPECT_FALSE(QFileInfo::exists(r + QStringLiteral("/xdg/norvela"))) << "created only by a write";
        // Otherwise a later row using the same folder would find a configuration beside the
        // executable.
        QFile::remove(cfg);
    }
    platform::SetExecutableFileName({});
    platform::SetInstalledBinFolder({});
}

} // namespace
