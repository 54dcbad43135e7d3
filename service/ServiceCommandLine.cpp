/*
 * Turns the argument list into TServiceSettings, or into an exit status when the program should
 * end at once. The parser walks argv with one index that the option readers move themselves, tries
 * each known option in turn and reports the first mistake. Paths that are still empty after the
 * loop get their defaults, so values given earlier win.
 */
#include "service/ServiceCommandLine.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

#ifndef NORVELA_VERSION
// Used when the build defines no version, so that --version still has something to print.
#define NORVELA_VERSION "unknown"
#endif

namespace {

void Print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

QString Help()
{
    return QStringLiteral(
               "Usage: norvela-service [--config FILE] [--metrics-listen ADDRESS:PORT] [OPTION]...\n"
               "       norvela --headless [the same options]\n"
               "Watches the hosts of a Norvela configuration without a window: probes them on the\n"
               "configured timer, appends each change between answering and not to the history,\n"
               "and serves what it sees to Prometheus. SIGHUP reloads the configuration (a file\n"
               "that cannot be read keeps the hosts before it); SIGTERM ends the service.\n"
               "Its settings (norvela.xml), history (norvela.log) and probe database (norvela.db)\n"
               "lie in $STATE_DIRECTORY when set, else in $XDG_STATE_HOME/norvela\n"
               "(~/.local/state/norvela).\n"
               "\n"
               "  --config FILE\n"
               "             the configuration; by default the desktop program's,\n"
               "             $XDG_CONFIG_HOME/norvela/norvela.cfg (~/.config/norvela/norvela.cfg)\n")
        + MetricsOptionsHelp()
        + QStringLiteral("  --down-after N\n"
                         "             failures in a row before a host counts as down (1 to 10, kept in the\n"
                         "             settings; 2 until set)\n"
                         "  --version  print the version and exit\n"
                         "  --help     print this text and exit\n");
}

// The value of an option given as "--name VALUE" or "--name=VALUE", moving i past it; null when
// argv[i] is not that option, "" when its value is missing.
const char *TakeValue(int argc, const char *const *argv, int &i, const char *name)
{
    // Accepts both spellings. With "--config" at i = 1 and "a.cfg" at 2, it returns "a.cfg" and
    // leaves i at 3; with "--config=a.cfg" at 1, it returns the text after the sign and leaves i
    // at 2. The following argument is taken as it stands, even if it begins with dashes.
    const size_t n = std::strlen(name);
    const char *arg = argv[i];
    if (std::strncmp(arg, name, n) != 0)
        return nullptr;
    if (arg[n] == '=') {
        ++i;
        return arg + n + 1;
    }
    // A longer name that merely starts the same, such as "--configure" against "--config", is not
    // this option; i stays put so that other branches can try it.
    if (arg[n] != '\0')
        return nullptr;
    ++i;
    return i < argc ? argv[i++] : "";
}

} // namespace

std::optional<int> ParseServiceCommandLine(int argc, const char *const *argv, TServiceSettings &settings,
                                           std::FILE *out, std::FILE *err)
{
    // Gives status 2, which sets a usage mistake apart from the 1 that main returns when the
    // service cannot start.
    auto mistake = [err](const QString &text) {
        Print(err, QStringLiteral("norvela-service: %1\nTry 'norvela-service --help'.\n").arg(text));
        return 2;
    };
    // The header has no increment because an option may use one argument or two; a branch that
    // continues must have moved i on.
    for (int i = 1; i < argc;) {
        const char *arg = argv[i];
        QString error;
        if (std::strcmp(arg, "--help") == 0) {
            Print(out, Help());
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            Print(out, QStringLiteral("Norvela %1\n").arg(QLatin1String(NORVELA_VERSION)));
            return 0;
        }
        if (std::strcmp(arg, "--headless") == 0) {
            ++i;
        } else if (TakeMetricsArgument(argc, argv, i, settings.Metrics, error)) {
            if (!error.isEmpty())
                return mistake(error);
        } else if (const char *config = TakeValue(argc, argv, i, "--config")) {
            if (!*config)
                return mistake(QStringLiteral("--config needs a file"));
            // A relative path is fixed against the current folder now, so a later reload opens the
            // same file even if that folder changes.
            settings.ConfigFile = QFileInfo(QString::fromLocal8Bit(config)).absoluteFilePath();
        } else if (const char *n = TakeValue(argc, argv, i, "--down-after")) {
            bool ok = false;
            // Text such as "3x" or an empty value leaves ok false, so a missing number gets the
            // same message as one out of range. When an option is repeated, the last value stands.
            const int value = QString::fromLocal8Bit(n).toInt(&ok);
            if (!ok || value < 1 || value > TWatch::kMaxFailuresForDown)
                return mistake(QStringLiteral("--down-after needs a whole number from 1 to %1").arg(TWatch::kMaxFailuresForDown));
            settings.FailuresForDown = value;
        } else {
            return mistake(QStringLiteral("unknown argument \"%1\"").arg(QString::fromLocal8Bit(arg)));
        }
    }
    if (settings.ConfigFile.isEmpty())
        settings.ConfigFile = DesktopConfigFile();
    if (settings.StateFolder.isEmpty())
        settings.StateFolder = ServiceStateFolder();
    return std::nullopt;
}
