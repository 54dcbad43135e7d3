#include "cipher/crc_32.h"

#include <gtest/gtest.h>

namespace {

TEST(Crc32, TableMatchesTheReflectedPolynomial)
{
    EXPECT_EQ(Crc32Table[0], 0u);
    EXPECT_EQ(Crc32Table[1], 0x77073096u);
    EXPECT_EQ(Crc32Table[128], 0xEDB88320u);
    EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32, RegisterWithoutFinalInversion)
{
    // The register is the complement of the usual check value 0xCBF43926.
    EXPECT_EQ(Crc32Update(0xFFFFFFFFu, QByteArray("123456789")), 0x340BC6D9u);
    EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, QByteArray("123456789")), 0xCBF43926u);
    // The step keeps no start value of its own, and an empty buffer leaves the register.
    EXPECT_EQ(Crc32Update(0u, QByteArray()), 0u);
    EXPECT_EQ(Crc32Update(0x12345678u, QByteArray()), 0x12345678u);
    quint32 crc = 0xFFFFFFFFu;
    for (char c : QByteArray("123456789"))
        crc = Crc32Step(crc, quint8(c));
    EXPECT_EQ(crc, 0x340BC6D9u);
}

} // namespace
