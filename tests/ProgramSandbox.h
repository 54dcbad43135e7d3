#pragma once
// What a test that runs the real program inside a fresh network namespace needs of the machine,
// and how far the program's probing has gone there.
#include "tests/Requirements.h"

#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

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

} // namespace tests
