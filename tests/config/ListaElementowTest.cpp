/*
 * Checks how TListaElementow::UtworzZKonfig turns a configuration into one flat list: captions and
 * hosts are taken over in order, a range becomes one host per address, and a host without a name
 * of its own looks for one in the name table. Describe reduces the list to lines that can be
 * compared, and Zakres does this for a single range. The last tests take the functions that split
 * text and read or format IPv4 addresses by themselves.
 */
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "tests/config/QtPrint.h"

#include <gtest/gtest.h>

namespace {

// "host|name" per host element, "#text" per caption, in list order.
QStringList Describe(const TListaElementow &elements)
{
    QStringList out;
    for (const auto &e : elements) {
        EXPECT_TRUE(e->Wyswietlaj());
        if (auto *t = dynamic_cast<const TElement_Text *>(e.get())) {
            out << u'#' + t->Tekst;
        } else {
            // Ranges have been expanded by now, so an element that is no caption is a host.
            auto *h = dynamic_cast<const TElement_Host *>(e.get());
            // Holds for a freshly built list only, so Describe has to be called before a test
            // changes a status.
            EXPECT_EQ(h->Sts, TElement_Host::hsNieWiem);
            out << h->Host + u'|' + h->Nazwa;
        }
    }
    return out;
}

// The name table is empty here, so each line is an address followed by "|", and section() takes
// the part before it.
QStringList Zakres(const QString &range)
{
    TKonfig k;
    k.Hosts().push_back(std::make_unique<TKonfigHost_IPRange>(range));
    TListaElementow elements;
    elements.UtworzZKonfig(k);
    QStringList hosts;
    for (const QString &s : Describe(elements))
        hosts << s.section(u'|', 0, 0);
    return hosts;
}

TEST(RangeExpansion, Cases)
{
    const struct { const char *range; int count; const char *first, *last; } cases[] = {
        {"192.168.1.100 - 192.168.1.105", 6, "192.168.1.100", "192.168.1.105"},
        {" 10.0.0.1-  10. 0.0.3 ", 3, "10.0.0.1", "10.0.0.3"},           // blanks anywhere
        {"192.168.1.105-192.168.1.100", 0, nullptr, nullptr},             // reversed
        {"192.168.1.100", 0, nullptr, nullptr},                           // no hyphen
        {"192.168.1.100-192.168.1.256", 0, nullptr, nullptr},             // part above 255
        {"192.168.1.-1-192.168.1.5", 0, nullptr, nullptr},                // the first "-" splits
        {"10.0.0-10.0.0.5", 0, nullptr, nullptr},                         // three parts
        {"-", 0, nullptr, nullptr},
        {"", 0, nullptr, nullptr},
        {"10.0.0.7-10.0.0.7", 1, "10.0.0.7", "10.0.0.7"},                 // one address
        {"255.255.255.255-255.255.255.255", 1, "255.255.255.255", "255.255.255.255"},
        {"255.255.255.254-255.255.255.255", 2, "255.255.255.254", "255.255.255.255"},
        {"010.000.000.001-10.0.0.2", 2, "10.0.0.1", "10.0.0.2"},          // canonical form
        {"10.0.0.0-10.0.0.255", 256, "10.0.0.0", "10.0.0.255"},
        {"10.0.0.0-10.0.1.0", 257, "10.0.0.0", "10.0.1.0"},
        {"10.0.0.0-10.0.1.255", 257, "10.0.0.0", "10.0.1.0"},             // capped, no message
        {"0.0.0.0-255.255.255.255", 257, "0.0.0.0", "0.0.1.0"},
    };
    for (const auto &c : cases) {
        const QStringList hosts = Zakres(QString::fromUtf8(c.range));
        // A wrong count has to stop the test here, as first() and last() need a list that is not
        // empty.
        ASSERT_EQ(hosts.size(), c.count) << c.range;
        if (c.count) {
            EXPECT_EQ(hosts.first(), QString::fromUtf8(c.first)) << c.range;
            EXPECT_EQ(hosts.last(), QString::fromUtf8(c.last)) << c.range;
        }
    }
}

TEST(UtworzZKonfig, KeepsFileOrderAndLooksUpNames)
{
    TKonfig k;
    auto &h = k.Hosts();
    h.push_back(std::make_unique<TKonfigHost_Text>(QStringLiteral("Top")));
    h.push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("10.0.0.2"), QStringLiteral("own name")));
    h.push_back(std::make_unique<TKonfigHost_IPRange>(QStringLiteral("10.0.0.1-10.0.0.3")));
    h.push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral(" gw "), QString()));
    h.push_back(std::make_unique<TKonfigHost_Text>(QString()));
    h.push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("Db.Local"), QString()));
    auto &n = k.HostNames();
    n.push_back(std::make_unique<TKonfigHostName>(QStringLiteral("10.0.0.2"), QStringLiteral("table")));
    n.push_back(std::make_unique<TKonfigHostName>(QStringLiteral("10.0.0.2"), QStringLiteral("second")));
    n.push_back(std::make_unique<TKonfigHostName>(QStringLiteral("010.0.0.3"), QStringLiteral("zeros")));
    n.push_back(std::make_unique<TKonfigHostName>(QStringLiteral("DB.LOCAL"), QStringLiteral("database")));

    TListaElementow elements;
    // Stands for an earlier build; it is missing from the result because UtworzZKonfig starts the
    // list anew.
    elements.push_back(std::make_unique<TElement_Text>(QStringLiteral("stale")));
    elements.UtworzZKonfig(k);
    EXPECT_EQ(Describe(elements), (QStringList{
        "#Top",
        "10.0.0.2|own name",   // the entry's own name wins over the table
        "10.0.0.1|",
        "10.0.0.2|table",      // first table entry wins
        "10.0.0.3|",           // written with leading zeros in the table: no match
        " gw |",               // copied untrimmed
        "#",
        "Db.Local|database",   // looked up in any letter case
    }));
}

// Hosts given as IPv6 texts keep the text as written; ranges stay IPv4 only; the name table
// (upper-cased as the file reader leaves it) matches an IPv6 address however either side writes it.
TEST(UtworzZKonfig, IPv6HostsRangesAndNames)
{
    TKonfig k;
    // None of these gives an element, not even the one that starts as IPv4. The expected list
    // holds the cases alone, so a single address from a range would shift it.
    for (const char *range : {"fd00::1-fd00::5", "::1 - ::3", "10.0.0.1-fd00::1"})
        k.Hosts().push_back(std::make_unique<TKonfigHost_IPRange>(QString::fromUtf8(range)));
    const struct {
        const char *host;
        const char *name; // from the table
    } cases[] = {
        {"::1", "loopback"},
        {"0:0:0:0:0:0:0:1", "loopback"},
        {"fd00:0:0::1", "one"},
        {"FD00::0001", "one"},
        {"fd00::2", ""},
        {"fe80::1%eth0", "link"},
        {"fe80::1%eth1", ""},         // another interface
        {"fe80::1", ""},
        {"::ffff:10.0.0.1", "mapped"}, // the table writes it as ::ffff:a00:1
        {"fd00::1 ", ""},             // with a blank it is no address: matched as text only
        {"fd00:1", ""},
    };
    for (const auto &c : cases)
        k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QString::fromUtf8(c.host), QString()));
    // Upper-casing turns the zone eth0 into ETH0, and the lookup does the same to the host's zone,
    // so the two meet. The zone is part of the match: fe80::1 with eth1 or with none stays without
    // a name.
    for (const auto &[host, name] : {std::pair{"::1", "loopback"}, {"fd00::1", "one"}, {"fe80::1%eth0", "link"},
                                     {"::ffff:a00:1", "mapped"}})
        k.HostNames().push_back(std::make_unique<TKonfigHostName>(UpperCaseAscii(QString::fromUtf8(host)),
                                                                 QString::fromUtf8(name)));
    TListaElementow elements;
    elements.UtworzZKonfig(k);
    QStringList expected;
    for (const auto &c : cases)
        expected << QString::fromUtf8(c.host) + u'|' + QString::fromUtf8(c.name);
    EXPECT_EQ(Describe(elements), expected);
}

TEST(UtworzZKonfig, RebuildResetsStatuses)
{
    TKonfig k;
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("a"), QString()));
    TListaElementow elements;
    elements.UtworzZKonfig(k);
    // The cast holds because the only entry is a host. The second build makes a new element, so
    // this status is lost, and the size of 1 shows that nothing was appended.
    static_cast<TElement_Host &>(*elements[0]).Sts = TElement_Host::hsOK;
    elements.UtworzZKonfig(k);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(static_cast<TElement_Host &>(*elements[0]).Sts, TElement_Host::hsNieWiem);
}

TEST(SplitText, Parts)
{
    // The empty text has no parts at all, not one empty part. Otherwise n separators give n + 1
    // parts, empty ones included, so ".." gives three.
    EXPECT_EQ(SplitText(QString(), u'.'), TLista{});
    EXPECT_EQ(SplitText(QStringLiteral("a.b."), u'.'), (TLista{"a", "b", ""}));
    EXPECT_EQ(SplitText(QStringLiteral(".."), u'.'), (TLista{"", "", ""}));
    EXPECT_EQ(SplitText(QStringLiteral("abc"), u'.'), TLista{"abc"});
}

TEST(ParseIPv4Number, AcceptsOnlyFourPartsInRange)
{
    const struct { const char *text; bool ok; quint32 value; } cases[] = {
        {"1.2.3.4", true, 0x01020304u},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"0.0.0.0", true, 0},
        {"001.02.3.4", true, 0x01020304u},
        {"1.2.3.256", false, 0},
        {"1.2.3.-1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.", false, 0},
        {"1.2.3.x", false, 0},
        {"1.2.3.99999999999999999999", false, 0},
        // The probe reads quads the same way: decimal digits only.
        {"1.2.3.+4", false, 0},
        {"1.2.3. 4", false, 0},
        {"1.2.3.0x4", false, 0},
        {"1.2.3.$4", false, 0},
        {"", false, 0},
        {"host.example.org", false, 0},
    };
    for (const auto &c : cases) {
        // No row expects this value, so a result of true with no number stored would fail. After a
        // refusal v is not looked at, and nothing here says what it then holds.
        quint32 v = 0xDEADBEEF;
        EXPECT_EQ(ParseIPv4Number(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(FormatIPv4, PlainDecimal)
{
    EXPECT_EQ(FormatIPv4(0), QStringLiteral("0.0.0.0"));
    // From the highest byte down, 0A, 00, FF and 01 are 10, 0, 255 and 1.
    EXPECT_EQ(FormatIPv4(0x0A00FF01u), QStringLiteral("10.0.255.1"));
    EXPECT_EQ(FormatIPv4(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
}

} // namespace
