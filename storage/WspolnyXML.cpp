/*
 * Keeps the settings XML in memory between loading and saving. Asking for the document or a node
 * goes through ReadIfNeeded, which calls Czytaj while there is no document yet; Zapisz later
 * serialises the same tree under the same key. FUnreadable ties the two ends together: it is up
 * while a load runs, stays up if the load throws, and makes Zapisz do nothing. The process-wide
 * object sits in Instance() until WspolnyXML_Zakoncz takes it out.
 */
#include "storage/WspolnyXML.h"

#include "cipher/Diamond.h"
#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"
#include "platform/core/FilePath.h"
#include "platform/core/SafeWrite.h"
#include "qbXML/qbXML.h"

#include <QBuffer>
#include <QFile>

#include <cstdio>

// These are the element names GetNode looks up or creates, so renaming one leaves data saved under
// the old name unfound. A value outside the switch gives an empty name.
QString DataKindName(TTypDanychZap typ)
{
    switch (typ) {
    case tzUserData: return QStringLiteral("UserData");
    case tzKomponenty: return QStringLiteral("Comp");
    case tzFormPoz: return QStringLiteral("FormPos");
    }
    return {};
}

TQBDataStorageXml_WspolnyXML::TQBDataStorageXml_WspolnyXML()
    : TQBDataStorageXml_WspolnyXML(platform::ProgramFileName(QStringLiteral(".xml")))
{
}

TQBDataStorageXml_WspolnyXML::TQBDataStorageXml_WspolnyXML(const QString &NazwaPliku)
    : FNazwaPliku(NazwaPliku)
{
}

TQBDataStorageXml_WspolnyXML::~TQBDataStorageXml_WspolnyXML() = default;

void TQBDataStorageXml_WspolnyXML::SetKlucz(const QString &Value)
{
    // The document's existence is the lock, even after a failed load, so a save uses the key the
    // file was read with.
    if (!FXml)
        FKlucz = Value;
}

void TQBDataStorageXml_WspolnyXML::ReadIfNeeded()
{
    if (!FXml)
        Czytaj();
}

TqbXML *TQBDataStorageXml_WspolnyXML::xml()
{
    ReadIfNeeded();
    return FXml.get();
}

void TQBDataStorageXml_WspolnyXML::Czytaj()
{
    // The document exists from here on, so a file that fails to open is not tried again.
    if (!FXml)
        FXml = std::make_unique<TqbXML>(false);
    // Until the file has been read whole, the document is not what the file holds: writing it
    // would replace every section of other windows and programs with next to nothing.
    FUnreadable = true;
    if (FKlucz.isEmpty())
        FXml->LoadFromFile(FNazwaPliku, false, {}, false);
    else
        ReadEncrypted();
    FUnreadable = false;
}

void TQBDataStorageXml_WspolnyXML::ReadEncrypted()
{
    const QByteArray klucz = platform::ToAnsi(FKlucz);
    // A missing file is no failure: returning normally lets Czytaj clear FUnreadable, so a later
    // save may create the file.
    if (!QFile::exists(FNazwaPliku))
        return;
    QFile file(FNazwaPliku);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FNazwaPliku, file.errorString()));
    QBuffer bufor;
    bufor.setData(file.readAll());
    // readAll cannot report an error itself, so a read cut short shows only here.
    if (file.error() != QFileDevice::NoError)
        throw platform::EReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(FNazwaPliku, file.errorString()));
    file.close();
    // Deciphering works in place, hence ReadWrite; the seek below puts the load at the start of
    // the plain text.
    bufor.open(QIODevice::ReadWrite);
    if (!DeszyfrujStrumien(bufor, klucz))
        throw platform::EReadError(QStringLiteral("Cannot read file \"%1\". It cannot be deciphered").arg(FNazwaPliku));
    bufor.seek(0);
    FXml->LoadFromStream(&bufor, false, {}, false);
}

namespace {
TSettingsNotice &Notice()
{
    static TSettingsNotice notice;
    return notice;
}

void TellNotSaved(const QString &why)
{
    const QString text = QStringLiteral("The settings were not saved: %1").arg(why);
    if (Notice())
        Notice()(text);
    else
        std::fprintf(stderr, "norvela: %s\n", qUtf8Printable(text));
}
} // namespace

void SetSettingsNotice(TSettingsNotice notice)
{
    Notice() = std::move(notice);
}

void TQBDataStorageXml_WspolnyXML::Zapisz()
{
    if (!FXml || FUnreadable)
        return;
    // The settings of this run are lost, but the program goes on; the user hears of it.
    try {
        FXml->SetSaveEmptyAttr(true);
        FXml->SetSaveEmptyNode(true);
        FXml->SetTrimData(false);
        // The document is serialised and enciphered in memory first, so a failure in either step
        // comes before the file is touched.
        QBuffer bufor;
        bufor.open(QIODevice::ReadWrite);
        FXml->SaveToStream(&bufor, false, {});
        // Never the plain text under a key: a failed encipherment writes nothing.
        if (!FKlucz.isEmpty() && !SzyfrujStrumien(bufor, platform::ToAnsi(FKlucz)))
            return TellNotSaved(QStringLiteral("they cannot be enciphered."));
        platform::SaveFileSafely(FNazwaPliku, bufor.data());
    } catch (const std::exception &e) {
        TellNotSaved(QString::fromUtf8(e.what()));
    } catch (...) {
        TellNotSaved(QStringLiteral("an unknown error."));
    }
}

TqbXMLNode *TQBDataStorageXml_WspolnyXML::GetNode(const QString &Sekcja, TTypDanychZap typ)
{
    ReadIfNeeded();
    if (!FXml)
        return nullptr;
    TqbXMLNode *sekcja = FXml->NodeByName(Sekcja, true, nNormal);
    return sekcja->NodeByName(DataKindName(typ), true, nNormal, false);
}

TqbXMLNode *TQBDataStorageXml_WspolnyXML::GetGlobalNode()
{
    ReadIfNeeded();
    if (!FXml)
        return nullptr;
    return FXml->Nodes(QStringLiteral("global"));
}

namespace {
// Created during start-up, before any window.
std::unique_ptr<TQBDataStorageXml_WspolnyXML> &Instance()
{
    static std::unique_ptr<TQBDataStorageXml_WspolnyXML> instancja =
        std::make_unique<TQBDataStorageXml_WspolnyXML>();
    return instancja;
}
// Initialising this constant is what calls Instance() at start-up; the comma expression only
// supplies a value. The constructor just works out the file name and reads nothing.
[[maybe_unused]] const bool createdAtStart = (Instance(), true);
} // namespace

TQBDataStorageXml_WspolnyXML *WspolnyXML()
{
    return Instance().get();
}

void WspolnyXML_Zakoncz()
{
    // Taken out before saving, so WspolnyXML() already gives nullptr during the save and a second
    // call finds nothing to do. The object is freed on return.
    std::unique_ptr<TQBDataStorageXml_WspolnyXML> previous = std::move(Instance());
    if (previous && previous->AutoZapis())
        previous->Zapisz();
}

std::unique_ptr<TQBDataStorageXml_WspolnyXML>
WspolnyXML_Zamien(std::unique_ptr<TQBDataStorageXml_WspolnyXML> replacement)
{
    // After the swap the parameter holds the old instance, which goes back to the caller without
    // being saved.
    std::swap(replacement, Instance());
    return replacement;
}
