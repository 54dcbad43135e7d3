/*
 * Passes a result to the watch first, then hands the sinks one record carrying the state the watch
 * returned, in the order they were added.
 */
#include "monitor/Record.h"

#include <QDateTime>

const TElement_Host *SharedProbe(const TElement_Host &host)
{
    const TElement_Host *primary = host.Primary;
    return primary && primary->Sts != TElement_Host::hsNieWiem ? primary : nullptr;
}

void TResults::Record(const TElement_Host &host, const TPingResult &result) const
{
    const THostFigures::TTold told =
        FWatch.Record(host.Key, host.Host, host.Nazwa, result, host.Sts != TElement_Host::hsNieWiem);
    // With no sinks, the clock is not read and no record is built.
    if (FSinks.empty())
        return;
    const TRecordedProbe probe{host.Key, host.Host, host.Nazwa, QDateTime::currentMSecsSinceEpoch(), result, told};
    for (const TSink &sink : FSinks)
        sink(probe);
}
