#pragma once
// The name table made ready for many lookups: each entry read once, found by its text or, for an
// IPv6 address, by the address and zone, with the answers of a walk from the first entry.
#include <QHash>
#include <QString>

#include <vector>

class TKonfigHostNames;

class THostNameIndex
{
public:
    explicit THostNameIndex(const TKonfigHostNames &names);

    // Display name for a host text, or empty: the first entry whose text is the host's upper-cased
    // in ASCII, or whose IPv6 address and zone are the host's.
    QString Name(const QString &host) const;

private:
    std::vector<QString> FNames;
    // The first entry of each text, and of each IPv6 address with its zone (in canonical text).
    QHash<QString, size_t> FByText;
    QHash<QString, size_t> FByAddress;
};
