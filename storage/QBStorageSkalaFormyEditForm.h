#pragma once
// The dialog in which the user picks the window scale; every open window follows the track bar.
#include "platform/ui/Form.h"

class QLabel;
class QPushButton;
class QSlider;
class TQBStorage;

class TSkalaFormyEditForm : public platform::TForm
{
    Q_OBJECT
public:
    explicit TSkalaFormyEditForm(QWidget *parent = nullptr);

    // Takes the storage whose scale is edited and shows its current scale.
    void Ustaw(TQBStorage *AQBStor);

    QSlider *tbSkala = nullptr;
    QLabel *lblScale = nullptr;
    QLabel *lblPrompt = nullptr;
    QLabel *lblNote = nullptr;
    QPushButton *bb50 = nullptr;
    QPushButton *bb100 = nullptr;
    QPushButton *bb200 = nullptr;
    QPushButton *bbOK = nullptr;
    QPushButton *bbAnuluj = nullptr;

private:
    void FormCreate(QObject *Sender);
    void FormKeyDown(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift);
    void tbSkalaChange(QObject *Sender);
    void bb50Click(QObject *Sender);
    void bbOKClick(QObject *Sender);
    void bbAnulujClick(QObject *Sender);
    void ShowPercent();

    TQBStorage *FQBStor = nullptr; // not owned
    bool FStarting = true;
    quint16 FSkalaOld = 100;
};
