/*
 * Translates the monitor's types into the store's: probe results become stored samples, and
 * configuration values become store limits. StoreMB also decides whether a store is opened at all,
 * so ApplyStoreLimits accepts the null that OpenSampleStore can return.
 */
#include "monitor/StoreSink.h"

#include "platform/core/FilePath.h"

// The configuration and the store each define these defaults; changing one side alone stops the
// build here.
static_assert(TKonfigParams::DefaultRawDays == TStoreLimits::kDefaultRawDays);
static_assert(TKonfigParams::DefaultHourlyDays == TStoreLimits::kDefaultHourlyDays);
static_assert(qint64(TKonfigParams::DefaultStoreMB) << 20 == TStoreLimits::kDefaultCapBytes);

TStoredProbe StoredProbe(const TRecordedProbe &probe)
{
    TStoredOutcome outcome = TStoredOutcome::NoAnswer;
    switch (probe.Result.Outcome) {
    case TPingOutcome::Answered: outcome = TStoredOutcome::Answered; break;
    case TPingOutcome::Error: outcome = TStoredOutcome::Error; break;
    case TPingOutcome::Unresolved: outcome = TStoredOutcome::Unresolved; break;
    case TPingOutcome::NoSocket: outcome = TStoredOutcome::NoSocket; break;
    case TPingOutcome::NotHostAddress: outcome = TStoredOutcome::NotHostAddress; break;
    case TPingOutcome::NoAnswer:
    // Keeps the initial NoAnswer: the stored outcome does not tell an interrupted probe from an
    // unanswered one.
    case TPingOutcome::Interrupted: break;
    }
    return {probe.Key, probe.Name, probe.WhenMs, outcome, probe.Result.Status, probe.Result.RoundTripMicros};
}

TResults::TSink StoreSink(TSampleStore &store)
{
    return [&store](const TRecordedProbe &probe) { store.Add(StoredProbe(probe)); };
}

TStoreLimits StoreLimits(const TKonfigParams &params)
{
    TStoreLimits limits;
    limits.RawDays = int(params.RawDays);
    limits.HourlyDays = int(params.HourlyDays);
    // Widened before the shift: 2048 MB is 2147483648 bytes, one more than a 32-bit int holds.
    limits.CapBytes = qint64(params.StoreMB) << 20;
    return limits;
}

void ApplyStoreLimits(TSampleStore *store, const TKonfigParams &params)
{
    // A StoreMB of 0 would turn into a cap of 0 bytes, so the whole update is skipped, changed day
    // counts included.
    if (store && params.StoreMB > 0)
        store->SetLimits(StoreLimits(params));
}

QString StoreFileName(const QString &settingsFile)
{
    return platform::ChangeFileExt(settingsFile, QStringLiteral(".db"));
}

std::unique_ptr<TSampleStore> OpenSampleStore(const QString &settingsFile, const TKonfigParams &params,
                                              TStoreNotice notice)
{
    if (params.StoreMB == 0)
        return nullptr;
    TStoreOptions options;
    options.Limits = StoreLimits(params);
    options.Notice = std::move(notice);
    return std::make_unique<TSampleStore>(StoreFileName(settingsFile), std::move(options));
}
