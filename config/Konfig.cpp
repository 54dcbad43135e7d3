#include "config/Konfig.h"

#include "platform/core/FilePath.h"
#include "platform/core/IPAddress.h"

QString UpperCaseAscii(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return result;
}

QString TKonfigHostNames::PodajNazweHosta(const QString &host) const
{
    const QString key = UpperCaseAscii(host);
    // An IPv6 address names the same host however it is written ("fd00::1", "FD00:0:0::1").
    platform::TIPv6Bytes address, entryAddress;
    QString zone, entryZone;
    const bool v6 = platform::ParseIPv6Text(key, address, &zone);
    for (const auto &entry : *this)
        if (entry->Host == key
            || (v6 && platform::ParseIPv6Text(entry->Host, entryAddress, &entryZone) && entryAddress == address
                && entryZone == zone))
            return entry->Nazwa;
    return {};
}

TKonfig::TKonfig()
    : FParams(std::make_unique<TKonfigParams>()),
      FHosts(std::make_unique<TKonfigHosts>()),
      FHostNames(std::make_unique<TKonfigHostNames>())
{
}

TKonfig::~TKonfig()
{
    FParams.reset();
    FHosts.reset();
    FHostNames.reset();
}

QString TKonfig::PodajNazwePliku()
{
    return platform::ProgramFileName(QStringLiteral(".cfg"));
}

void TKonfig::AddExampleEntries()
{
    Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("www.example.com"), QStringLiteral("example")));
    Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("192.168.1.1"), QStringLiteral("router")));
    Hosts().push_back(std::make_unique<TKonfigHost_Text>(QStringLiteral("Zakres portów:")));
    Hosts().push_back(std::make_unique<TKonfigHost_IPRange>(QStringLiteral("192.168.1.100-192.168.1.105")));
    HostNames().push_back(std::make_unique<TKonfigHostName>(QStringLiteral("192.168.1.102"), QStringLiteral("komputer")));
}
