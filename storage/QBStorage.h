#pragma once
// A non-visual component that remembers its owner form's geometry and scale, chosen properties of
// the form's components and registered user variables between runs. Where the data lives is up to
// the backend, through seven operations it implements.
#include "platform/core/Events.h"
#include "platform/ui/Form.h"
#include "storage/StorageTypes.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>

class TQBStorage : public QObject
{
    Q_OBJECT
public:
    enum TSaveReadItem {
        sriKomponenty = 0x1, // the form's geometry and the Wlasciwosci entries
        sriZmienne = 0x2,    // the user variables
    };
    Q_DECLARE_FLAGS(TSaveReadItemSet, TSaveReadItem)

    // Hooks the owner's OnShow and OnCloseQuery when the owner is a form.
    explicit TQBStorage(QObject *AOwner);
    ~TQBStorage() override;

    bool Aktywny() const { return FAktywny; }
    virtual void SetAktywny(bool Value);
    bool AutoSekcja() const { return FAutoSekcja; }
    void SetAutoSekcja(bool Value);
    bool PrzesunOknoJesliZaEkranem() const { return FPrzesunOknoJesliZaEkranem; }
    void SetPrzesunOknoJesliZaEkranem(bool Value) { FPrzesunOknoJesliZaEkranem = Value; }
    QString Sekcja() const { return FSekcja; }
    // Ignored while AutoSekcja is set: the owner's name is taken again.
    void SetSekcja(const QString &Value);
    QStringList &Wlasciwosci() { return FWlasciwosci; }
    const QStringList &Wlasciwosci() const { return FWlasciwosci; }
    void SetWlasciwosci(const QStringList &Value) { FWlasciwosci = Value; }
    bool TylkoPierwszeShow() const { return FTylkoPierwszeShow; }
    void SetTylkoPierwszeShow(bool Value) { FTylkoPierwszeShow = Value; }
    bool ZachowajPozFormy() const { return FZachowajPozFormy; }
    void SetZachowajPozFormy(bool Value) { FZachowajPozFormy = Value; }
    bool ZachowajSizeFormy() const { return FZachowajSizeFormy; }
    void SetZachowajSizeFormy(bool Value) { FZachowajSizeFormy = Value; }
    bool ZachowajSkaleFormy() const { return FZachowajSkaleFormy; }
    void SetZachowajSkaleFormy(bool Value) { FZachowajSkaleFormy = Value; }
    bool MainDataStorage() const { return FMainDataStorage; }
    void SetMainDataStorage(bool Value) { FMainDataStorage = Value; }
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int Value) { FPixelsPerInch = Value > 0 ? Value : 96; }
    bool DoAlwaysOnZmianaSkali() const { return FDoAlwaysOnZmianaSkali; }
    void SetDoAlwaysOnZmianaSkali(bool Value) { FDoAlwaysOnZmianaSkali = Value; }

    TOnDataSaveWszProc BeforeCzytajWsz;
    TOnDataSaveWszProc BeforeZapiszWsz;
    TOnDataSaveWszProc AfterCzytajWsz;
    TOnDataSaveWszProc AfterZapiszWsz;
    TNotifyEvent AfterZmianaSkali;

    // The process-wide scale in percent; only a MainDataStorage may change it.
    virtual quint16 SkalaFormy() const;
    virtual void SetSkalaFormy(quint16 Value);
    static quint16 SkalaFormy_Min() { return 50; }
    static quint16 SkalaFormy_Max() { return 400; }
    double SkalaFormyMn(bool UwzglednijDPIEkranu) const;
    int SkalaFormy_Skaluj(int Wart, bool UwzglednijDPIEkranu) const;
    bool SkalaFormy_Edytuj();

    void CzytajWszystko(TSaveReadItemSet ARead);
    virtual void ZapiszWszystko(TSaveReadItemSet ASave);
    void CzytajKomponenty() { CzytajWszystko(sriKomponenty); }
    void CzytajZmienne() { CzytajWszystko(sriZmienne); }
    void ZapiszKomponenty() { ZapiszWszystko(sriKomponenty); }
    void ZapiszZmienne() { ZapiszWszystko(sriZmienne); }

    // Ignored for an empty name, no data, a negative raw size or a name already registered
    // (compared with letter case).
    void DodajZmienna(const TUserItemStore &UserItemStore);
    void DodajZmienna(const QString &Nazwa, void *Data, int Size, TUserItemType Typ);
    void WyczyscListeZmiennych() { FItemsUserStore.clear(); }

protected:
    // The backend: a pass opens a handle, selects kinds, stores or fetches named texts, closes.
    virtual void UstalNazwePliku() = 0;
    virtual bool OtworzPlik(const QString &NazwaPliku, void *&Plik, bool Zapis) = 0;
    virtual bool UstawTypDanych(void *Plik, TTypDanychZap Typ) = 0;
    virtual void ZapiszWartosc(void *Plik, const QString &Nazwa, const QString &Wartosc) = 0;
    virtual bool CzytajWartosc(void *Plik, const QString &Nazwa, QString &Wartosc) = 0;
    virtual void ZamknijPlik(void *Plik, bool Zapis) = 0;
    virtual void PoZmiennych(void *Plik, bool Zapis) = 0;

    QString FNazwaPliku;
    bool FAktywny = true;

private:
    platform::TForm *OwnerForm() const;
    void RefreshNames();
    int ReadNumber(void *Plik, const QString &name, int current);
    void FormShow(QObject *Sender);
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void ReadFormPosition(void *Plik);
    void WriteFormPosition(void *Plik);
    void ReadUserVariables(void *Plik);
    void WriteUserVariables(void *Plik);
    void ReadProperties(void *Plik);
    void WriteProperties(void *Plik);

    QStringList FWlasciwosci;
    QString FSekcja;
    bool FAutoSekcja = true;
    bool FZachowajPozFormy = true;
    bool FZachowajSizeFormy = true;
    bool FZachowajSkaleFormy = true;
    bool FPrzesunOknoJesliZaEkranem = false;
    TItemsUserStore FItemsUserStore;
    TNotifyEvent FSaveFormShow;
    platform::TCloseQueryEvent FSaveFormCloseQuery;
    platform::TForm *FHookedForm = nullptr;
    bool FTylkoPierwszeShow = true;
    bool FByloShow = false;
    bool FMainDataStorage = false;
    int FPixelsPerInch = 96;
    bool FDoAlwaysOnZmianaSkali = true;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TQBStorage::TSaveReadItemSet)
