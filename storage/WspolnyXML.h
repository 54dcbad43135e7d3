#pragma once
// The one settings document that every XML-backed storage of the process shares. It is read from
// disk at the first access and written back once, after the message loop has ended.
#include "storage/StorageTypes.h"

#include <QString>
#include <functional>
#include <memory>

class TqbXML;
class TqbXMLNode;

class TQBDataStorageXml_WspolnyXML
{
public:
    // The executable's name with the extension replaced by ".xml", in the folder of the program's
    // files (beside the configuration file).
    TQBDataStorageXml_WspolnyXML();
    // Any other file (tests, tools).
    explicit TQBDataStorageXml_WspolnyXML(const QString &NazwaPliku);
    ~TQBDataStorageXml_WspolnyXML();
    TQBDataStorageXml_WspolnyXML(const TQBDataStorageXml_WspolnyXML &) = delete;
    TQBDataStorageXml_WspolnyXML &operator=(const TQBDataStorageXml_WspolnyXML &) = delete;

    // The document; reads the file first when nobody has asked yet.
    TqbXML *xml();
    QString Klucz() const { return FKlucz; }
    // Taken only before the first access; later assignments are ignored.
    void SetKlucz(const QString &Value);
    QString NazwaPliku() const { return FNazwaPliku; }
    bool AutoZapis() const { return FAutoZapis; }
    void SetAutoZapis(bool Value) { FAutoZapis = Value; }

    // Loads the file into the document (creating the document first). A file that exists but
    // cannot be opened, read or deciphered raises the platform's file error; the document then
    // stays empty, and Zapisz leaves the file alone unless a later read succeeds.
    void Czytaj();
    // Writes the document, plain or enciphered; never raises. A failed write leaves the old file
    // as it was and is told, once, to the settings notice.
    void Zapisz();

    // The kind's element inside the top-level element Sekcja, both created when missing.
    TqbXMLNode *GetNode(const QString &Sekcja, TTypDanychZap typ);
    // The top-level element "global", created when missing.
    TqbXMLNode *GetGlobalNode();

private:
    void ReadIfNeeded();
    void ReadEncrypted();

    std::unique_ptr<TqbXML> FXml;
    QString FNazwaPliku;
    QString FKlucz;
    bool FAutoZapis = true;
    bool FUnreadable = false;   // the last read of an existing file failed
};

// Where a failed save of the settings is told: the window shows it while it exists; without a
// handler the text goes to standard error. Main thread only.
using TSettingsNotice = std::function<void(const QString &Text)>;
void SetSettingsNotice(TSettingsNotice notice);

// The process-wide instance: created at start-up, nullptr after WspolnyXML_Zakoncz().
TQBDataStorageXml_WspolnyXML *WspolnyXML();
// Program end, after the message loop: write when AutoZapis is set, then free the instance.
void WspolnyXML_Zakoncz();
// Puts another instance in place of the process-wide one and hands back the old one (tests).
std::unique_ptr<TQBDataStorageXml_WspolnyXML>
WspolnyXML_Zamien(std::unique_ptr<TQBDataStorageXml_WspolnyXML> replacement);
