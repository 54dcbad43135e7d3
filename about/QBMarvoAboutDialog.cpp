#include "about/QBMarvoAboutDialog.h"

#include "about/QBMarvoAboutDialog_Form.h"

#include <QCoreApplication>

#include <memory>

namespace {
constexpr int kPanelWidth = 209; // the width of the window's content lines
}

TQBMarvoAboutDialog::TQBMarvoAboutDialog(QObject *AOwner)
    : QObject(AOwner), FSpecialModeCode(QStringLiteral(NORVELA_ACCESS_CODE))
{
    // Without version information the record stays empty and the window shows just "v".
    PodajWersjePliku(QCoreApplication::applicationFilePath(), FWersjaPliku);
}

TQBMarvoAboutDialog::~TQBMarvoAboutDialog()
{
    // The window belongs to the Show still running below us: close it so that its loop ends and
    // Show frees it; closing also gives the user panel back while we can still name it.
    if (TMarvoAboutForm *form = FForma) {
        form->close();
        form->Ustaw(nullptr);
    }
}

void TQBMarvoAboutDialog::SetPanelUser(QWidget *Value)
{
    if (Value == FPanelUser)
        return;
    if (FPanelUser) {
        FPanelUser->setMinimumWidth(0);
        FPanelUser->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    FPanelUser = Value;
    if (Value) {
        Value->setMinimumWidth(kPanelWidth);
        Value->setMaximumWidth(kPanelWidth);
        Value->resize(kPanelWidth, Value->height());
    }
}

void TQBMarvoAboutDialog::Show()
{
    if (FForma) {
        FForma->raise();
        FForma->activateWindow();
        return;
    }
    // The window is released here and only here, after its modal loop has returned.
    const std::unique_ptr<TMarvoAboutForm> form(new TMarvoAboutForm());
    form->DoCreate();
    const QPointer<TQBMarvoAboutDialog> self(this);
    FForma = form.get();
    form->Ustaw(this);
    form->ShowModal();
    if (self)
        FForma = nullptr;
}

void TQBMarvoAboutDialog::Close()
{
    if (FForma)
        FForma->close();
}
