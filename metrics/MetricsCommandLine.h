#pragma once
// The metrics options that the window and the service both take.
#include "metrics/ListenAddress.h"
#include "metrics/Metrics.h"

#include <QString>

#include <optional>

struct TMetricsCommandLine {
    std::optional<TListenAddress> Listen; // --metrics-listen ADDRESS:PORT; none: no metrics served
    TMetricsOptions Options;              // --metrics-no-histogram turns the histograms off
};

// When argv[i] is one of the metrics options (a value either as the next argument or after '='),
// takes it into `into`, moves i past it and gives true. A malformed value gives true with error set.
bool TakeMetricsArgument(int argc, const char *const *argv, int &i, TMetricsCommandLine &into, QString &error);

// The options' lines for a --help text.
QString MetricsOptionsHelp();
