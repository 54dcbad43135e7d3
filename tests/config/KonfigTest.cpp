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

TEST(UpperCaseAscii, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(UpperCaseAscii(QStringLiteral("abz-AZ_09 ąß")), QStringLiteral("ABZ-AZ_09 ąß"));
}

} // namespace
