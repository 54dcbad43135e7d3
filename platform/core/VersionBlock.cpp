/*
 * Builds a version block in memory: a counting pass of the shared writer checks that the length
 * fits 16 bits, then the same writer appends to a byte array.
 */
#include "platform/core/VersionBlock.h"

namespace platform {

namespace {
struct ByteArrayOut {
    QByteArray bytes;
    std::size_t size() const { return std::size_t(bytes.size()); }
    void put(uint8_t b) { bytes.append(char(b)); }
    // Overwrites two bytes already put, low byte first, so at + 1 must be below size().
    void patch16(std::size_t at, uint16_t v)
    {
        bytes[qsizetype(at)] = char(uint8_t(v));
        bytes[qsizetype(at + 1)] = char(uint8_t(v >> 8));
    }
};
} // namespace

QByteArray BuildVersionBlock(const VersionBlockContent &content)
{
    if (VersionBlockSize(content) > 0xFFFF)
        return {};
    ByteArrayOut o;
    detail::WriteVersionBlock(o, content);
    return o.bytes;
}

} // namespace platform
