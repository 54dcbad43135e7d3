#pragma once
// The storage component that forms carry: its sections live in the shared settings document.
#include "storage/QBStorage.h"
#include "storage/WspolnyXML.h"

#include <functional>

class TqbXML;
class TqbXMLNode;

// Sender is the storage, xml the shared document, node the element the handler reads or fills.
using TOnDataSaveCzytZap = std::function<void(QObject *Sender, TqbXML *xml, TqbXMLNode *node)>;

class TQBDataStorageXml : public TQBStorage
{
    Q_OBJECT
public:
    // The handle of one pass.
    struct TPlik {
        QString Sekcja;
        TTypDanychZap typ = tzKomponenty;
        TqbXMLNode *nBiez = nullptr; // the selected kind's element, not owned
    };

    explicit TQBDataStorageXml(QObject *AOwner);

    TOnDataSaveCzytZap OnCzytajZmienne;
    TOnDataSaveCzytZap OnZapiszZmienne;
    TOnDataSaveCzytZap OnCzytajZmienneGlobal;
    TOnDataSaveCzytZap OnZapiszZmienneGlobal;

    // The top-level element Sekcja of the shared document, created when missing.
    static TqbXMLNode *GetSekcjaNode(const QString &Sekcja);
    // "UserData" of this component's section as Sekcja stands now.
    TqbXMLNode *GetDataNode();
    // Writes the shared document to disk now.
    static void ZapiszDoPliku();
    // Sets the shared document's key; effective only before its first access.
    static void UstawKlucz(const QString &Value);

protected:
    void UstalNazwePliku() override;
    bool OtworzPlik(const QString &NazwaPliku, void *&Plik, bool Zapis) override;
    bool UstawTypDanych(void *Plik, TTypDanychZap Typ) override;
    void ZapiszWartosc(void *Plik, const QString &Nazwa, const QString &Wartosc) override;
    bool CzytajWartosc(void *Plik, const QString &Nazwa, QString &Wartosc) override;
    void ZamknijPlik(void *Plik, bool Zapis) override;
    void PoZmiennych(void *Plik, bool Zapis) override;

private:
    // The element that holds the value name of the selected kind; nullptr when it cannot be
    // addressed, or (without create) when it is missing.
    static TqbXMLNode *ValueNode(const TPlik &file, const QString &name, bool create);
};
