#pragma once
// Errors the platform's file and conversion services raise. Callers above the platform catch
// std::exception (or one of these) at the event-handler barrier; nothing here unwinds through Qt.
#include <QString>
#include <stdexcept>

namespace platform {

class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

// A file, or the stream over it, failed.
class EFileError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};
class EFOpenError : public EFileError {   // an existing file cannot be opened for reading
public:
    using EFileError::EFileError;
};
class EFCreateError : public EFileError { // a file cannot be created or overwritten
public:
    using EFileError::EFileError;
};
class EReadError : public EFileError {
public:
    using EFileError::EFileError;
};
class EWriteError : public EFileError {
public:
    using EFileError::EFileError;
};

// A text that should hold a number does not.
class EConvertError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};

} // namespace platform
