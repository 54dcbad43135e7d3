/*
 * Ties a form's life to a stored section: the owner's OnShow leads to a reading pass and its
 * OnCloseQuery to a writing pass. A pass refreshes the file name and section, opens a backend
 * handle, selects a kind of data before touching its values and closes the handle on leaving.
 * Reading restores geometry, then component properties, then user variables. The scale is
 * process-wide and lives in GlobalnaSkalaFormy, so the methods here only pass it on or compute
 * with it.
 */
#include "storage/QBStorage.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "storage/QBStorageSkalaFormyEditForm.h"
#include "storage/SkalaFormy.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

// The lambdas put on the form capture this, so the destructor has to take them off again if the
// form outlives the storage. The old handlers are copied before the replacement, since FormShow
// and FormCloseQuery call them.
TQBStorage::TQBStorage(QObject *AOwner)
    : QObject(AOwner)
{
    SetAutoSekcja(true);
    // The form's handlers that were there first stay in the chain; ours run before them.
    if (platform::TForm *f = OwnerForm()) {
        FHookedForm = f;
        FSaveFormShow = f->OnShow;
        FSaveFormCloseQuery = f->OnCloseQuery;
        f->OnShow = [this](QObject *Sender) { FormShow(Sender); };
        f->OnCloseQuery = [this](QObject *Sender, bool &CanClose) { FormCloseQuery(Sender, CanClose); };
    }
}

TQBStorage::~TQBStorage()
{
    // While the form itself is being torn down (it deletes its children last) it is no longer a
    // form and its handlers are gone: there is nothing to put back then.
    if (FHookedForm && OwnerForm() == FHookedForm) {
        FHookedForm->OnShow = FSaveFormShow;
        FHookedForm->OnCloseQuery = FSaveFormCloseQuery;
    }
    FSaveFormShow = nullptr;
    FSaveFormCloseQuery = nullptr;
}

// Null when the parent is no form. Nothing is hooked then and geometry is skipped, but a pass
// called directly still handles properties and variables.
platform::TForm *TQBStorage::OwnerForm() const
{
    return qobject_cast<platform::TForm *>(parent());
}

void TQBStorage::SetAktywny(bool Value)
{
    FAktywny = Value;
}

// Passing true also serves as a refresh: it takes the owner's objectName again. Passing false
// keeps the section name last in force until SetSekcja changes it.
void TQBStorage::SetAutoSekcja(bool Value)
{
    FAutoSekcja = Value;
    if (FAutoSekcja)
        FSekcja = parent() ? parent()->objectName() : QString();
}

void TQBStorage::SetSekcja(const QString &Value)
{
    if (FAutoSekcja)
        SetAutoSekcja(true);
    else
        FSekcja = Value;
}

// Runs at the start of each pass, because the owner may have been given its objectName after the
// constructor took it.
void TQBStorage::RefreshNames()
{
    UstalNazwePliku();
    if (FAutoSekcja)
        SetAutoSekcja(true);
}

quint16 TQBStorage::SkalaFormy() const
{
    return GlobalnaSkalaFormy.Skala();
}

void TQBStorage::SetSkalaFormy(quint16 Value)
{
    if (FMainDataStorage)
        GlobalnaSkalaFormy.SetSkala(Value);
}

// At a scale of 150, on a 120 ppi screen with FPixelsPerInch 96, this gives 1.5, or 1.5 * 120 / 96
// = 1.875 with the screen counted in. The setter turns values below 1 into 96, so the divisor is
// not zero.
double TQBStorage::SkalaFormyMn(bool UwzglednijDPIEkranu) const
{
    double mn = SkalaFormy() / 100.0;
    if (UwzglednijDPIEkranu)
        mn = mn * platform::Screen().PixelsPerInch() / FPixelsPerInch;
    return mn;
}

// At 150 percent without the screen factor, 5 becomes 7.5 and then 8, while 3 becomes 4.5 and then
// 4.
int TQBStorage::SkalaFormy_Skaluj(int Wart, bool UwzglednijDPIEkranu) const
{
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return static_cast<int>(std::nearbyint(Wart * SkalaFormyMn(UwzglednijDPIEkranu)));
}

// Keeps the pointer, not the data, so the variable must live as long as passes may run. The name
// is the key in the file; a second variable under it would share one stored text, so the first
// registration wins.
void TQBStorage::DodajZmienna(const TUserItemStore &UserItemStore)
{
    if (UserItemStore.Nazwa.isEmpty() || !UserItemStore.Data)
        return;
    if (UserItemStore.Typ == tiRawData && UserItemStore.Size < 0)
        return;
    for (const TUserItemStore &e : FItemsUserStore)
        if (e.Nazwa == UserItemStore.Nazwa)
            return;
    FItemsUserStore.push_back(UserItemStore);
}

void TQBStorage::DodajZmienna(const QString &Nazwa, void *Data, int Size, TUserItemType Typ)
{
    DodajZmienna(TUserItemStore{Nazwa, Data, Size, Typ});
}

namespace {
// Ends a pass when it is left, also by an error, so that the handle is always released.
class FileCloser
{
public:
    // Both passes capture Plik by reference, so the handle must be declared before the closer and
    // outlive it.
    FileCloser(std::function<void()> close) : FClose(std::move(close)) {}
    ~FileCloser() { FClose(); }
private:
    std::function<void()> FClose;
};
} // namespace

// If the file cannot be opened, the values stay as they are and the hooks still run. An exception
// inside the pass closes the handle but skips the After hooks.
void TQBStorage::CzytajWszystko(TSaveReadItemSet ARead)
{
    if (BeforeCzytajWsz)
        BeforeCzytajWsz(this);
    RefreshNames();
    void *Plik = nullptr;
    if (OtworzPlik(FNazwaPliku, Plik, false)) {
        FileCloser fileCloser([&] { ZamknijPlik(Plik, false); });
        if (ARead.testFlag(sriKomponenty)) {
            // Leaves another kind selected, which is why tzKomponenty is selected only afterwards.
            ReadFormPosition(Plik);
            if (UstawTypDanych(Plik, tzKomponenty))
                ReadProperties(Plik);
        }
        if (ARead.testFlag(sriZmienne))
            ReadUserVariables(Plik);
    }
    // With FZachowajSkaleFormy set, ReadFormPosition reaches AfterZmianaSkali through
    // GlobalnaSkalaFormy; calling it here too would report the scale twice.
    if (!FZachowajSkaleFormy && FDoAlwaysOnZmianaSkali && AfterZmianaSkali)
        AfterZmianaSkali(this);
    if (AfterCzytajWsz)
        AfterCzytajWsz(this);
}

void TQBStorage::ZapiszWszystko(TSaveReadItemSet ASave)
{
    if (BeforeZapiszWsz)
        BeforeZapiszWsz(this);
    RefreshNames();
    void *Plik = nullptr;
    if (OtworzPlik(FNazwaPliku, Plik, true)) {
        FileCloser fileCloser([&] { ZamknijPlik(Plik, true); });
        if (ASave.testFlag(sriZmienne))
            WriteUserVariables(Plik);
        if (ASave.testFlag(sriKomponenty)) {
            // One flag is enough to write the whole set of values. Which of them are used is
            // decided on reading.
            if (FZachowajPozFormy || FZachowajSizeFormy || FZachowajSkaleFormy)
                WriteFormPosition(Plik);
            if (UstawTypDanych(Plik, tzKomponenty))
                WriteProperties(Plik);
        }
    }
    if (AfterZapiszWsz)
        AfterZapiszWsz(this);
}

// A missing value, a text such as "12a" or a number too large for int yields current, so callers
// pass the value to keep.
int TQBStorage::ReadNumber(void *Plik, const QString &name, int current)
{
    QString text;
    if (!CzytajWartosc(Plik, name, text))
        return current;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : current;
}

void TQBStorage::WriteFormPosition(void *Plik)
{
    platform::TForm *f = OwnerForm();
    if (!f || !UstawTypDanych(Plik, tzFormPoz))
        return;
    const QRect r = f->NormalBounds();
    ZapiszWartosc(Plik, QStringLiteral("Width"), QString::number(r.width()));
    ZapiszWartosc(Plik, QStringLiteral("Height"), QString::number(r.height()));
    ZapiszWartosc(Plik, QStringLiteral("Top"), QString::number(r.top()));
    ZapiszWartosc(Plik, QStringLiteral("Left"), QString::number(r.left()));
    // Stored as the enumerator's number, so reordering TWindowState would change the meaning of
    // existing files.
    ZapiszWartosc(Plik, QStringLiteral("State"), QString::number(static_cast<int>(f->WindowState())));
    ZapiszWartosc(Plik, QStringLiteral("SkalaFormy"), QString::number(SkalaFormy()));
}

void TQBStorage::ReadFormPosition(void *Plik)
{
    if (!FZachowajPozFormy && !FZachowajSizeFormy && !FZachowajSkaleFormy)
        return;
    platform::TForm *f = OwnerForm();
    if (!f || !UstawTypDanych(Plik, tzFormPoz))
        return;
    // The scale comes before the size: the stored width and height belong to a form already
    // scaled, and scaling afterwards would change them again. A storage that is not the main one
    // ignores its own stored scale and brings the form, expected at 100 percent, to the process's
    // scale.
    if (FZachowajSkaleFormy) {
        if (FMainDataStorage)
            SetSkalaFormy(static_cast<quint16>(ReadNumber(Plik, QStringLiteral("SkalaFormy"), SkalaFormy())));
        else
            GlobalnaSkalaFormy.SkalujOkno(f);
    }
    const QRect desktop = platform::Screen().DesktopRect();
    // A resizable border is enough for the size to be restored, even with FZachowajSizeFormy off.
    if (FZachowajSizeFormy || (f->BorderStyle() == platform::bsSizeable || f->BorderStyle() == platform::bsSizeToolWin)) {
        // A stored size larger than the desktop would only cost memory for a window nobody sees
        // whole, and come back every run.
        const auto clampedSize = [&](const QString &name, int current, int desktopExtent) {
            const int v = ReadNumber(Plik, name, current);
            // On a desktop 1920 wide a stored 5000 becomes 1920. A value equal to the current one
            // passes unclamped, so a form already 2500 wide with nothing stored is not shrunk.
            return v == current ? v : std::min(v, desktopExtent > 0 ? std::min(desktopExtent, QWIDGETSIZE_MAX) : QWIDGETSIZE_MAX);
        };
        f->SetWidth(clampedSize(QStringLiteral("Width"), f->Width(), desktop.width()));
        f->SetHeight(clampedSize(QStringLiteral("Height"), f->Height(), desktop.height()));
    }
    if (!FZachowajPozFormy)
        return;
    // A position beyond Qt's largest window size is off every desktop; keeping to it keeps the
    // window system's sums of position and size in range.
    const auto placement = [&](const QString &name, int current) {
        return std::clamp(ReadNumber(Plik, name, current), -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    };
    f->SetTop(placement(QStringLiteral("Top"), f->Top()));
    f->SetLeft(placement(QStringLiteral("Left"), f->Left()));
    // Uses the size restored above. With a desktop from 0 to 1920, a left of 2000 goes to 0, while
    // a left of -100 with width 300 still shows 200 pixels and stays. Each axis is judged alone,
    // and the 64-bit sums cannot overflow.
    if (FPrzesunOknoJesliZaEkranem) {
        const qint64 top = f->Top(), left = f->Left();
        const qint64 newTop = (top + f->Height() <= desktop.top() || top >= qint64(desktop.top()) + desktop.height()) ? 0 : top;
        const qint64 newLeft = (left + f->Width() <= desktop.left() || left >= qint64(desktop.left()) + desktop.width()) ? 0 : left;
        if (newTop != top || newLeft != left) {
            f->SetTop(int(newTop));
            f->SetLeft(int(newLeft));
        }
    }
    // Reached only when the position is kept, so the window state is restored together with it.
    const int stan = ReadNumber(Plik, QStringLiteral("State"), f->WindowState());
    // A state the window cannot take leaves the rest of the restored geometry in place.
    if (stan < platform::wsNormal || stan > platform::wsMaximized)
        return;
    // An error here is dropped so that the properties and variables that follow are still read.
    try {
        f->SetWindowState(static_cast<platform::TWindowState>(stan));
    } catch (...) {
    }
}

// Strings are stored as they are, raw data as two upper-case digits per byte: the bytes 10 and 255
// become "0AFF".
void TQBStorage::WriteUserVariables(void *Plik)
{
    if (!UstawTypDanych(Plik, tzUserData))
        return;
    for (const TUserItemStore &e : FItemsUserStore) {
        QString text;
        if (e.Typ == tiString)
            text = *static_cast<const QString *>(e.Data);
        else
            text = QString::fromLatin1(QByteArray(static_cast<const char *>(e.Data), e.Size).toHex().toUpper());
        ZapiszWartosc(Plik, e.Nazwa, text);
    }
    // Called while tzUserData is still selected, and not at all if that selection failed.
    PoZmiennych(Plik, true);
}

namespace {
// Gives 0 to 15, or -1 for any other character. Lower case is accepted too, though the writer
// produces upper case.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}
} // namespace

void TQBStorage::ReadUserVariables(void *Plik)
{
    if (!UstawTypDanych(Plik, tzUserData))
        return;
    for (const TUserItemStore &e : FItemsUserStore) {
        QString text;
        // A variable with nothing stored keeps the value the program gave it.
        if (!CzytajWartosc(Plik, e.Nazwa, text))
            continue;
        if (e.Typ == tiString) {
            *static_cast<QString *>(e.Data) = text;
            continue;
        }
        if (2 * qint64(text.size()) < e.Size)
            continue;
        auto *dataBytes = static_cast<unsigned char *>(e.Data);
        for (int i = 0; i < e.Size && 2 * i + 1 < text.size(); ++i) {
            // The high digit comes first: "3F" gives 3 * 16 + 15 = 63.
            const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
            // A pair that is not two hexadecimal digits leaves its byte as it was.
            if (hi >= 0 && lo >= 0)
                dataBytes[i] = static_cast<unsigned char>(hi * 16 + lo);
        }
    }
    PoZmiennych(Plik, false);
}

void TQBStorage::FormShow(QObject *Sender)
{
    try {
        if (FAktywny && (!FTylkoPierwszeShow || !FByloShow)) {
            // Set before reading, so with FTylkoPierwszeShow a failed read is not tried again at
            // the next show.
            FByloShow = true;
            CzytajWszystko(sriKomponenty | sriZmienne);
        }
    } catch (...) {
        // The form's own handler runs even when reading fails; the error then travels on. On the
        // normal path it runs after reading and sees the restored values.
        if (FSaveFormShow)
            FSaveFormShow(Sender);
        throw;
    }
    if (FSaveFormShow)
        FSaveFormShow(Sender);
}

// The form's own handler goes first because it may refuse the closing, and then nothing is saved.
void TQBStorage::FormCloseQuery(QObject *Sender, bool &CanClose)
{
    if (FSaveFormCloseQuery)
        FSaveFormCloseQuery(Sender, CanClose);
    if (CanClose && FAktywny)
        ZapiszWszystko(sriKomponenty | sriZmienne);
}

bool TQBStorage::SkalaFormy_Edytuj()
{
    auto dialog = std::make_unique<TSkalaFormyEditForm>();
    dialog->Ustaw(this);
    // The size must be settled before the centring below, which works from the frame's geometry.
    dialog->adjustSize();
    if (platform::TForm *glowna = platform::Application().MainForm()) {
        QRect r = dialog->frameGeometry();
        r.moveCenter(glowna->frameGeometry().center());
        dialog->move(r.topLeft());
    }
    // Changes apply while the dialog is open and its Anuluj button puts the old scale back, so the
    // result only tells whether OK was chosen.
    return dialog->ShowModal() == platform::mrOk;
}
