#include "platform/core/CodePage.h"
#include "tests/LocaleGuards.h"

#include <gtest/gtest.h>

using tests::CodePageGuard;

namespace {

TEST(CodePage, Cp1250RoundTripsPolishAndReplacesTheRest)
{
    CodePageGuard cp("CP1250");
    const QString polish = QString::fromUtf8("zażółć");
    const QByteArray bytes = platform::ToAnsi(polish);
    EXPECT_EQ(bytes, QByteArray("za\xbf\xf3\xb3\xe6"));
    EXPECT_EQ(platform::FromAnsi(bytes), polish);
    // Cyrillic and a character outside the BMP are not in CP1250.
    EXPECT_EQ(platform::ToAnsi(QString::fromUtf8("a\xd0\x96" "b")), QByteArray("a?b"));
    // A character outside the BMP is one character, two UTF-16 units: one '?'. A lone half is one too.
    EXPECT_EQ(platform::ToAnsi(QString::fromUtf8("a\xf0\x9f\x98\x80" "b")), QByteArray("a?b"));
    EXPECT_EQ(platform::ToAnsi(QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")), QByteArray("a?b"));
}

TEST(CodePage, Utf8ReplacesBrokenSequences)
{
    CodePageGuard cp("UTF-8");
    EXPECT_EQ(platform::FromAnsi(QByteArray("a\xff" "b")), QString("a?b"));
    // Each byte that is not UTF-8 is one '?', wherever it stands; everything valid is kept as
    // it is, a leading byte-order mark, noncharacters and a real U+FFFD among it.
    const struct {
        const char *bytes;
        std::u16string text;
    } cases[] = {
        {"\xef\xbb\xbf" "a\xc5\x82", u"\xfeff" "a\x0142"},
        {"\xc5\x82\xef\xbf\xbe\xef\xbf\xbf", u"\x0142\xfffe\xffff"},
        {"\xc5\x82\xef\xbf\xbd", u"\x0142\xfffd"},
        {"\xef\xbf\xbd" "a\xff", u"\xfffd" "a?"},
        {"\xf0\x9f\x98\x80", u"\xd83d\xde00"},
        {"\xc5\x82\xed\xa0\x80", u"\x0142???"},    // an encoded surrogate
        {"\xc5\x82\xc0\x80", u"\x0142??"},          // an overlong form
        {"\xc5\x82\xf4\x90\x80\x80", u"\x0142????"}, // past U+10FFFF
        {"\xc5\x82\xe2\x82", u"\x0142??"},          // cut short at the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::FromAnsi(QByteArray(c.bytes)), QStringView(c.text).toString())
            << QByteArray(c.bytes).toHex(' ').constData();
    EXPECT_EQ(platform::ToAnsi(QString::fromUtf8("ł")), QByteArray("\xc5\x82"));
    EXPECT_TRUE(platform::ToAnsi(QString()).isEmpty());
    EXPECT_TRUE(platform::FromAnsi(QByteArray()).isEmpty());
}

// ASCII text goes through the code page too where the code page does not read bytes as ASCII.
TEST(CodePage, AsciiTextFollowsACodePageThatIsNotAscii)
{
    {
        CodePageGuard cp("IBM037");
        EXPECT_EQ(platform::ToAnsi(QStringLiteral("A1")), QByteArray("\xc1\xf1"));
        EXPECT_EQ(platform::FromAnsi(QByteArray("\xc1\xf1")), QStringLiteral("A1"));
        EXPECT_EQ(platform::FromAnsi(QByteArray("A")), QString(QChar(0x00a0)));
    }
    CodePageGuard cp("CP1250");
    EXPECT_EQ(platform::ToAnsi(QStringLiteral("127.0.0.1")), QByteArray("127.0.0.1"));
    EXPECT_EQ(platform::FromAnsi(QByteArray("127.0.0.1")), QStringLiteral("127.0.0.1"));
}

} // namespace
