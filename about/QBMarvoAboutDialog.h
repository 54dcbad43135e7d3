#pragma once
// The about component: holds the program name, the running program's version record and the
// special mode, and shows the about window on demand.
#include "about/VerInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class TMarvoAboutForm;

class TQBMarvoAboutDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString NazwaProgramu READ NazwaProgramu WRITE SetNazwaProgramu)
    Q_PROPERTY(bool ZamknijOknoPoZmianieTrybu READ ZamknijOknoPoZmianieTrybu WRITE SetZamknijOknoPoZmianieTrybu)
    Q_PROPERTY(QWidget *PanelUser READ PanelUser WRITE SetPanelUser)
    Q_PROPERTY(QString SpecialModeCode READ SpecialModeCode WRITE SetSpecialModeCode)
public:
    using TOnEnterPass = std::function<void(QObject *Sender, const QString &pass)>;
    using TOnZmianaTrybu = std::function<void(QObject *Sender, bool TrybSpecjalny, bool &ZamknijOkno)>;

    // Reads the running program's version record once, here.
    explicit TQBMarvoAboutDialog(QObject *AOwner);
    ~TQBMarvoAboutDialog() override;

    QString NazwaProgramu() const { return FNazwaProgramu; }
    void SetNazwaProgramu(const QString &value) { FNazwaProgramu = value; }
    bool ZamknijOknoPoZmianieTrybu() const { return FZamknijOknoPoZmianieTrybu; }
    void SetZamknijOknoPoZmianieTrybu(bool value) { FZamknijOknoPoZmianieTrybu = value; }
    bool TrybSpecjalny() const { return FTrybSpecjalny; }
    void SetTrybSpecjalny(bool value) { FTrybSpecjalny = value; }
    const TWersjaPliku &WersjaPliku() const { return FWersjaPliku; }
    // The code that toggles the special mode, compared after upper-casing. Its default is a
    // setting of the build, not a text of the source.
    QString SpecialModeCode() const { return FSpecialModeCode; }
    void SetSpecialModeCode(const QString &value) { FSpecialModeCode = value; }

    // A panel of the application shown at the bottom of the window, 209 pixels wide; not owned.
    QWidget *PanelUser() const { return FPanelUser; }
    void SetPanelUser(QWidget *Value);

    TOnEnterPass OnEnterPass;
    TOnZmianaTrybu OnZmianaTrybu;

    // Shows a fresh about window modally and frees it when it closes. While one is showing,
    // a further call only brings that window to the front.
    void Show();
    // Closes the about window if it is showing.
    void Close();

private:
    friend class TMarvoAboutForm;

    QString FNazwaProgramu;
    QString FSpecialModeCode;
    bool FTrybSpecjalny = false;
    bool FZamknijOknoPoZmianieTrybu = false;
    QPointer<TMarvoAboutForm> FForma;
    TWersjaPliku FWersjaPliku;
    // Guarded: a panel destroyed while assigned simply stops being shown.
    QPointer<QWidget> FPanelUser;
};
