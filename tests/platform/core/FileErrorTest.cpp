/*
 * A file error thrown by its own type and caught as std::exception still gives UTF-8 text with the
 * action, the quoted path and the reason, and a cast to EFileError gives the path back unchanged.
 */
#include "platform/core/FileError.h"

#include <gtest/gtest.h>

namespace {

TEST(FileError, TextNamesTheFileAndTheReasonAndSurvivesUtf8)
{
    const QString name = QString::fromUtf8("/tmp/zażółć/norvela.cfg");
    try {
        throw platform::EFOpenError(name, QStringLiteral("Permission denied"));
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_EQ(text, QString::fromUtf8("Cannot open file \"/tmp/zażółć/norvela.cfg\". Permission denied"));
        EXPECT_EQ(dynamic_cast<const platform::EFileError &>(e).FileName(), name);
    }
    EXPECT_TRUE(platform::EFCreateError(name, QStringLiteral("x")).Message().startsWith(QStringLiteral("Cannot create file")));
}

} // namespace
