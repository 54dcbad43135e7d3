// Reading and writing the configuration against XML, and the configuration file itself.
#include "config/Konfig.h"
#include "config/PokazInfo.h"

#include "platform/core/Errors.h"
#include "platform/core/FilePath.h"
#include "platform/core/SafeWrite.h"
#include "qbXML/qbXML.h"

#include <QBuffer>
#include <QFileInfo>

#include <limits>

namespace {

// A missing attribute reads as empty; reading never adds one.
QString AttrText(TqbXMLNode *nM, const QString &name)
{
    return nM->Attr()->AttrValueDf(name, QString());
}

void SetAttrText(TqbXMLNode *nM, const QString &name, const QString &value)
{
    nM->Attr()->Items(name)->SetValue(value);
}

// A number the unsigned 32-bit field cannot hold counts like any text that is not a number: 0.
quint32 ValueUInt32(TqbXMLNode *nM)
{
    // The value is taken as 64 bits so that the range test comes before the narrowing: 4294967297
    // gives 0, where a bare cast would give 1, and -1 gives 0 instead of 4294967295.
    const qint64 v = nM->ValueInt();
    return (v < 0 || v > qint64(std::numeric_limits<quint32>::max())) ? 0 : quint32(v);
}

} // namespace

void TKonfigParams::CzytajZXML(TqbXMLNode *nM)
{
    // Text that is no number in range is stored as 0; no default is put in its place here.
    Refresh = ValueUInt32(nM->Nodes(QStringLiteral("Refresh")));
    TimeOut = ValueUInt32(nM->Nodes(QStringLiteral("TimeOut")));
}

void TKonfigParams::ZapiszDoXML(TqbXMLNode *nM) const
{
    // The info attribute tells a person editing the file the unit. CzytajZXML does not read it, so
    // changing it does not rescale the number.
    TqbXMLNode *n = nM->Nodes(QStringLiteral("Refresh"));
    SetAttrText(n, QStringLiteral("info"), QStringLiteral("seconds"));
    n->SetValueInt(Refresh.load());
    n = nM->Nodes(QStringLiteral("TimeOut"));
    SetAttrText(n, QStringLiteral("info"), QStringLiteral("miliseconds"));
    n->SetValueInt(TimeOut.load());
}

void TKonfigHost_Text::CzytajZXML(TqbXMLNode *nM)
{
    Tekst = AttrText(nM, QStringLiteral("value"));
}

void TKonfigHost_Text::ZapiszDoXML(TqbXMLNode *nM) const
{
    SetAttrText(nM, QStringLiteral("value"), Tekst);
}

// The address is kept as written, unlike the host of a TKonfigHostName, which is folded to upper
// case.
void TKonfigHost_Host::CzytajZXML(TqbXMLNode *nM)
{
    Host = AttrText(nM, QStringLiteral("address"));
    Nazwa = AttrText(nM, QStringLiteral("name"));
}

void TKonfigHost_Host::ZapiszDoXML(TqbXMLNode *nM) const
{
    SetAttrText(nM, QStringLiteral("address"), Host);
    SetAttrText(nM, QStringLiteral("name"), Nazwa);
}

void TKonfigHost_IPRange::CzytajZXML(TqbXMLNode *nM)
{
    Range = AttrText(nM, QStringLiteral("range"));
}

void TKonfigHost_IPRange::ZapiszDoXML(TqbXMLNode *nM) const
{
    SetAttrText(nM, QStringLiteral("range"), Range);
}

// The element name of a child picks a factory from the table, and the new object then reads its
// own attributes. File order is kept, and a child whose name is not in the table is skipped.
void TKonfigHosts::CzytajZXML(TqbXMLNode *nM)
{
    struct Rodzaj {
        QString XMLID;
        std::unique_ptr<TKonfigHost> (*Utworz)();
    };
    const Rodzaj rodzaje[] = {
        {UpperCaseAscii(TKonfigHost_Text::ClassXMLID()), [] { return std::unique_ptr<TKonfigHost>(new TKonfigHost_Text); }},
        {UpperCaseAscii(TKonfigHost_Host::ClassXMLID()), [] { return std::unique_ptr<TKonfigHost>(new TKonfigHost_Host); }},
        {UpperCaseAscii(TKonfigHost_IPRange::ClassXMLID()), [] { return std::unique_ptr<TKonfigHost>(new TKonfigHost_IPRange); }},
    };
    // A second load replaces the entries instead of adding to them.
    clear();
    for (int i = 0; i < nM->Count(); ++i) {
        TqbXMLNode *child = nM->NodeByIndex(i);
        // The names in the table are folded the same way, so the case of ASCII letters in the file
        // does not matter.
        const QString name = UpperCaseAscii(child->Name());
        for (const Rodzaj &r : rodzaje) {
            if (name == r.XMLID) {
                auto entry = r.Utworz();
                entry->CzytajZXML(child);
                push_back(std::move(entry));
                break;
            }
        }
    }
}

// Appends without removing what nM already holds, so it needs a node without entries. The element
// name written must be one that CzytajZXML has in its table, or the entry is skipped at the next
// load.
void TKonfigHosts::ZapiszDoXML(TqbXMLNode *nM) const
{
    for (const auto &entry : *this)
        entry->ZapiszDoXML(nM->Append(entry->XMLID(), nNormal));
}

void TKonfigHostName::CzytajZXML(TqbXMLNode *nM)
{
    // Folded on reading, so a file read and written back has the host in upper case; the name
    // keeps its spelling.
    Host = UpperCaseAscii(AttrText(nM, QStringLiteral("host")));
    Nazwa = AttrText(nM, QStringLiteral("name"));
}

void TKonfigHostName::ZapiszDoXML(TqbXMLNode *nM) const
{
    SetAttrText(nM, QStringLiteral("host"), Host);
    SetAttrText(nM, QStringLiteral("name"), Nazwa);
}

// Takes each child as a pair whatever its element name, unlike TKonfigHosts. A missing attribute
// leaves that half of the pair empty.
void TKonfigHostNames::CzytajZXML(TqbXMLNode *nM)
{
    clear();
    for (int i = 0; i < nM->Count(); ++i) {
        auto pair = std::make_unique<TKonfigHostName>();
        pair->CzytajZXML(nM->NodeByIndex(i));
        push_back(std::move(pair));
    }
}

void TKonfigHostNames::ZapiszDoXML(TqbXMLNode *nM) const
{
    for (const auto &pair : *this)
        pair->ZapiszDoXML(nM->Append(QStringLiteral("HostName"), nNormal));
}

void TKonfig::CzytajZXML(TqbXMLNode *nM)
{
    Params().CzytajZXML(nM->Nodes(QStringLiteral("Params")));
    Hosts().CzytajZXML(nM->Nodes(QStringLiteral("Hosts")));
    HostNames().CzytajZXML(nM->Nodes(QStringLiteral("HostNames")));
}

void TKonfig::ZapiszDoXML(TqbXMLNode *nM) const
{
    Params().ZapiszDoXML(nM->Nodes(QStringLiteral("Params")));
    Hosts().ZapiszDoXML(nM->Nodes(QStringLiteral("Hosts")));
    HostNames().ZapiszDoXML(nM->Nodes(QStringLiteral("HostNames")));
}

void TKonfig::CzytajZPliku()
{
    CzytajZPliku(PodajNazwePliku());
}

// A regular file is loaded. Where there is none, example entries are put into this object and
// saved under the name, so that memory and file agree.
void TKonfig::CzytajZPliku(const QString &FileName)
{
    TqbXML xml(false);
    const QFileInfo info(FileName);
    if (info.isFile()) {
        // A file that does not parse still gives what was read before the fault; one that fails
        // while being read is a failed load and gives nothing.
        try {
            // An exception other than EReadError leaves the method before CzytajZXML, so the
            // configuration in memory stays as it was.
            xml.LoadFromFile(FileName);
        } catch (const platform::EReadError &) {
        }
        CzytajZXML(xml.Nodes(QStringLiteral("Norvela_Config")));
        return;
    }
    // A socket, pipe or device of that name is there but is no file to read; writing the example
    // over it could block (a pipe) or fail later with a less telling text.
    if (info.exists() && !info.isDir())
        throw platform::EFOpenError(QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(FileName));
    // Reached when nothing has that name, and also for a directory, which the test above lets
    // through to the save.
    DodajPrzykladoweWpisy();
    ZapiszDoXML(xml.Nodes(QStringLiteral("Norvela_Config")));
    // The XML is complete in memory before the file is touched, so a fault while building it
    // leaves no partial file.
    QBuffer tekst;
    tekst.open(QIODevice::WriteOnly);
    xml.SaveToStream(&tekst);
    // Comes before the message, so an exception from the save means that no success is announced.
    platform::SaveFileSafely(FileName, tekst.data());
    PokazInfo(QStringLiteral("Default configuration saved in %1.").arg(platform::ExtractFileName(FileName)));
}
