#pragma once
// An environment variable set (or unset) for the life of a test, then put back as it was.
#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace tests {

class ScopedEnvironment
{
public:
    // A null value unsets the variable.
    ScopedEnvironment(const char *name, const char *value) : FName(name)
    {
        if (qEnvironmentVariableIsSet(name))
            FOld = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (FOld)
            qputenv(FName, *FOld);
        else
            qunsetenv(FName);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *FName;
    std::optional<QByteArray> FOld;
};

} // namespace tests
