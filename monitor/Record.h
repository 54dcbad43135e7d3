#pragma once
// The one path of a probe result: from a pass, whichever it is, to the host's figures, the history
// and the changes to tell (TWatch), and to whatever else keeps results (the sinks).
#include "config/ListaElementow.h"
#include "probe/Ping.h"
#include "watch/Watch.h"

#include <QString>

#include <functional>
#include <vector>

// One result as the sinks get it.
struct TRecordedProbe {
    QString Key;  // the host however it is written (platform::HostKey)
    QString Host; // as the list writes it
    QString Name;
    qint64 WhenMs = 0; // milliseconds since the epoch
    TPingResult Result;
    THostFigures::TTold Told = THostFigures::TTold::Unknown; // the host's state after this result
};

class TResults {
public:
    explicit TResults(TWatch &watch) : FWatch(watch) {}

    TWatch &Watch() const { return FWatch; }

    // Records host's result; call before its status is stored, so that its first result after a
    // load begins its history instead of changing it. Any thread.
    void Record(const TElement_Host &host, const TPingResult &result) const;

    // Gets every result after the figures have it, in the thread that records. Add sinks before
    // the first pass; a sink returns at once (a store queues, it does not write).
    using TSink = std::function<void(const TRecordedProbe &)>;
    void AddSink(TSink sink) { FSinks.push_back(std::move(sink)); }

private:
    TWatch &FWatch;
    std::vector<TSink> FSinks;
};

// The element whose probe in this pass host shares: an earlier element of the same address that
// already has a result. Null when host is probed itself.
const TElement_Host *SharedProbe(const TElement_Host &host);
