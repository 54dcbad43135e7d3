#include "platform/core/FilePath.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {
namespace {
QString g_executableOverride;
}

void SetExecutableFileName(const QString &path)
{
    g_executableOverride = path;
}

QString ExecutableFileName()
{
    if (!g_executableOverride.isEmpty())
        return g_executableOverride;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the application object exists Qt cannot tell; the kernel can.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString ChangeFileExt(const QString &fileName, const QString &ext)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > slash)
        return fileName.left(dot) + ext;
    return fileName + ext;
}

QString ExtractFileName(const QString &fileName)
{
    return fileName.mid(fileName.lastIndexOf(u'/') + 1);
}

} // namespace platform
