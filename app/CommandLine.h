#pragma once
// The two options every installed program answers, handled before any window exists. The
// program reads no other command line: every other argument is ignored.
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
