#include "storage/SkalaFormy.h"

#include "platform/ui/Form.h"
#include "platform/ui/Screen.h"
#include "storage/QBStorage.h"
#include "storage/QBStorageSkalaFormyEditForm.h"

#include <algorithm>

TGlobalnaSkalaFormy GlobalnaSkalaFormy;

namespace {
void NotifyStorage(platform::TForm *f)
{
    for (TQBStorage *st : f->findChildren<TQBStorage *>(Qt::FindDirectChildrenOnly))
        if (st->AfterZmianaSkali)
            st->AfterZmianaSkali(st);
}
} // namespace

void TGlobalnaSkalaFormy::SetSkala(quint16 Value)
{
    FSkala = std::clamp<quint16>(Value, 50, 400);
    const std::vector<platform::TForm *> formy = platform::Screen().Forms();
    for (auto it = formy.rbegin(); it != formy.rend(); ++it) {
        platform::TForm *f = *it;
        // The dialog that sets the scale keeps its own size while the user drags.
        if (qobject_cast<TSkalaFormyEditForm *>(f))
            continue;
        // Two steps, so repeated changes carry the rounding of each.
        f->ScaleBy(100, FSkalaOld);
        f->ScaleBy(FSkala, 100);
        NotifyStorage(f);
    }
    FSkalaOld = FSkala;
}

void TGlobalnaSkalaFormy::SkalujOkno(platform::TForm *f)
{
    f->ScaleBy(FSkala, 100);
    NotifyStorage(f);
}
