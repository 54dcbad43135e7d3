#pragma once
// What a test that runs the real program inside a fresh network namespace needs of the machine,
// and how far the program's probing has gone there.
#include "tests/Requirements.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <initializer_list>
#include <unistd.h>

namespace tests {

// Empty when root, the programs named and network namespaces are all there; else why not (see
// tests::Unmet for CI).
inline QString MissingForProgramSandbox(std::initializer_list<const char *> programs = {"unshare", "ip"})
{
    if (::geteuid() != 0)
        return Unmet(QStringLiteral("needs root for a network namespace (unshare --net)"));
    for (const char *program : programs)
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return Unmet(QStringLiteral("needs %1").arg(QLatin1String(program)));
    if (QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                          {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
        return Unmet(QStringLiteral("network namespaces are not available here"));
    return {};
}

// The echo requests sent so far in the network namespace of process pid (0: this process), from
// that network's counters; -1 when they cannot be read. A program that runs in a network of its own
// (or in the test's) shows by them how far its probing has gone.
inline long EchoRequestsSent(qint64 pid = 0)
{
    QFile f(pid ? QStringLiteral("/proc/%1/net/snmp").arg(pid) : QStringLiteral("/proc/self/net/snmp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Icmp:") || !lines[i + 1].startsWith("Icmp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("OutEchos");
        return at >= 0 && at < values.size() ? values[at].toLong() : -1;
    }
    return -1;
}

// The program copied into a folder of its own with a configuration, so that its files stay there,
// run on the offscreen platform.
struct TProgramCopy {
    QTemporaryDir dir, runtime;
    QString exe;

    bool Prepare(const QByteArray &config, const QString &built)
    {
        exe = dir.filePath(QStringLiteral("norvela"));
        QFile cfg(dir.filePath(QStringLiteral("norvela.cfg")));
        return dir.isValid() && runtime.isValid() && QFile::copy(built, exe) && cfg.open(QIODevice::WriteOnly)
               && cfg.write(config) == config.size();
    }

    void SetUp(QProcess &process) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    }

    // Starts it in a fresh network namespace with loopback up, after the shell commands setup ran
    // there. The program's process id is the process's: it replaces the shell.
    void StartInOwnNetwork(QProcess &process, const QString &setup = {}) const
    {
        SetUp(process);
        process.start(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                      {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("\"$0\" link set lo up && ") + (setup.isEmpty() ? QString() : setup + QStringLiteral(" && "))
                           + QStringLiteral("exec \"$1\""),
                       QStandardPaths::findExecutable(QStringLiteral("ip")), exe});
    }
};

} // namespace tests
