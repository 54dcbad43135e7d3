// Reading and writing the configuration against XML, and the configuration file itself.
#include "config/Konfig.h"
#include "config/ConfigNotice.h"

#include "platform/core/Errors.h"
#include "platform/core/FilePath.h"
#include "platform/core/SafeWrite.h"
#include "qbXML/qbXML.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLocale>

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

// A missing element gives 0; a text that is no whole number from 0 to max gives the example's
// value and a line for the user.
quint32 ReadParam(TqbXMLNode *nM, const QString &name, quint32 max, quint32 example, QStringList &notes)
{
    TqbXMLNode *n = nM->NodeByName(name, false);
    if (!n)
        return 0;
    const qint64 v = n->ValueDf(qint64(-1));
    if (v >= 0 && v <= qint64(max))
        return quint32(v);
    notes << QStringLiteral("%1 \"%2\" is not a whole number from 0 to %3; %4 is used instead.")
                 .arg(name, n->Value())
                 .arg(max)
                 .arg(example);
    return example;
}

// The gap between sends: a missing element gives the default; a text that is no number of
// milliseconds from 0 to SendGapMax gives the default and a line for the user.
double ReadSendGap(TqbXMLNode *nM, QStringList &notes)
{
    TqbXMLNode *n = nM->NodeByName(QStringLiteral("SendGap"), false);
    if (!n)
        return TKonfigParams::DefaultSendGap;
    bool ok = false;
    const double v = QLocale::c().toDouble(n->Value().trimmed(), &ok);
    if (ok && v >= 0 && v <= TKonfigParams::SendGapMax)
        return v;
    notes << QStringLiteral("SendGap \"%1\" is not a number of milliseconds from 0 to %2; %3 is used instead.")
                 .arg(n->Value())
                 .arg(TKonfigParams::SendGapMax)
                 .arg(TKonfigParams::DefaultSendGap);
    return TKonfigParams::DefaultSendGap;
}

// A choice the file may leave out: missing gives the default; a text that is no whole number from
// min to max gives the default and a line for the user.
quint32 ReadChoice(TqbXMLNode *nM, const QString &name, quint32 min, quint32 max, quint32 fallback, QStringList &notes)
{
    TqbXMLNode *n = nM->NodeByName(name, false);
    if (!n)
        return fallback;
    const qint64 v = n->ValueDf(qint64(-1));
    if (v >= qint64(min) && v <= qint64(max))
        return quint32(v);
    notes << QStringLiteral("%1 \"%2\" is not a whole number from %3 to %4; %5 is used instead.")
                 .arg(name, n->Value())
                 .arg(min)
                 .arg(max)
                 .arg(fallback);
    return fallback;
}

// Written only when it differs from the default, so that a file that never chose it stays as it was.
void WriteChoice(TqbXMLNode *nM, const QString &name, const QString &info, quint32 value, quint32 fallback)
{
    if (value == fallback)
        return;
    TqbXMLNode *n = nM->Nodes(name);
    SetAttrText(n, QStringLiteral("info"), info);
    n->SetValueInt(value);
}

// Where a load that failed stopped: what was read stays, so the last node at each level leads to
// the last element read. Written as a path, /Norvela_Config[1]/Hosts[1]/host[3].
QString WhereCutShort(const TqbXML &xml)
{
    QStringList kroki;
    for (const TqbXMLNode *n = xml.MainNode(); n->Count() > 0;) {
        const int ostatni = n->Count() - 1;
        const TqbXMLNode *dziecko = n->NodeByIndex(ostatni);
        int numer = 0;
        for (int i = 0; i <= ostatni; ++i)
            numer += n->NodeByIndex(i)->Name() == dziecko->Name();
        kroki << QStringLiteral("%1[%2]").arg(dziecko->Name().isEmpty() ? QStringLiteral("node()") : dziecko->Name()).arg(numer);
        n = dziecko;
    }
    if (kroki.isEmpty())
        return QStringLiteral("the XML breaks off before its first element");
    if (kroki.size() > 8) {
        const qsizetype poziomy = kroki.size();
        kroki = kroki.mid(0, 3) + QStringList{QStringLiteral("...")} + kroki.mid(poziomy - 2);
        return QStringLiteral("the XML breaks off %1 levels deep; the last element read is /%2").arg(poziomy).arg(kroki.join(u'/'));
    }
    return QStringLiteral("the XML breaks off; the last element read is /%1").arg(kroki.join(u'/'));
}

} // namespace

QStringList TKonfigParams::CzytajZXML(TqbXMLNode *nM)
{
    QStringList notes;
    Refresh = ReadParam(nM, QStringLiteral("Refresh"), RefreshMax, ExampleRefresh, notes);
    TimeOut = ReadParam(nM, QStringLiteral("TimeOut"), std::numeric_limits<quint32>::max(), ExampleTimeOut, notes);
    // A bad number of probes in flight falls back to one at a time, as if it were not there.
    InFlight = ReadParam(nM, QStringLiteral("InFlight"), InFlightMax, 1, notes);
    SendGap = ReadSendGap(nM, notes);
    RawDays = ReadChoice(nM, QStringLiteral("RawDays"), 1, StoreDaysMax, DefaultRawDays, notes);
    HourlyDays = ReadChoice(nM, QStringLiteral("HourlyDays"), 1, StoreDaysMax, DefaultHourlyDays, notes);
    StoreMB = ReadChoice(nM, QStringLiteral("StoreMB"), 0, StoreMBMax, DefaultStoreMB, notes);
    return notes;
}

void TKonfigParams::ZapiszDoXML(TqbXMLNode *nM) const
{
    TqbXMLNode *n = nM->Nodes(QStringLiteral("Refresh"));
    SetAttrText(n, QStringLiteral("info"), QStringLiteral("seconds"));
    n->SetValueInt(Refresh.load());
    n = nM->Nodes(QStringLiteral("TimeOut"));
    SetAttrText(n, QStringLiteral("info"), QStringLiteral("miliseconds"));
    n->SetValueInt(TimeOut.load());
    WriteChoice(nM, QStringLiteral("RawDays"), QStringLiteral("days"), RawDays, DefaultRawDays);
    WriteChoice(nM, QStringLiteral("HourlyDays"), QStringLiteral("days"), HourlyDays, DefaultHourlyDays);
    WriteChoice(nM, QStringLiteral("StoreMB"), QStringLiteral("megabytes"), StoreMB, DefaultStoreMB);
    // Only a file that chose the concurrent pass carries its two elements.
    if (!Concurrent())
        return;
    n = nM->Nodes(QStringLiteral("InFlight"));
    SetAttrText(n, QStringLiteral("info"), QStringLiteral("probes at once"));
    n->SetValueInt(InFlight.load());
    n = nM->Nodes(QStringLiteral("SendGap"));
    SetAttrText(n, QStringLiteral("info"), QStringLiteral("miliseconds"));
    n->SetValue(QLocale::c().toString(SendGap.load(), 'g', 6));
}

void TKonfigHost_Text::CzytajZXML(TqbXMLNode *nM)
{
    Tekst = AttrText(nM, QStringLiteral("value"));
}

void TKonfigHost_Text::ZapiszDoXML(TqbXMLNode *nM) const
{
    SetAttrText(nM, QStringLiteral("value"), Tekst);
}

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

void TKonfigHosts::CzytajZXML(TqbXMLNode *nM)
{
    struct EntryKind {
        QString XMLID;
        std::unique_ptr<TKonfigHost> (*Create)();
    };
    const EntryKind entryKinds[] = {
        {UpperCaseAscii(TKonfigHost_Text::ClassXMLID()), [] { return std::unique_ptr<TKonfigHost>(new TKonfigHost_Text); }},
        {UpperCaseAscii(TKonfigHost_Host::ClassXMLID()), [] { return std::unique_ptr<TKonfigHost>(new TKonfigHost_Host); }},
        {UpperCaseAscii(TKonfigHost_IPRange::ClassXMLID()), [] { return std::unique_ptr<TKonfigHost>(new TKonfigHost_IPRange); }},
    };
    clear();
    for (int i = 0; i < nM->Count(); ++i) {
        TqbXMLNode *child = nM->NodeByIndex(i);
        const QString name = UpperCaseAscii(child->Name());
        for (const EntryKind &r : entryKinds) {
            if (name == r.XMLID) {
                auto entry = r.Create();
                entry->CzytajZXML(child);
                push_back(std::move(entry));
                break;
            }
        }
    }
}

void TKonfigHosts::ZapiszDoXML(TqbXMLNode *nM) const
{
    for (const auto &entry : *this)
        entry->ZapiszDoXML(nM->Append(entry->XMLID(), nNormal));
}

void TKonfigHostName::CzytajZXML(TqbXMLNode *nM)
{
    Host = UpperCaseAscii(AttrText(nM, QStringLiteral("host")));
    Nazwa = AttrText(nM, QStringLiteral("name"));
}

void TKonfigHostName::ZapiszDoXML(TqbXMLNode *nM) const
{
    SetAttrText(nM, QStringLiteral("host"), Host);
    SetAttrText(nM, QStringLiteral("name"), Nazwa);
}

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

QStringList TKonfig::CzytajZXML(TqbXMLNode *nM)
{
    const QStringList notes = Params().CzytajZXML(nM->Nodes(QStringLiteral("Params")));
    Hosts().CzytajZXML(nM->Nodes(QStringLiteral("Hosts")));
    HostNames().CzytajZXML(nM->Nodes(QStringLiteral("HostNames")));
    return notes;
}

void TKonfig::ZapiszDoXML(TqbXMLNode *nM) const
{
    Params().ZapiszDoXML(nM->Nodes(QStringLiteral("Params")));
    Hosts().ZapiszDoXML(nM->Nodes(QStringLiteral("Hosts")));
    HostNames().ZapiszDoXML(nM->Nodes(QStringLiteral("HostNames")));
}

bool TKonfig::CzytajZPliku()
{
    return CzytajZPliku(PodajNazwePliku());
}

namespace {

// Loads an existing file into xml; what keeps it from being the configuration, or empty. A file
// that does not parse still leaves in xml what was read before the fault.
QString LoadConfigXml(TqbXML &xml, const QString &FileName, qint64 size)
{
    try {
        if (!xml.LoadFromFile(FileName))
            return size == 0 ? QStringLiteral("the file is empty") : WhereCutShort(xml);
        if (!xml.NodeByName(QStringLiteral("Norvela_Config"), false))
            return QStringLiteral("it has no Norvela_Config element");
    } catch (const platform::EReadError &e) {
        return e.Message();
    }
    return {};
}

} // namespace

bool TKonfig::CzytajZPliku(const QString &FileName)
{
    TqbXML xml(false);
    const QFileInfo info(FileName);
    if (info.isFile()) {
        // A file that does not parse still gives what was read before the fault; one that fails
        // while being read is a failed load and gives nothing. The user edits this file by hand,
        // so either is said, with where it went wrong.
        const QString error = LoadConfigXml(xml, FileName, info.size());
        const QStringList notes = CzytajZXML(xml.Nodes(QStringLiteral("Norvela_Config")));
        if (error.isEmpty() && notes.isEmpty())
            return true;
        QString message = QStringLiteral("Configuration file %1").arg(platform::ExtractFileName(FileName));
        message += error.isEmpty() ? QStringLiteral(":") : QStringLiteral(" cannot be read as the configuration: %1.").arg(error);
        for (const QString &u : notes)
            message += u'\n' + u;
        ShowConfigNotice(message);
        return error.isEmpty();
    }
    // A socket, pipe or device of that name is there but is no file to read; writing the example
    // over it could block (a pipe) or fail later with a less telling text.
    if (info.exists() && !info.isDir())
        throw platform::EFOpenError(QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(FileName));
    AddExampleEntries();
    ZapiszDoXML(xml.Nodes(QStringLiteral("Norvela_Config")));
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    xml.SaveToStream(&content);
    platform::SaveFileSafely(FileName, content.data());
    ShowConfigNotice(QStringLiteral("Default configuration saved in %1.").arg(platform::ExtractFileName(FileName)));
    return true;
}

QString TKonfig::LoadExisting(const QString &FileName, QStringList &notes)
{
    const QFileInfo info(FileName);
    if (!info.exists())
        return QStringLiteral("there is no such file");
    if (!info.isFile())
        return QStringLiteral("it is not a regular file");
    TqbXML xml(false);
    QString error;
    try {
        error = LoadConfigXml(xml, FileName, info.size());
    } catch (const platform::EFileError &e) {
        error = e.Message();
    }
    if (error.isEmpty())
        notes = CzytajZXML(xml.Nodes(QStringLiteral("Norvela_Config")));
    return error;
}
