#pragma once
// Pieces of the XML library shared by its source files only.
#include "qbXML/qbXML.h"

#include <QBuffer>
#include <QChar>

#include <limits>

struct TqbXMLNode::Extra {
    QString FCData;
    std::unique_ptr<QBuffer> FByteStream;
};

// Upper case of one UTF-16 unit; a mapping that would change the length is not applied.
inline char16_t qbXMLUpperChar(char16_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
    if (QChar::isSurrogate(c))
        return c;
    const char32_t u = QChar::toUpper(char32_t(c));
    return u <= 0xFFFF ? char16_t(u) : c;
}
