#include "watch/HostPlaces.h"

#include <gtest/gtest.h>

namespace {

// Rows added one at a time grow the table many times over; every row is found where it lies, and
// no key that is not a row is found, also after the rows are closed up and the table rebuilt.
TEST(HostPlaces, FindsEveryRowThroughGrowthAndRebuild)
{
    std::vector<QString> rows;
    THostPlaces places;
    const auto keyOf = [&rows](size_t place) -> const QString & { return rows[place]; };
    EXPECT_FALSE(places.Find(QStringLiteral("10.0.0.1"), keyOf)) << "empty";
    for (int i = 0; i < 5000; ++i) {
        rows.push_back(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
        places.Add(rows.back(), keyOf);
    }
    const auto check = [&] {
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto found = places.Find(rows[i], keyOf);
            ASSERT_TRUE(found) << rows[i].toStdString();
            EXPECT_EQ(*found, i);
            // A likely place is only a first look: right, wrong or past the rows.
            for (const size_t likely : {i, (i + 1) % rows.size(), rows.size()})
                EXPECT_EQ(places.Find(rows[i], keyOf, likely), std::optional<size_t>(i)) << likely;
        }
        for (const char *absent : {"10.0.200.1", "", "10.0.0.1 ", "host"})
            EXPECT_FALSE(places.Find(QString::fromLatin1(absent), keyOf)) << absent;
    };
    check();
    std::erase_if(rows, [](const QString &key) { return key.endsWith(u'7'); });
    places.Rebuild(rows.size(), rows.size() + 10, keyOf);
    check();
    EXPECT_FALSE(places.Find(QStringLiteral("10.0.0.7"), keyOf)) << "gone with the rebuild";
    rows.push_back(QStringLiteral("10.0.0.7"));
    places.Add(rows.back(), keyOf);
    check();
}

} // namespace
