#include "watch/BoundedText.h"
#include "watch/ChangeNotifier.h"
#include "watch/HistoryLog.h"
#include "watch/HostTooltip.h"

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

// Names and addresses from the configuration, bounded alike wherever they are shown or sent: in the
// history line, the notification and the row's tooltip.
TEST(BoundedText, HistoryNotificationAndTooltipBoundEachFieldAlike)
{
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const QString x255 = QString(255, u'x');
    const struct {
        QString host, name;
        QString shown; // the field as the line, the tooltip and (escaped) the notification hold it
        QString body;  // the notification's body
    } cases[] = {
        {"10.0.0.1", "printer", "printer", "printer"},
        {"10.0.0.1", QString(100000, u'x'), x255 + u'…', x255 + u'…'},
        {"10.0.0.1", QString(256, u'x'), QString(256, u'x'), QString(256, u'x')}, // just fits
        // A cut that would split the pair keeps neither half.
        {"10.0.0.1", QString(254, u'x') + face + "tail", QString(254, u'x') + u'…', QString(254, u'x') + u'…'},
        {"10.0.0.1", QString(253, u'x') + face + "tail", QString(253, u'x') + face + u'…',
         QString(253, u'x') + face + u'…'},
        // Markup stays as written; the body escapes it after the bound, so no entity is cut.
        {"10.0.0.1", "<b>R&D</b>", "<b>R&D</b>", "&lt;b&gt;R&amp;D&lt;/b&gt;"},
        {"10.0.0.1", QString(300, u'<'), QString(255, u'<') + u'…', QString(255, u'<').replace("<", "&lt;") + u'…'},
        {"10.0.0.1", QString::fromUtf8("a\tb\nc\rd\x01" "e\x7f" "f\u2028g\u2029h\u0085i"), "a b c d e f g h i",
         "a b c d e f g h i"},
        // Without a name the address stands for the host, bounded the same way.
        {QString(1000, u'1'), "", QString(255, u'1') + u'…', QString(255, u'1') + u'…'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.left(20).toStdString());
        const bool named = !c.name.isEmpty();

        const QByteArray line = HistoryLine({0, false, c.host, c.name, {}});
        ASSERT_TRUE(line.endsWith('\n'));
        const QStringList fields = QString::fromUtf8(line.chopped(1)).split(u'\t');
        ASSERT_EQ(fields.size(), 5);
        EXPECT_EQ(fields[named ? 3 : 2].toStdString(), c.shown.toStdString());

        const TNotificationText text = NotificationText({{THostFigures::TChange::WentDown, c.host, c.name}});
        EXPECT_EQ(text.Body.toStdString(), c.body.toStdString());

        const QString tip = HostTooltip(c.host, c.name, std::nullopt);
        const QString firstLine = named ? QStringLiteral("%1 (%2)").arg(c.shown, OneLineText(c.host)) : c.shown;
        EXPECT_EQ(tip.toStdString(), (firstLine + QStringLiteral("\nnot probed yet")).toStdString());
    }
}

} // namespace
