#pragma once
// What a test that runs the real program inside a fresh network namespace needs of the machine.
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <initializer_list>
#include <unistd.h>

namespace tests {

// Empty when root, the programs named and network namespaces are all there; else why not.
inline QString MissingForProgramSandbox(std::initializer_list<const char *> programs = {"unshare", "ip"})
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root for a network namespace (unshare --net)");
    for (const char *program : programs)
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("needs %1").arg(QLatin1String(program));
    if (QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                          {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
        return QStringLiteral("network namespaces are not available here");
    return {};
}

} // namespace tests
