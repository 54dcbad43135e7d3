#pragma once
// What a test needs of the machine that runs it (root, network namespaces, an X server): where
// that is missing the test skips and says why. CI (CI=true) runs as root on a machine that has all
// of it, so there a missing requirement fails the test: a skip must not pass for a run.
#include <QString>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tests {

inline bool EveryTestMustRun()
{
    const char *ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

// Gives why back, for the skip; empty when nothing is missing. Where every test must run, a
// requirement that is missing also fails the current test.
inline std::string Unmet(const std::string &why)
{
    if (!why.empty() && EveryTestMustRun())
        ADD_FAILURE() << "CI=true: this test must run here, but " << why;
    return why;
}

inline std::string Unmet(const char *why) { return Unmet(std::string(why)); }

inline QString Unmet(const QString &why)
{
    Unmet(why.toStdString());
    return why;
}

} // namespace tests
