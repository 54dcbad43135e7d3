/*
 * Lets the user change the window scale live. The slider counts in tens of percent; moving it, by
 * hand or through a preset button, updates the label and hands the new scale to the storage at
 * once. OK therefore only closes the dialog, while Anuluj first restores the scale noted in Ustaw.
 * Ustaw has to be called before the dialog is shown, as it supplies the storage and the slider's
 * range.
 */
#include "storage/QBStorageSkalaFormyEditForm.h"

#include "platform/ui/Application.h"
#include "storage/QBStorage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
// Name of the dynamic property that carries a preset button's percentage from the constructor to
// bb50Click.
const char kTag[] = "Tag";
}

TSkalaFormyEditForm::TSkalaFormyEditForm(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("SkalaFormyEditForm"));
    SetCaption(QStringLiteral("Skalowanie formy"));
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPixelSize(13);
    setFont(formFont);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Plain);
    auto *panelLayout = new QVBoxLayout(panel);

    lblPrompt = new QLabel(QStringLiteral("Ustaw skalę powiększenia okien programu:"), panel);
    panelLayout->addWidget(lblPrompt);

    tbSkala = new QSlider(Qt::Horizontal, panel);
    tbSkala->setObjectName(QStringLiteral("tbSkala"));
    tbSkala->setTickPosition(QSlider::NoTicks);
    tbSkala->setPageStep(1);
    lblScale = new QLabel(panel);
    lblScale->setObjectName(QStringLiteral("lblScale"));
    QFont bold = lblScale->font();
    bold.setBold(true);
    lblScale->setFont(bold);
    lblScale->setAlignment(Qt::AlignCenter);
    // Room for the widest text, measured after the bold font is set. The dialog is fixed to its
    // contents, so a label that grew with its text would resize it during a drag.
    lblScale->setMinimumWidth(lblScale->fontMetrics().horizontalAdvance(QStringLiteral("400%")) + 8);
    auto *row = new QHBoxLayout;
    row->addWidget(tbSkala, 1);
    row->addWidget(lblScale);
    panelLayout->addLayout(row);

    auto *line = new QFrame(panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    panelLayout->addWidget(line);

    auto *presets = new QHBoxLayout;
    presets->addStretch(1);
    // Doubling at the end of the loop gives 50, 100 and 200, in the order of the buttons listed.
    int tag = 50;
    for (QPushButton **b : {&bb50, &bb100, &bb200}) {
        *b = new QPushButton(QStringLiteral("%1%").arg(tag), panel);
        (*b)->setObjectName(QStringLiteral("bb%1").arg(tag));
        (*b)->setProperty(kTag, tag);
        (*b)->setAutoDefault(false);
        presets->addWidget(*b);
        // The captured b is a copy of the address of a member such as bb50, not of the loop
        // variable, so it stays valid as long as the form.
        connect(*b, &QPushButton::clicked, this, [this, b] { platform::Barrier([&] { bb50Click(*b); }); });
        tag *= 2;
    }
    panelLayout->addLayout(presets);

    lblNote = new QLabel(
        QStringLiteral("Uruchom program ponownie jeśli nie wszystkie elementy graficzne zostały poprawnie przeskalowane."),
        panel);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    lblNote->setAlignment(Qt::AlignCenter);
    QFont noteFont = lblNote->font();
    noteFont.setBold(true);
    lblNote->setFont(noteFont);
    QPalette redText = lblNote->palette();
    redText.setColor(QPalette::WindowText, Qt::red);
    lblNote->setPalette(redText);
    panelLayout->addWidget(lblNote);

    bbOK = new QPushButton(QStringLiteral("OK"), this);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbAnuluj = new QPushButton(QStringLiteral("Anuluj"), this);
    bbAnuluj->setObjectName(QStringLiteral("bbAnuluj"));
    for (QPushButton *b : {bbOK, bbAnuluj})
        b->setAutoDefault(false);
    connect(bbOK, &QPushButton::clicked, this, [this] { platform::Barrier([&] { bbOKClick(bbOK); }); });
    connect(bbAnuluj, &QPushButton::clicked, this, [this] { platform::Barrier([&] { bbAnulujClick(bbAnuluj); }); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bbOK);
    buttons->addWidget(bbAnuluj);

    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(2, 2, 2, 2);
    formLayout->addWidget(panel);
    formLayout->addLayout(buttons);
    // Sized to its contents, and not resizable.
    formLayout->setSizeConstraint(QLayout::SetFixedSize);
    SetBorderStyle(platform::bsDialog);

    connect(tbSkala, &QSlider::valueChanged, this, [this] { platform::Barrier([&] { tbSkalaChange(tbSkala); }); });
    SetKeyPreview(true);
    OnKeyDown = [this](QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift) { FormKeyDown(Sender, Key, Shift); };
    // Assigned before DoCreate, and after the widgets exist.
    OnCreate = [this](QObject *Sender) { FormCreate(Sender); };
    DoCreate();
}

void TSkalaFormyEditForm::FormCreate(QObject *)
{
    // Keeps tbSkalaChange silent until Ustaw has provided a storage and a range.
    FStarting = true;
    FQBStor = nullptr;
}

// AQBStor must not be null and must outlive the dialog's use of it, since it is kept without
// ownership.
void TSkalaFormyEditForm::Ustaw(TQBStorage *AQBStor)
{
    FQBStor = AQBStor;
    FSkalaOld = FQBStor->SkalaFormy();
    // Setting the range can move the slider by itself: from its initial 0 the minimum of 5 pushes
    // it to 5. Without the flag that would set the scale to 50 percent before the real value
    // arrives.
    FStarting = true;
    tbSkala->setMaximum(TQBStorage::SkalaFormy_Max() / 10);
    tbSkala->setMinimum(TQBStorage::SkalaFormy_Min() / 10);
    // Whole tens only: a scale of 125 gives 12 and shows as 120%, but the scale itself stays 125
    // until the slider moves.
    tbSkala->setValue(FQBStor->SkalaFormy() / 10);
    FStarting = false;
    // Needed because the change handler was silenced while the value was set.
    ShowPercent();
}

void TSkalaFormyEditForm::ShowPercent()
{
    lblScale->setText(QString::asprintf("%d%%", tbSkala->value() * 10));
}

void TSkalaFormyEditForm::tbSkalaChange(QObject *)
{
    if (FStarting)
        return;
    ShowPercent();
    // The slider ends at 40, so the product is at most 400 and fits quint16.
    if (FQBStor)
        FQBStor->SetSkalaFormy(static_cast<quint16>(tbSkala->value() * 10));
}

// Serves all three presets. A tag of 200 puts the slider at 20, and its valueChanged signal then
// applies the scale; if the slider is already there, nothing happens.
void TSkalaFormyEditForm::bb50Click(QObject *Sender)
{
    tbSkala->setValue(Sender->property(kTag).toInt() / 10);
}

void TSkalaFormyEditForm::bbOKClick(QObject *)
{
    SetModalResult(platform::mrOk);
}

void TSkalaFormyEditForm::bbAnulujClick(QObject *)
{
    // Uses the noted scale, not the slider, so a value such as 125 comes back exactly.
    if (FQBStor)
        FQBStor->SetSkalaFormy(FSkalaOld);
    SetModalResult(platform::mrCancel);
}

void TSkalaFormyEditForm::FormKeyDown(QObject *, quint16 &Key, Qt::KeyboardModifiers)
{
    // Clearing Key marks the key as used, and click() takes the same path as the mouse, including
    // the restore done by Anuluj.
    if (Key == 13) {
        Key = 0;
        bbOK->click();
    } else if (Key == 27) {
        Key = 0;
        bbAnuluj->click();
    }
}
