#pragma once
// Reads the version block of an executable and turns it into texts: version numbers, build
// flags, target system and the string-table entries.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

enum TVerInfoType {
    viCompanyName,
    viFileDescription,
    viFileVersion,
    viInternalName,
    viLegalCopyright,
    viLegalTrademarks,
    viOriginalFilename,
    viProductName,
    viProductVersion,
    viComments,
};

struct TVerInfoVer {
    uint16_t wMajor = 0;
    uint16_t wMinor = 0;
    uint16_t wRelease = 0;
    uint16_t wBuild = 0;
};

// The errors of the reader; what() is the message in UTF-8.
class EVerInfoError : public std::runtime_error {
public:
    explicit EVerInfoError(const QString &message) : std::runtime_error(message.toStdString()) {}
};
class ENoVerInfoError : public std::runtime_error {
public:
    explicit ENoVerInfoError(const QString &message) : std::runtime_error(message.toStdString()) {}
};
class eNoFixeVerInfo : public std::runtime_error {
public:
    explicit eNoFixeVerInfo(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class TVerInfoRes {
public:
    // Reads the block of AFileName; throws ENoVerInfoError, EVerInfoError or eNoFixeVerInfo.
    explicit TVerInfoRes(const QString &AFileName);
    TVerInfoRes(const TVerInfoRes &) = delete;
    TVerInfoRes &operator=(const TVerInfoRes &) = delete;

    // String-table values of the first translation; empty when the entry is missing.
    QString GetPreDefKeyString(TVerInfoType AVerKind) const;
    QString GetUserDefKeyString(const QString &AKey) const;

    // Versions of the fixed part as "major.minor.release.build".
    QString FileVersion() const;
    QString ProductVersion() const;
    const QStringList &FileFlags() const { return FFileFlags; }
    QString FileOS() const;
    TVerInfoVer VerInfoVer() const { return FVerInfoVer; }

private:
    uint32_t Fixed(int word) const;

    uint32_t Handle = 0;
    int Size = 0;
    std::vector<uint8_t> RezBuffer;
    const uint8_t *TransTable = nullptr;       // inside RezBuffer
    const uint8_t *FixedFileInfoBuf = nullptr; // inside RezBuffer, at least 52 bytes
    QStringList FFileFlags;
    QString FFileName;
    TVerInfoVer FVerInfoVer;
};

struct TWersjaPlikuVer {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
};

struct TWersjaPliku {
    QString Znaczniki;
    QString FileVersion;
    QString OS;
    QString CompanyName;
    QString FileDescription;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    TWersjaPlikuVer Ver;
};

// The data query a reader makes once the size query has found a block (the platform's
// GetFileVersionInfo). Tests replace it to play a file that changes or stops being readable
// between the two calls, which no file on disk can be made to do at that moment.
using TVersionDataQuery = std::function<bool(const QString &fileName, uint32_t handle, uint32_t size, void *data)>;
// Readers made from now on use query (an empty one: the platform's); returns the one it replaces.
TVersionDataQuery SetVersionDataQuery(TVersionDataQuery query);

// Fills Wersja from FileName's version block. False when the file is missing (Wersja untouched)
// or has no usable block (Wersja cleared). Never throws.
bool PodajWersjePliku(const QString &FileName, TWersjaPliku &Wersja);
