/*
 * Builds the tooltip of a host line by line from a copy of its figures. A host without a result
 * gets only its title and a note; otherwise the last result, the losses, the round trips if there
 * are any, and the current run follow.
 */
#include "watch/HostTooltip.h"

#include "watch/BoundedText.h"

#include <QDateTime>
#include <QStringList>

namespace {

QString Millis(double micros) { return QString::number(micros / 1000.0, 'f', 2); }

} // namespace

QString HostTooltip(const QString &host, const QString &name, const std::optional<THostFigures> &figures)
{
    QStringList lines;
    const QString address = OneLineText(host);
    // The two-argument arg fills both places in one pass, so a "%2" inside a name stays as it is.
    lines << (name.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(OneLineText(name), address));
    if (!figures || !figures->Probed()) {
        lines << QStringLiteral("not probed yet");
        return lines.join(u'\n');
    }
    lines << PingResultText(figures->Last());
    const int lost = figures->Lost();
    lines << QStringLiteral("lost %1 of the last %2 probes (%3%)")
                 .arg(lost)
                 .arg(figures->Probes())
                 .arg(qRound(100.0 * figures->LossShare()));
    uint32_t minimum = 0, maximum = 0;
    double mean = 0;
    if (figures->RoundTrips(minimum, mean, maximum))
        lines << QStringLiteral("round trip min %1, mean %2, max %3 ms").arg(Millis(minimum), Millis(mean), Millis(maximum));
    // Goes by the last result, not the told state: one failure already reads "down" here.
    lines << QStringLiteral("%1 since %2")
                 .arg(figures->Last().Answered ? QStringLiteral("up") : QStringLiteral("down"),
                      QDateTime::fromMSecsSinceEpoch(figures->SinceMs()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return lines.join(u'\n');
}
