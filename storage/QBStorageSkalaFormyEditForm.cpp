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
const char kTag[] = "Tag";
}

TSkalaFormyEditForm::TSkalaFormyEditForm(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("SkalaFormyEditForm"));
    SetCaption(QStringLiteral("Skalowanie formy"));
    QFont czcionka(QStringLiteral("Tahoma"));
    czcionka.setPixelSize(13);
    setFont(czcionka);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Plain);
    auto *wPanelu = new QVBoxLayout(panel);

    lblUstaw = new QLabel(QStringLiteral("Ustaw skalę powiększenia okien programu:"), panel);
    wPanelu->addWidget(lblUstaw);

    tbSkala = new QSlider(Qt::Horizontal, panel);
    tbSkala->setObjectName(QStringLiteral("tbSkala"));
    tbSkala->setTickPosition(QSlider::NoTicks);
    tbSkala->setPageStep(1);
    lblSkala = new QLabel(panel);
    lblSkala->setObjectName(QStringLiteral("lblSkala"));
    QFont pogrubiona = lblSkala->font();
    pogrubiona.setBold(true);
    lblSkala->setFont(pogrubiona);
    lblSkala->setAlignment(Qt::AlignCenter);
    lblSkala->setMinimumWidth(lblSkala->fontMetrics().horizontalAdvance(QStringLiteral("400%")) + 8);
    auto *wiersz = new QHBoxLayout;
    wiersz->addWidget(tbSkala, 1);
    wiersz->addWidget(lblSkala);
    wPanelu->addLayout(wiersz);

    auto *linia = new QFrame(panel);
    linia->setFrameShape(QFrame::HLine);
    linia->setFrameShadow(QFrame::Sunken);
    wPanelu->addWidget(linia);

    auto *presety = new QHBoxLayout;
    presety->addStretch(1);
    int tag = 50;
    for (QPushButton **b : {&bb50, &bb100, &bb200}) {
        *b = new QPushButton(QStringLiteral("%1%").arg(tag), panel);
        (*b)->setObjectName(QStringLiteral("bb%1").arg(tag));
        (*b)->setProperty(kTag, tag);
        (*b)->setAutoDefault(false);
        presety->addWidget(*b);
        connect(*b, &QPushButton::clicked, this, [this, b] { platform::Barrier([&] { bb50Click(*b); }); });
        tag *= 2;
    }
    wPanelu->addLayout(presety);

    lblUwaga = new QLabel(
        QStringLiteral("Uruchom program ponownie jeśli nie wszystkie elementy graficzne zostały poprawnie przeskalowane."),
        panel);
    lblUwaga->setObjectName(QStringLiteral("lblUwaga"));
    lblUwaga->setWordWrap(true);
    lblUwaga->setAlignment(Qt::AlignCenter);
    QFont uwaga = lblUwaga->font();
    uwaga.setBold(true);
    lblUwaga->setFont(uwaga);
    QPalette czerwona = lblUwaga->palette();
    czerwona.setColor(QPalette::WindowText, Qt::red);
    lblUwaga->setPalette(czerwona);
    wPanelu->addWidget(lblUwaga);

    bbOK = new QPushButton(QStringLiteral("OK"), this);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbAnuluj = new QPushButton(QStringLiteral("Anuluj"), this);
    bbAnuluj->setObjectName(QStringLiteral("bbAnuluj"));
    for (QPushButton *b : {bbOK, bbAnuluj})
        b->setAutoDefault(false);
    connect(bbOK, &QPushButton::clicked, this, [this] { platform::Barrier([&] { bbOKClick(bbOK); }); });
    connect(bbAnuluj, &QPushButton::clicked, this, [this] { platform::Barrier([&] { bbAnulujClick(bbAnuluj); }); });
    auto *przyciski = new QHBoxLayout;
    przyciski->addStretch(1);
    przyciski->addWidget(bbOK);
    przyciski->addWidget(bbAnuluj);

    auto *calosc = new QVBoxLayout(this);
    calosc->setContentsMargins(2, 2, 2, 2);
    calosc->addWidget(panel);
    calosc->addLayout(przyciski);
    // Sized to its contents, and not resizable.
    calosc->setSizeConstraint(QLayout::SetFixedSize);
    SetBorderStyle(platform::bsDialog);

    connect(tbSkala, &QSlider::valueChanged, this, [this] { platform::Barrier([&] { tbSkalaChange(tbSkala); }); });
    SetKeyPreview(true);
    OnKeyDown = [this](QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift) { FormKeyDown(Sender, Key, Shift); };
    OnCreate = [this](QObject *Sender) { FormCreate(Sender); };
    DoCreate();
}

void TSkalaFormyEditForm::FormCreate(QObject *)
{
    FStarting = true;
    FQBStor = nullptr;
}

void TSkalaFormyEditForm::Ustaw(TQBStorage *AQBStor)
{
    FQBStor = AQBStor;
    FSkalaOld = FQBStor->SkalaFormy();
    FStarting = true;
    tbSkala->setMaximum(TQBStorage::SkalaFormy_Max() / 10);
    tbSkala->setMinimum(TQBStorage::SkalaFormy_Min() / 10);
    tbSkala->setValue(FQBStor->SkalaFormy() / 10);
    FStarting = false;
    ShowPercent();
}

void TSkalaFormyEditForm::ShowPercent()
{
    lblSkala->setText(QString::asprintf("%d%%", tbSkala->value() * 10));
}

void TSkalaFormyEditForm::tbSkalaChange(QObject *)
{
    if (FStarting)
        return;
    ShowPercent();
    if (FQBStor)
        FQBStor->SetSkalaFormy(static_cast<quint16>(tbSkala->value() * 10));
}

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
    if (FQBStor)
        FQBStor->SetSkalaFormy(FSkalaOld);
    SetModalResult(platform::mrCancel);
}

void TSkalaFormyEditForm::FormKeyDown(QObject *, quint16 &Key, Qt::KeyboardModifiers)
{
    if (Key == 13) {
        Key = 0;
        bbOK->click();
    } else if (Key == 27) {
        Key = 0;
        bbAnuluj->click();
    }
}
