#pragma once
// The about window: program name, "v" and the file version, the maker's logo, links and contact
// block, and room for an application's panel. Laid out in pixels at 96 dpi, not rescaled.
#include "platform/ui/Form.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <functional>

class TQBKody;
class TQBMarvoAboutDialog;

// A label that reports clicks (the e-mail and web links).
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    TNotifyEvent OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TMarvoAboutForm : public platform::TForm {
    Q_OBJECT
public:
    // Smallest point size the name is shrunk to; a name that does not fit even then is cut.
    static constexpr int kSmallestNameSize = 6;

    explicit TMarvoAboutForm(QWidget *parent = nullptr);
    ~TMarvoAboutForm() override;

    // Binds the window to its dialog and fills it; nil only unbinds.
    void Ustaw(TQBMarvoAboutDialog *AAboutDlg);

    QFrame *Panel1;
    QLabel *Ikona;
    QLabel *LabelNazwa;
    QLabel *LabelWersja;
    QFrame *Shape1;
    QLabel *Image6;
    TClickLabel *Label18;
    TClickLabel *Label19;
    QLabel *Label20;
    QLabel *Label21;
    QLabel *Label22;
    QLabel *Label23;
    QFrame *ShapePU;
    TQBKody *QBKody1;

private:
    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender, platform::TCloseAction &Action);
    void FormKeyDown(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift);
    void Label18Click(QObject *Sender);
    void Label19Click(QObject *Sender);
    void QBKody1EnterPass(QObject *Sender, const QString &pass);
    void FitSize();
    // Gives the user panel back to its old parent, hidden.
    void ReleasePanel();

    QPointer<TQBMarvoAboutDialog> FAboutDlg;
    QPointer<QWidget> FUserPanel; // while it is shown here
    QPointer<QWidget> FUserPanelOldP;
};
