#pragma once
// CRC-32 over the reflected polynomial 0xEDB88320 (the common zip/Ethernet table).
// The byte step has no start value or final inversion of its own: each caller picks them.
#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace crc32_detail {

constexpr std::array<quint32, 256> MakeTable()
{
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

} // namespace crc32_detail

// Built by the compiler: complete before any code runs and never written afterwards,
// so it needs no start-up order and no locking.
inline constexpr std::array<quint32, 256> Crc32Table = crc32_detail::MakeTable();

// One byte into the register.
constexpr quint32 Crc32Step(quint32 crc, quint8 b)
{
    return (crc >> 8) ^ Crc32Table[(crc ^ b) & 0xFFu];
}

// The register after feeding a whole buffer, starting from `crc`.
quint32 Crc32Update(quint32 crc, const char *data, qsizetype size);
inline quint32 Crc32Update(quint32 crc, const QByteArray &data)
{
    return Crc32Update(crc, data.constData(), data.size());
}
