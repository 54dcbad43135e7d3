#pragma once
// A figure of a process's /proc status, such as its resident memory.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace tests {

// The value in KiB of the line "field:" of /proc/<pid>/status (pid "self" for this process); -1
// when there is no such line.
inline long StatusKiB(const QString &pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace tests
