#include "monitor/Record.h"

const TElement_Host *SharedProbe(const TElement_Host &host)
{
    const TElement_Host *primary = host.Primary;
    return primary && primary->Sts != TElement_Host::hsNieWiem ? primary : nullptr;
}

void RecordProbe(TWatch &watch, const TElement_Host &host, const TPingResult &result)
{
    watch.Record(host.Key, host.Host, host.Nazwa, result, host.Sts != TElement_Host::hsNieWiem);
}
