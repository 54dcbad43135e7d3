// Escaping, unescaping, the typed conversions and the case-insensitive replace.
#include "qbXML/qbXML.h"
#include "tests/LocaleGuards.h"

#include <gtest/gtest.h>

using tests::LocaleGuard;

namespace {

// Checks the helpers that turn values into XML text and back: escaping, a case-insensitive
// replace, and the conversions for bool, integer and floating point. Most tests walk a table of
// inputs and expected results in one loop, which prints the input on a mismatch so that the
// failing row can be found. Only the floating point tests set a locale, through LocaleGuard,
// because their text depends on it.
TEST(Escape, EscapesMarkupQuotesAndControlCharacters)
{
    // Escaping does not look for entities already present: "&apos;" becomes "&amp;apos;", so text
    // escaped twice must also be unescaped twice.
    const struct {
        QString in, out;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"tab\tlf\ncr\r", "tab&#9;lf&#10;cr&#13;"},
        {QString(QChar(1)) + QChar(31) + QChar(32), "&#1;&#31; "},
        {QString(QChar(0)), QString(QChar(0))}, // only 1..31 are references
        {"&apos;", "&amp;apos;"},
        {"zażółć", "zażółć"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EscapeText(c.in), c.out) << c.in.toStdString();
}

TEST(Escape, UnescapeDecodesEachEntityOnceAndLeavesOthers)
{
    // Numeric references are decoded only in the form EscapeText writes, decimal 1 to 31 without a
    // leading zero, so "&#09;" and "&#32;" stay as they are. A decoded "&" does not start a new
    // entity: "&amp;lt;" ends as "&lt;", not "<".
    const struct {
        QString in, out;
    } cases[] = {
        {"&quot;&gt;&lt;&apos;&amp;", "\"><'&"},
        {"&AMP;&Lt;&QuOt;", "&<\""},
        {"&amp;lt;", "&lt;"},
        {"&amp;#9;", "&#9;"},
        {"&#9;&#10;&#13;&#1;&#31;", "\t\n\r" + QString(QChar(1)) + QChar(31)},
        {"&#65;&#x41;&#09;&#32;&#0;", "&#65;&#x41;&#09;&#32;&#0;"},
        {"&unknown; & &amp", "&unknown; & &amp"},
        {"&#3", "&#3"},
        {"x&", "x&"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnescapeText(c.in), c.out) << c.in.toStdString();
}

TEST(Escape, RoundTripsAnyText)
{
    QString all;
    // Codes 0 to 299 take in the raw NUL, the control characters, the markup and letters beyond 8
    // bits.
    for (int c = 0; c < 300; ++c)
        all += QChar(c);
    // Text that already looks escaped must survive: "&#9;" is written as "&amp;#9;" and comes back
    // as those four characters, not as a tab.
    const QString texts[] = {all, "&apos; &#9; &amp;lt; ]]>", "&&&;;;##", QString()};
    for (const auto &t : texts)
        EXPECT_EQ(UnescapeText(EscapeText(t)), t);
}

TEST(Escape, ReplaceNoCase)
{
    // The search resumes after each match: in "aaa" the match at 0 covers two characters, and the
    // single "a" left is too short for another, hence "ba". An empty search text changes nothing.
    const struct {
        QString text, find, repl, out;
    } cases[] = {
        {"aXbx", "x", "yy", "ayybyy"},
        {"ab", "abc", "z", "ab"},
        {"ab", "", "z", "ab"},
        {"aaa", "aa", "b", "ba"},               // matches never overlap
        {"xx", "x", "xx", "xxxx"},              // the replacement is not scanned again
        {"[cdata[ and [CData[", "[CDATA[", "_CDATA_", "_CDATA_ and _CDATA_"},
        {"ŁÓDŹ łódź", "łÓdź", "-", "- -"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplaceNoCase(c.text, c.find, c.repl), c.out) << c.text.toStdString();
}

TEST(TypedValues, TextToBool)
{
    // Blanks are not trimmed, so " T" is not a true value and falls back to the default.
    const struct {
        QString text;
        bool df, out;
    } cases[] = {
        {"T", false, true}, {"t", false, true}, {"true", false, true}, {"TrUe", false, true},
        {"F", true, false}, {"false", true, false},
        // Anything else gives the default, which each case picks against what a wrong reading gives.
        {"yes", false, false}, {"1", false, false}, {"", true, true}, {" T", false, false}, {"T ", false, false},
        {"0", true, true}, {" F", true, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextToBool(c.text, c.df), c.out) << c.text.toStdString();
    // Writing uses the one-letter forms, which the table above reads back.
    EXPECT_EQ(BoolToText(true), "T");
    EXPECT_EQ(BoolToText(false), "F");
}

TEST(TypedValues, TextToInt)
{
    // No row holds the number 42, so getting it back can only mean the default was used. One past
    // either 64-bit limit gives the default too, neither wrapped nor clamped.
    const struct {
        QString text;
        qint64 out;
    } cases[] = {
        {"-5", -5},
        {"+7", 7},
        {"0", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", 42},
        {"-9223372036854775809", 42},
        {"99999999999999999999", 42},
        {"12x", 42},
        {"", 42},
        {"-", 42},
        {" 5", 42},
        {"0x10", 42},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextToInt(c.text, 42), c.out) << c.text.toStdString();
    // The number needs more than 32 bits, so a narrowing on the way would show.
    EXPECT_EQ(IntToText(-1234567890123), "-1234567890123");
}

TEST(TypedValues, ExtendedFollowsTheLocaleAndReadsEitherSeparator)
{
    {
        // The inner block ends this guard before the English one is made, so the two never
        // overlap.
        LocaleGuard pl(QLocale(QLocale::Polish, QLocale::Poland));
        EXPECT_DOUBLE_EQ(TextToExtended("1.5", 0), 1.5);
        EXPECT_DOUBLE_EQ(TextToExtended("1,5", 0), 1.5);
        EXPECT_EQ(ExtendedToText(1.5), "1,5");
        EXPECT_EQ(ExtendedToText(1234567.25), "1234567,25"); // no group separators
        EXPECT_DOUBLE_EQ(TextToExtended("abc", -1), -1);
        EXPECT_DOUBLE_EQ(TextToExtended("", -1), -1);
    }
    LocaleGuard en(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_DOUBLE_EQ(TextToExtended("1,5", 0), 1.5);
    // Either separator may mark the decimals, but only once: a point is not taken as a group
    // separator.
    EXPECT_DOUBLE_EQ(TextToExtended("1.000.5", -1), -1);
    EXPECT_EQ(ExtendedToText(0.1), "0.1");
    EXPECT_EQ(ExtendedToText(1234567.25), "1234567.25");
    // Fifteen significant digits are written, so a double that needs more does not come back
    // exactly.
    EXPECT_EQ(ExtendedToText(1.0 / 3), "0.333333333333333");
}

// Locales with native digits, bidi marks or U+2212 as their minus: only the separator is theirs.
TEST(TypedValues, ExtendedUsesCDigitsAndReadsBackUnderAnyLocale)
{
    const QLocale locales[] = {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran),
                               QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale::c()};
    const double values[] = {1.5, -1.5, -0.001, 1234567.25, -2.5e-20, 1e300};
    for (const QLocale &l : locales) {
        LocaleGuard g(l);
        SCOPED_TRACE(l.name().toStdString());
        const QString sep = l.decimalPoint();
        // The minus must be the ASCII one even where the locale has its own.
        EXPECT_EQ(ExtendedToText(-1.5), "-1" + sep + "5");
        for (const double v : values) {
            const QString t = ExtendedToText(v);
            for (const QChar c : t)
                EXPECT_TRUE(c.unicode() < 0x80 || QString(c) == sep) << t.toStdString();
            EXPECT_DOUBLE_EQ(TextToExtended(t, 0), v) << t.toStdString();
            // The portable forms read under every locale too.
            QString portable = t;
            // The order matters: the locale's separator first becomes a point, and only then can
            // the point be turned into a comma for the second form.
            portable.replace(sep, ".");
            EXPECT_DOUBLE_EQ(TextToExtended(portable, 0), v) << portable.toStdString();
            portable.replace(".", ",");
            EXPECT_DOUBLE_EQ(TextToExtended(portable, 0), v) << portable.toStdString();
        }
    }
}

} // namespace
