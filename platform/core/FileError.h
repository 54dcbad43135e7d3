#pragma once
// Errors of opening or creating a file. They travel up to the handler barrier, whose error box
// shows what() (UTF-8).
#include <QString>

#include <stdexcept>

namespace platform {

class EFileError : public std::runtime_error
{
public:
    EFileError(const QString &fileName, const QString &message)
        : std::runtime_error(message.toStdString()), FFileName(fileName)
    {
    }
    QString Message() const { return QString::fromUtf8(what()); }
    QString FileName() const { return FFileName; }

private:
    QString FFileName;
};

// An existing file could not be opened for reading. Reason: the system's text (QFile::errorString()).
class EFOpenError : public EFileError
{
public:
    EFOpenError(const QString &fileName, const QString &reason)
        : EFileError(fileName, QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason))
    {
    }
};

// A file could not be created or written.
class EFCreateError : public EFileError
{
public:
    EFCreateError(const QString &fileName, const QString &reason)
        : EFileError(fileName, QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason))
    {
    }
};

} // namespace platform
