#pragma once
// The two options every installed program answers, handled before any window exists, and the
// ones beside them: --headless hands the whole command line to the service without a window,
// --metrics-listen serves the window's figures to Prometheus. Every other argument is ignored.
#include "metrics/MetricsCommandLine.h"

#include <QString>

#include <cstdio>
#include <optional>

// When an argument is --version or --help (the first of them counts), prints the answer to out
// and gives the exit status; otherwise nothing. The version comes from exePath's version block,
// the one the about window shows; a file without one is an error on err, status 1.
std::optional<int> AnswerCommandLine(int argc, const char *const *argv, const QString &exePath, std::FILE *out,
                                     std::FILE *err);

// The running executable's path, read without a QCoreApplication.
QString RunningExecutablePath();

// With --headless among the arguments, runs norvela-service from exePath's folder in place of this
// process, with the same arguments; gives the exit status only when it cannot (said on err).
std::optional<int> RunHeadless(int argc, char *const *argv, const QString &exePath, std::FILE *err);

// Reads the metrics options; gives the exit status when one is malformed (said on err).
std::optional<int> ReadMetricsCommandLine(int argc, const char *const *argv, TMetricsCommandLine &metrics,
                                          std::FILE *err);
