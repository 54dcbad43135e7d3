#include "storage/SkalaFormy.h"

#include <algorithm>

TGlobalnaSkalaFormy GlobalnaSkalaFormy;

void TGlobalnaSkalaFormy::SetSkala(quint16 Value)
{
    FSkala = std::clamp<quint16>(Value, 50, 400);
    FSkalaOld = FSkala;
}

void TGlobalnaSkalaFormy::SkalujOkno(platform::TForm *)
{
}
