#include "platform/core/FilePath.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TEST(FilePath, ChangeFileExtReplacesOrAppends)
{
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
    EXPECT_EQ(exe.fileName(), QStringLiteral("tests_platform_core"));

    platform::SetExecutableFileName(QStringLiteral("/tmp/x/norvela"));
    EXPECT_EQ(platform::ExecutableFileName(), QStringLiteral("/tmp/x/norvela"));
    platform::SetExecutableFileName({});
    EXPECT_EQ(QFileInfo(platform::ExecutableFileName()), exe);
}

} // namespace
