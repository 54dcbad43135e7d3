/*
 * Settles where the files named after the executable live, starting from the executable's own
 * path. The two override strings are shared state, and nothing else is kept between calls: each
 * lookup starts again from them and the file system, so an override or a newly added ".cfg" file
 * shows at the next call.
 */
#include "platform/core/FilePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {
namespace {
QString g_executableOverride;
QString g_installedBinOverride;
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
    // In "/opt/a.b/tool" the last dot is at 6 and the last slash at 8, so the dot belongs to a
    // folder and ext is appended. With neither in the name, both are -1 and ext is appended too.
    if (dot > slash)
        return fileName.left(dot) + ext;
    return fileName + ext;
}

QString ExtractFileName(const QString &fileName)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text.
    return fileName.mid(fileName.lastIndexOf(u'/') + 1);
}

QString InstalledBinFolder()
{
    if (!g_installedBinOverride.isEmpty())
        return g_installedBinOverride;
    return QStringLiteral(NORVELA_INSTALL_BINDIR);
}

void SetInstalledBinFolder(const QString &path)
{
    g_installedBinOverride = path;
}

QString ProgramFilesFolder()
{
    const QFileInfo exe(ExecutableFileName());
    const QString beside = exe.absolutePath();
    if (QFileInfo(ChangeFileExt(exe.absoluteFilePath(), QStringLiteral(".cfg"))).exists())
        return beside;
    // Compared as the system resolves them: /bin and /usr/bin are often one folder.
    const QString installed = QFileInfo(InstalledBinFolder()).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist, so an absent install folder
    // must not be compared as if it were a place.
    if (installed.isEmpty() || QFileInfo(beside).canonicalFilePath() != installed)
        return beside;
    // Only an absolute XDG_CONFIG_HOME counts; anything else means the default.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + u'/' + exe.completeBaseName());
}

QString ProgramFileName(const QString &ext)
{
    return ProgramFilesFolder() + u'/' + ChangeFileExt(ExtractFileName(ExecutableFileName()), ext);
}

} // namespace platform
