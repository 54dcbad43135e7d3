/*
 * Builds and frees the configuration's three parts, looks up display names and supplies the
 * example entries.
 */
#include "config/Konfig.h"

#include "config/HostNameIndex.h"
#include "platform/core/FilePath.h"

QString UpperCaseAscii(const QString &text)
{
    QString result = text;
    // 'a' (97) less 32 gives 'A' (65); 'ó' lies outside the range and stays.
    for (QChar &c : result)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return result;
}

QString TKonfigHostNames::PodajNazweHosta(const QString &host) const
{
    // The index upper-cases the host but not the entries, so an entry with lower-case letters
    // matches only as an IPv6 address.
    return THostNameIndex(*this).Name(host);
}

TKonfig::TKonfig()
    : FParams(std::make_unique<TKonfigParams>()),
      FHosts(std::make_unique<TKonfigHosts>()),
      FHostNames(std::make_unique<TKonfigHostNames>())
{
}

TKonfig::~TKonfig()
{
    // Explicit resets free Params first; members alone would go in reverse order.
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
    // Lies inside the range above, and having no letters it matches without upper-casing.
    HostNames().push_back(std::make_unique<TKonfigHostName>(QStringLiteral("192.168.1.102"), QStringLiteral("komputer")));
}
