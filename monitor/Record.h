#pragma once
// The one path of a probe result: from a pass, whichever it is, to the host's figures, the history
// and the changes to tell.
#include "config/ListaElementow.h"
#include "probe/Ping.h"
#include "watch/Watch.h"

// The element whose probe in this pass host shares: an earlier element of the same address that
// already has a result. Null when host is probed itself.
const TElement_Host *SharedProbe(const TElement_Host &host);

// Records host's result under its key; call before its status is stored, so that its first
// result after a load begins its history instead of changing it. Any thread.
void RecordProbe(TWatch &watch, const TElement_Host &host, const TPingResult &result);
