#pragma once
// The one window scale of the process, in percent (50..400). Only the main storage changes it.
#include <QtGlobal>

namespace platform { class TForm; }

class TGlobalnaSkalaFormy
{
public:
    quint16 Skala() const { return FSkala; }
    // Clamped to 50..400; every open form but the scale dialog follows at once.
    void SetSkala(quint16 Value);
    // Scales a form that is at 100 percent to the current scale and tells its storages.
    void SkalujOkno(platform::TForm *f);

private:
    quint16 FSkala = 100;
    quint16 FSkalaOld = 100; // the scale the open forms carry now
};

extern TGlobalnaSkalaFormy GlobalnaSkalaFormy;
