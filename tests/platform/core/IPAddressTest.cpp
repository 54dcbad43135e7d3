#include "platform/core/IPAddress.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Every way of writing an address gives its one canonical text; anything else is no address.
TEST(IPv6Text, ReadsEveryFormAndWritesTheCanonicalOne)
{
    const struct {
        const char *text;
        const char *canonical; // nullptr: not an IPv6 address
    } cases[] = {
        {"::1", "::1"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"fd00::1", "fd00::1"},
        {"fd00:0:0::1", "fd00::1"},
        {"FD00:0000:0000:0000:0000:0000:0000:0001", "fd00::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"}, // the first of two equal zero runs
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
        {"::ffff:a00:1", "::ffff:10.0.0.1"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"fe80::0:1%2", "fe80::1%2"},
        {"::", "::"},
        {"", nullptr},
        {"1.2.3.4", nullptr},
        {"fd00::1::2", nullptr},
        {"fd00:::1", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"fd00::g", nullptr},
        {"fd00::12345", nullptr},
        {" fd00::1", nullptr},
        {"fd00::1 ", nullptr},
        {"fe80::1%", nullptr},
        {"fe80::1%a%b", nullptr},
        {"[fd00::1]", nullptr},
        {"fd00-1", nullptr},
        {"fd00::\xc3\xa9", nullptr},
    };
    for (const auto &c : cases) {
        TIPv6Bytes bytes{};
        QString zone;
        const QString text = QString::fromUtf8(c.text);
        const bool ok = ParseIPv6Text(text, bytes, &zone);
        EXPECT_EQ(ok, c.canonical != nullptr) << c.text;
        if (ok && c.canonical) {
            EXPECT_EQ(CanonicalIPv6(bytes, zone), QString::fromUtf8(c.canonical)) << c.text;
            EXPECT_EQ(CanonicalHostText(text), QString::fromUtf8(c.canonical)) << c.text;
        } else {
            EXPECT_EQ(CanonicalHostText(text), text) << c.text; // not an address: left alone
        }
    }
}

TEST(IPv6Text, MappedIPv4AddressesAndZones)
{
    TIPv6Bytes bytes;
    TIPv4Bytes v4{};
    ASSERT_TRUE(ParseIPv6Text(u"::ffff:192.0.2.7", bytes));
    EXPECT_TRUE(IsIPv4Mapped(bytes, &v4));
    EXPECT_EQ(v4, (TIPv4Bytes{192, 0, 2, 7}));
    ASSERT_TRUE(ParseIPv6Text(u"::192.0.2.7", bytes)); // the old compatible form is not mapped
    EXPECT_FALSE(IsIPv4Mapped(bytes));
    EXPECT_EQ(ZoneIndex(QStringLiteral("7")), 7u);
    EXPECT_EQ(ZoneIndex(QStringLiteral("lo")), 1u);
    EXPECT_EQ(ZoneIndex(QStringLiteral("no-such-interface0")), 0u);
}

// One host however it is written: the key of each spelling in a group is the group's first.
TEST(HostKey, SpellingsOfOneHostShareAKey)
{
    const struct { const char *text, *key; } cases[] = {
        {"10.0.0.5", "10.0.0.5"},      {"10.0.0.05", "10.0.0.5"},     {"010.000.000.005", "10.0.0.5"},
        {"::ffff:10.0.0.5", "10.0.0.5"}, {"FD00:0:0::1", "fd00::1"},   {"fd00::1%Eth0", "fd00::1%Eth0"},
        {"Router.Example", "router.example"}, {"ŻÓŁW", "ŻÓŁw"},     {"10.0.0", "10.0.0"},
        {"::ffff:10.0.0.5%lo", "::ffff:10.0.0.5%lo"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HostKey(QString::fromUtf8(c.text)), QString::fromUtf8(c.key)) << c.text;
}

// Echoes go only to addresses that name one host: never to a group, to everyone or to nobody.
TEST(HostAddress, RefusesMulticastBroadcastAndUnspecified)
{
    const struct {
        const char *text;
        bool host;
    } cases[] = {
        {"224.0.0.1", false},
        {"239.255.255.250", false},
        {"255.255.255.255", false},
        {"0.0.0.0", false},
        {"::ffff:224.0.0.1", false}, // mapped: judged as IPv4
        {"::ffff:0.0.0.0", false},
        {"ff02::1", false},
        {"ff02::1%1", false},
        {"ff05::1", false},
        {"::", false},
        {"10.0.0.1", true},
        {"223.255.255.255", true},
        {"240.0.0.1", true},
        {"255.255.255.254", true},
        {"0.0.0.1", true},
        {"127.0.0.1", true},
        {"::1", true},
        {"fd00::1", true},
        {"fe80::1%1", true},
        {"::ffff:10.0.0.1", true},
        {"fe02::1", true},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        TIPv4Bytes v4;
        TIPv6Bytes v6;
        if (ParseDottedQuad(text, v4))
            EXPECT_EQ(IsHostAddress(v4), c.host) << c.text;
        else if (ParseIPv6Text(text, v6))
            EXPECT_EQ(IsHostAddress(v6), c.host) << c.text;
        else
            ADD_FAILURE() << c.text << " is no address";
    }
}

} // namespace
