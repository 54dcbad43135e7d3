#include "about/QBKody.h"

namespace {
// Upper case by the ASCII rule only: 'a'..'z' lose 32, everything else stays.
uint8_t AsciiUpper(unsigned code)
{
    const uint8_t c = uint8_t(code);
    return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c;
}
} // namespace

TQBKody::TQBKody(QObject *AOwner) : QObject(AOwner)
{
    if (platform::TForm *form = OwnerForm()) {
        form->SetKeyPreview(true);
        FSaveOnKeyDown = form->OnKeyDown;
        form->OnKeyDown = [this](QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift) {
            KeyDown(Sender, Key, Shift);
        };
    }
}

TQBKody::~TQBKody()
{
    // While the form itself is being torn down it is no longer a TForm, and its handler is gone.
    if (platform::TForm *form = OwnerForm())
        form->OnKeyDown = FSaveOnKeyDown;
    FSaveOnKeyDown = nullptr;
}

platform::TForm *TQBKody::OwnerForm() const { return qobject_cast<platform::TForm *>(parent()); }

void TQBKody::KeyDown(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift)
{
    if (AsciiUpper(Key) == AsciiUpper(FKodKlawiszaStop)) {
        // The handler may clear or read the text; hand it a copy and empty ours first.
        const QString pass = FPass;
        FPass.clear();
        if (OnEnterPass)
            OnEnterPass(this, pass);
    } else {
        FPass.append(QChar(char16_t(Key)));
    }
    if (FSaveOnKeyDown)
        FSaveOnKeyDown(Sender, Key, Shift);
}
