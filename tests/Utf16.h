#pragma once
#include <QByteArray>
#include <QString>

namespace tests {

// The bytes of text in UTF-16 little-endian, after a byte-order mark when mark is set.
inline QByteArray Utf16(const QString &text, bool mark = true)
{
    QByteArray b = mark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    b.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return b;
}

} // namespace tests
