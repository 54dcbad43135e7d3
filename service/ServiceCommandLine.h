#pragma once
// The service's command line.
#include "service/HeadlessService.h"

#include <cstdio>
#include <optional>

// Fills settings from the arguments; gives the exit status when the program is to end at once
// (--help, --version, or a mistake, said on err). --headless is taken and ignored, so that
// `norvela --headless ...` can hand on its arguments as they are.
std::optional<int> ParseServiceCommandLine(int argc, const char *const *argv, TServiceSettings &settings,
                                           std::FILE *out, std::FILE *err);
