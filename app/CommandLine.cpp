/*
 * Handles the options that are settled before any window is needed: version, help, the headless
 * service and the metrics settings. The three functions that scan the arguments return nullopt
 * when the program should carry on, and otherwise the exit status. RunHeadless has to be asked
 * before AnswerCommandLine, because the latter would answer the --help in "--headless --help"
 * itself instead of leaving it to the service.
 */
#include "app/CommandLine.h"

#include "about/VerInfo.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Converts to the locale's encoding and flushes at once, so the text is out even if the process
// ends abruptly afterwards.
void Print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
    std::fflush(to);
}

int PrintVersion(const QString &exePath, std::FILE *out, std::FILE *err)
{
    TWersjaPliku w;
    // A block can be read and still give no usable text, so both cases are reported on err with
    // status 1.
    if (!PodajWersjePliku(exePath, w) || w.FileVersion.isEmpty()) {
        Print(err, QStringLiteral("norvela: no version information in %1\n").arg(exePath));
        return 1;
    }
    const QString name = w.ProductName.isEmpty() ? QStringLiteral("Norvela") : w.ProductName;
    QString text = QStringLiteral("%1 %2\n").arg(name, w.FileVersion);
    if (!w.LegalCopyright.isEmpty())
        text += w.LegalCopyright + u'\n';
    Print(out, text);
    return 0;
}

int PrintHelp(const QString &exePath, std::FILE *out)
{
    const QString exe = QFileInfo(exePath).fileName().isEmpty() ? QStringLiteral("norvela")
                                                                : QFileInfo(exePath).fileName();
    // One arg call fills every %1. The metrics help is appended after it, so a percent sign in
    // that text is not taken for a placeholder.
    Print(out, QStringLiteral("Usage: %1 [--metrics-listen ADDRESS:PORT] [--version | --help]\n"
                              "       %1 --headless [OPTION]...\n"
                              "Watches whether a list of hosts answers ICMP echo requests and shows each\n"
                              "host's state in a window. Hosts are listed in %1.cfg; the window's place\n"
                              "and size are kept in %1.xml. The manual page norvela(1) says where both lie.\n"
                              "\n"
                              "  --headless runs norvela-service instead, without a window; --headless\n"
                              "             --help lists its options\n")
                   .arg(exe)
                   + MetricsOptionsHelp()
                   + QStringLiteral("  --version  print the version and exit\n"
                                    "  --help     print this text and exit\n"));
    return 0;
}

} // namespace

// The first of the two options decides, and all other arguments are passed over without complaint.
std::optional<int> AnswerCommandLine(int argc, const char *const *argv, const QString &exePath, std::FILE *out,
                                     std::FILE *err)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return PrintVersion(exePath, out, err);
        if (std::strcmp(argv[i], "--help") == 0)
            return PrintHelp(exePath, out);
    }
    return std::nullopt;
}

// On Linux this link names the running binary itself, so the result depends neither on argv[0] nor
// on the current directory.
QString RunningExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

std::optional<int> RunHeadless(int argc, char *const *argv, const QString &exePath, std::FILE *err)
{
    bool headless = false;
    for (int i = 1; i < argc && !headless; ++i)
        headless = std::strcmp(argv[i], "--headless") == 0;
    if (!headless)
        return std::nullopt;
    // The service is looked up beside this executable, not through PATH. The byte array must live
    // until execv, since args[0] points into it.
    const QByteArray service = QFile::encodeName(QFileInfo(exePath).absolutePath() + QStringLiteral("/norvela-service"));
    std::vector<char *> args(argv, argv + argc);
    args[0] = const_cast<char *>(service.constData());
    // execv finds the end of the arguments by this null pointer. On success it replaces the
    // process and does not return, so the lines after the call run only on failure.
    args.push_back(nullptr);
    ::execv(service.constData(), args.data());
    Print(err, QStringLiteral("norvela: cannot run %1: %2\n").arg(QFile::decodeName(service), QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

// Arguments that are not metrics options are skipped, not rejected; a bad metrics option ends with
// status 2.
std::optional<int> ReadMetricsCommandLine(int argc, const char *const *argv, TMetricsCommandLine &metrics,
                                          std::FILE *err)
{
    for (int i = 1; i < argc;) {
        QString error;
        // The loop advances i only when the argument was not taken. For a taken one it relies on
        // TakeMetricsArgument to move i forward, or it would not end.
        if (!TakeMetricsArgument(argc, argv, i, metrics, error)) {
            ++i;
            continue;
        }
        if (!error.isEmpty()) {
            Print(err, QStringLiteral("norvela: %1\n").arg(error));
            return 2;
        }
    }
    return std::nullopt;
}
