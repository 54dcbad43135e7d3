#pragma once
// The sample store on the results' path: a sink that hands it every result, and the store opened
// beside the settings file with the limits the configuration sets.
#include "config/Konfig.h"
#include "monitor/Record.h"
#include "store/SampleStore.h"

#include <memory>

TStoredProbe StoredProbe(const TRecordedProbe &probe);
// Hands every recorded result to store, which must outlive the passes.
TResults::TSink StoreSink(TSampleStore &store);

TStoreLimits StoreLimits(const TKonfigParams &params);
// A configuration read again: its limits for a store already open (store may be null). A cap of 0
// keeps no database from the next start on; until then the limits stay.
void ApplyStoreLimits(TSampleStore *store, const TKonfigParams &params);
// The database that goes with a settings file: its name with the extension ".db".
QString StoreFileName(const QString &settingsFile);
// The store for a face; null when the configuration asks for no database (StoreMB 0).
std::unique_ptr<TSampleStore> OpenSampleStore(const QString &settingsFile, const TKonfigParams &params,
                                              TStoreNotice notice);
