#pragma once
// What the tray icon says of the whole list: grey while nothing is known (before the first pass,
// after a reload), red as soon as any host does not answer, green once every host answered.
#include <QString>

// The hosts of the list by their last result; a host without one (not probed since start or
// reload) is in Total only.
struct THostTally {
    int Total = 0;
    int Answered = 0;
    int NotAnswered = 0;
};

enum class TTrayColour { Grey, Green, Red };

TTrayColour TrayColour(const THostTally &tally);
// One line, e.g. "Norvela: 3 of 12 hosts do not answer".
QString TrayToolTip(const THostTally &tally);
