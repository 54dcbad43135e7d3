/*
 * Matches one argument at a time against the two metrics options, so that a program's own argument
 * loop can offer each in turn and handle itself those that give false, for which i stays put.
 */
#include "metrics/MetricsCommandLine.h"

#include <cstring>

bool TakeMetricsArgument(int argc, const char *const *argv, int &i, TMetricsCommandLine &into, QString &error)
{
    const char *arg = argv[i];
    if (std::strcmp(arg, "--metrics-no-histogram") == 0) {
        into.Options.Histogram = false;
        ++i;
        return true;
    }
    static constexpr const char kListen[] = "--metrics-listen";
    constexpr size_t n = sizeof kListen - 1;
    // The character after the 16 of the name decides: '=' or the end is a match, while
    // --metrics-listener gives false.
    if (std::strncmp(arg, kListen, n) != 0 || (arg[n] != '\0' && arg[n] != '='))
        return false;
    const char *value = nullptr;
    if (arg[n] == '=') {
        value = arg + n + 1;
        ++i;
    } else if (i + 1 < argc) {
        value = argv[i + 1];
        i += 2;
    } else {
        error = QStringLiteral("--metrics-listen needs ADDRESS:PORT or PORT");
        ++i;
        return true;
    }
    QString why;
    // The last option given wins: a malformed value also clears an address that an earlier one had
    // set.
    into.Listen = ParseListenAddress(QString::fromLocal8Bit(value), why);
    if (!into.Listen)
        error = QStringLiteral("--metrics-listen: %1").arg(why);
    return true;
}

QString MetricsOptionsHelp()
{
    return QStringLiteral(
        "  --metrics-listen ADDRESS:PORT\n"
        "             serve Prometheus metrics at http://ADDRESS:PORT/metrics; PORT or :PORT\n"
        "             alone listens on loopback only (127.0.0.1); 0.0.0.0:PORT or [::]:PORT\n"
        "             lets every host that can reach this one read the list of hosts\n"
        "  --metrics-no-histogram\n"
        "             leave out the round-trip histogram of each host (23 lines a host)\n");
}
