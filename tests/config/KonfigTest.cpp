#include "config/HostNameIndex.h"
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "tests/config/QtPrint.h"

#include "platform/core/FilePath.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(Konfig, FreshObjectHasDefaults)
{
    TKonfig k;
    EXPECT_EQ(k.Params().Refresh, 60u);
    EXPECT_EQ(k.Params().TimeOut, 1000u);
    EXPECT_TRUE(k.Hosts().empty());
    EXPECT_TRUE(k.HostNames().empty());
    // The process-wide pair starts out the same way.
    EXPECT_EQ(Konfig.Params().Refresh, 60u);
    EXPECT_TRUE(ListaElementow.empty());
}

TEST(Konfig, FileNameFollowsTheExecutable)
{
    EXPECT_EQ(TKonfig::PodajNazwePliku(), QCoreApplication::applicationDirPath() + QStringLiteral("/tests_config.cfg"));
    platform::SetExecutableFileName(QStringLiteral("/opt/a.b/Norvela.exe"));
    EXPECT_EQ(TKonfig::PodajNazwePliku(), QStringLiteral("/opt/a.b/Norvela.cfg"));
    platform::SetExecutableFileName({});
}

TEST(Konfig, EntriesReportTheirElementNames)
{
    const std::unique_ptr<TKonfigHost> entries[] = {
        std::make_unique<TKonfigHost_Text>(), std::make_unique<TKonfigHost_Host>(), std::make_unique<TKonfigHost_IPRange>()};
    EXPECT_EQ(entries[0]->XMLID(), QStringLiteral("text"));
    EXPECT_EQ(entries[1]->XMLID(), QStringLiteral("host"));
    EXPECT_EQ(entries[2]->XMLID(), TKonfigHost_IPRange::ClassXMLID());
    EXPECT_EQ(TKonfigHost_IPRange::ClassXMLID(), QStringLiteral("IPRange"));
}

TEST(PodajNazweHosta, MatchesUpperCasedEntriesInAnyCase)
{
    TKonfigHostNames names;
    EXPECT_EQ(names.PodajNazweHosta(QStringLiteral("anything")), QString());
    names.push_back(std::make_unique<TKonfigHostName>(QStringLiteral("SERVER.LAN"), QStringLiteral("first")));
    names.push_back(std::make_unique<TKonfigHostName>(QStringLiteral("server.lan"), QStringLiteral("lower")));
    names.push_back(std::make_unique<TKonfigHostName>(QStringLiteral("SERVER.LAN"), QStringLiteral("second")));
    names.push_back(std::make_unique<TKonfigHostName>(QStringLiteral("ŻÓŁW"), QStringLiteral("turtle")));
    EXPECT_EQ(names.PodajNazweHosta(QStringLiteral("server.lan")), QStringLiteral("first"));
    EXPECT_EQ(names.PodajNazweHosta(QStringLiteral("SeRvEr.LaN")), QStringLiteral("first"));
    // Only ASCII letters are folded: an entry added in code in lower case never matches, and
    // non-ASCII letters must match exactly.
    names.erase(names.begin());
    names.erase(names.begin() + 1);
    EXPECT_EQ(names.PodajNazweHosta(QStringLiteral("server.lan")), QString());
    EXPECT_EQ(names.PodajNazweHosta(QStringLiteral("żółw")), QString());
    EXPECT_EQ(names.PodajNazweHosta(QStringLiteral("ŻÓŁW")), QStringLiteral("turtle"));
}

// The index built once for many hosts answers as a walk from the first entry does: IPv6 addresses
// in any spelling with the same zone, texts exactly after upper-casing, the first entry of a key.
TEST(PodajNazweHosta, IPv6SpellingsZonesAndDuplicates)
{
    TKonfigHostNames names;
    for (const auto &[host, name] : std::initializer_list<std::pair<const char *, const char *>>{
             {"FD00:0:0::7", "seven by value"}, // before the same address written as the query is
             {"fd00::7", "seven by text"},
             {"FD00::1", "one"},
             {"FD00:0::0001", "one again"},
             {"FE80::1%ETH0", "link 0"},
             {"fe80::1%eth1", "link 1"},        // added in code: the query's zone is upper-cased
             {"FE80::1", "no zone"},
             {"::FFFF:A00:1", "mapped"},
             {"10.0.0.1", "ipv4"},
             {"SERVER.LAN", "server"},
             {"SERVER.LAN", "server again"},
             {"FD00::1 ", "with a blank"},      // no address: its text alone
         })
        names.push_back(std::make_unique<TKonfigHostName>(QString::fromUtf8(host), QString::fromUtf8(name)));
    const struct {
        const char *host, *name;
    } cases[] = {
        {"fd00::7", "seven by value"},
        {"FD00:0000:0000:0000:0000:0000:0000:0007", "seven by value"},
        {"fd00::1", "one"},
        {"fd00:0:0:0:0:0:0:1", "one"},
        {"fe80::1%eth0", "link 0"},
        {"fe80::1%eth1", ""},
        {"fe80::1", "no zone"},
        {"fe80::1%eth2", ""},
        {"::ffff:10.0.0.1", "mapped"},
        {"10.0.0.1", "ipv4"},
        {"010.0.0.1", ""},
        {"server.lan", "server"},
        {"fd00::1 ", "with a blank"},
        {"fd00::2", ""},
        {"", ""},
    };
    const THostNameIndex index(names);
    for (const auto &c : cases) {
        EXPECT_EQ(names.PodajNazweHosta(QString::fromUtf8(c.host)).toStdString(), c.name) << c.host;
        EXPECT_EQ(index.Name(QString::fromUtf8(c.host)).toStdString(), c.name) << c.host;
    }
}

TEST(UpperCaseAscii, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(UpperCaseAscii(QStringLiteral("abz-AZ_09 ąß")), QStringLiteral("ABZ-AZ_09 ąß"));
}

} // namespace
