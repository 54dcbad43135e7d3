/*
 * Sums up a tally of hosts as a colour and a line of text for the tray. Both functions depend only
 * on the tally and put hosts that do not answer first, so colour and text agree.
 */
#include "watch/TrayState.h"

namespace {

QString Hosts(int n) { return n == 1 ? QStringLiteral("1 host") : QStringLiteral("%1 hosts").arg(n); }

} // namespace

TTrayColour TrayColour(const THostTally &tally)
{
    if (tally.NotAnswered > 0)
        return TTrayColour::Red;
    // A host not probed yet may be down: green only when every host answered.
    if (tally.Total > 0 && tally.Answered == tally.Total)
        return TTrayColour::Green;
    // Reached with an empty list, or with hosts still unprobed and no failure so far.
    return TTrayColour::Grey;
}

QString TrayToolTip(const THostTally &tally)
{
    QString text;
    // With 12 hosts, 9 answered and none failed, this is 3: "9 of 12 hosts answer, 3 not probed
    // yet".
    const int unknown = tally.Total - tally.Answered - tally.NotAnswered;
    // The order matters: an empty list also has unknown equal to Total.
    if (tally.Total == 0)
        text = QStringLiteral("no hosts to watch");
    else if (tally.NotAnswered > 0 && tally.Total == 1)
        text = QStringLiteral("1 host does not answer");
    else if (tally.NotAnswered > 0)
        text = QStringLiteral("%1 of %2 %3 not answer")
                   .arg(tally.NotAnswered)
                   .arg(Hosts(tally.Total), tally.NotAnswered == 1 ? QStringLiteral("does") : QStringLiteral("do"));
    else if (unknown == tally.Total)
        text = QStringLiteral("%1, not probed yet").arg(Hosts(tally.Total));
    else if (unknown > 0)
        text = QStringLiteral("%1 of %2 answer, %3 not probed yet").arg(tally.Answered).arg(Hosts(tally.Total)).arg(unknown);
    else if (tally.Total == 1)
        text = QStringLiteral("1 host answers");
    else
        text = QStringLiteral("all %1 answer").arg(Hosts(tally.Total));
    return QStringLiteral("Norvela: ") + text;
}
