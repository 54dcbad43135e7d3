#include "watch/BoundedText.h"

#include <gtest/gtest.h>

namespace {

TEST(BoundedText, ALongTextEndsInAnEllipsisWithinTheBound)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const struct {
        QString Text;
        int Max;
        QString Bounded;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abcde", 5, "abcde"},
        {"abcdef", 5, QString::fromUtf8("abcd…")},
        {"abc" + smile + "def", 5, QString::fromUtf8("abc…")}, // never half a pair
        {"abc" + smile + "def", 6, "abc" + smile + QString::fromUtf8("…")},
        {"abcdef", 1, QString::fromUtf8("…")},
        {"abcdef", 0, ""},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        const QString bounded = BoundedText(c.Text, c.Max);
        EXPECT_EQ(bounded, c.Bounded) << c.Text.toStdString() << " to " << c.Max;
        EXPECT_LE(bounded.size(), std::max(c.Max, 0));
    }
}

} // namespace
