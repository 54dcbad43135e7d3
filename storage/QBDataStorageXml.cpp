/*
 * Maps the storage passes of a component onto nodes of the shared settings document instead of a
 * file of its own. Opening a pass creates a TPlik handle, choosing a kind of data points it at the
 * matching element, values are read or written through ValueNode, and closing frees the handle.
 * Writes change the document in memory; ZapiszDoPliku asks for it to be saved.
 */
#include "storage/QBDataStorageXml.h"

#include "qbXML/qbXML.h"

TQBDataStorageXml::TQBDataStorageXml(QObject *AOwner)
    : TQBStorage(AOwner)
{
    UstalNazwePliku();
    SetPrzesunOknoJesliZaEkranem(true);
}

void TQBDataStorageXml::UstalNazwePliku()
{
    FNazwaPliku = WspolnyXML() ? WspolnyXML()->NazwaPliku() : QString();
}

bool TQBDataStorageXml::OtworzPlik(const QString &, void *&Plik, bool)
{
    auto *file = new TPlik;
    // The section name is copied when the pass opens, so changing Sekcja during the pass does not
    // redirect it. ZamknijPlik frees this handle.
    file->Sekcja = Sekcja();
    Plik = file;
    return true;
}

bool TQBDataStorageXml::UstawTypDanych(void *Plik, TTypDanychZap Typ)
{
    auto *file = static_cast<TPlik *>(Plik);
    file->typ = Typ;
    // With no shared document the element stays null; reads then report a missing value and writes
    // do nothing.
    file->nBiez = WspolnyXML() ? WspolnyXML()->GetNode(file->Sekcja, Typ) : nullptr;
    return true;
}

TqbXMLNode *TQBDataStorageXml::ValueNode(const TPlik &file, const QString &name, bool create)
{
    if (!file.nBiez)
        return nullptr;
    if (file.typ != tzKomponenty)
        return file.nBiez->NodeByName(name, create, nNormal, false);
    // "Component.Property": split at the first point only, both parts required.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // "Edit1.Font.Size" gives component "Edit1" and property "Font.Size". A name without a point,
    // ".Text" and "Edit1." are refused before any node is created.
    if (dot <= 0 || dot == name.size() - 1)
        return nullptr;
    TqbXMLNode *component = file.nBiez->NodeByName(name.left(dot), create, nNormal, false);
    if (!component)
        return nullptr;
    return component->NodeByName(name.mid(dot + 1), create, nNormal, false);
}

void TQBDataStorageXml::ZapiszWartosc(void *Plik, const QString &Nazwa, const QString &Wartosc)
{
    if (TqbXMLNode *w = ValueNode(*static_cast<TPlik *>(Plik), Nazwa, true))
        w->SetValue(Wartosc);
}

bool TQBDataStorageXml::CzytajWartosc(void *Plik, const QString &Nazwa, QString &Wartosc)
{
    TqbXMLNode *w = ValueNode(*static_cast<TPlik *>(Plik), Nazwa, false);
    if (!w)
        return false;
    Wartosc = w->Value();
    return true;
}

void TQBDataStorageXml::ZamknijPlik(void *Plik, bool)
{
    delete static_cast<TPlik *>(Plik);
}

void TQBDataStorageXml::PoZmiennych(void *Plik, bool Zapis)
{
    TqbXMLNode *nBiez = static_cast<TPlik *>(Plik)->nBiez;
    // An element is set only when the shared document exists, so this check also covers the uses
    // of WspolnyXML() below.
    if (!nBiez)
        return;
    TqbXML *xml = WspolnyXML()->xml();
    if (Zapis) {
        if (OnZapiszZmienne)
            OnZapiszZmienne(this, xml, nBiez);
        if (OnZapiszZmienneGlobal)
            OnZapiszZmienneGlobal(this, xml, WspolnyXML()->GetGlobalNode());
    } else {
        // Reading runs the global handler before the component's own, the reverse of writing, so
        // the component's handler has the last word on what both of them set.
        if (OnCzytajZmienneGlobal)
            OnCzytajZmienneGlobal(this, xml, WspolnyXML()->GetGlobalNode());
        if (OnCzytajZmienne)
            OnCzytajZmienne(this, xml, nBiez);
    }
}

TqbXMLNode *TQBDataStorageXml::GetSekcjaNode(const QString &Sekcja)
{
    TqbXML *xml = WspolnyXML() ? WspolnyXML()->xml() : nullptr;
    return xml ? xml->NodeByName(Sekcja, true, nNormal) : nullptr;
}

TqbXMLNode *TQBDataStorageXml::GetDataNode()
{
    return WspolnyXML() ? WspolnyXML()->GetNode(Sekcja(), tzUserData) : nullptr;
}

void TQBDataStorageXml::ZapiszDoPliku()
{
    if (WspolnyXML())
        WspolnyXML()->Zapisz();
}

void TQBDataStorageXml::UstawKlucz(const QString &Value)
{
    if (WspolnyXML())
        WspolnyXML()->SetKlucz(Value);
}
