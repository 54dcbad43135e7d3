/*
 * Checks the string format: an enciphered header block, then the padded text in chained blocks.
 * The header holds a checksum and a byte sum of the padded text and a clock value, which makes
 * equal texts encipher differently. Some tests take a ciphertext apart or build one with
 * EncryptBlock and DecryptBlock, so they fix the layout as well as the round trip. Malformed input
 * is expected to give an empty result.
 */
#include "cipher/Diamond.h"
#include "cipher/crc_32.h"
#include "tests/cipher/CipherTestData.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSet>
#include <QtEndian>

using namespace ciphertest;

namespace {

// Includes the zero byte, so text handling that stopped at a terminator would fail.
QByteArray AllBytes()
{
    QByteArray b(256, '\0');
    for (int i = 0; i < 256; ++i)
        b[i] = char(i);
    return b;
}

// The framework makes a new fixture for each test, so each starts with a newly keyed cipher.
class DiamondString : public ::testing::Test
{
protected:
    void SetUp() override { d.SetKey("string key"); }
    TDiamond d;
};

TEST_F(DiamondString, LengthsAndRoundTrips)
{
    struct Case {
        QByteArray plain;
        qsizetype length;
    };
    // The length is 16 for the header plus the text padded by 1 to 16 bytes: 15 bytes give 16 + 16
    // = 32, while 16 bytes need a whole extra block and give 48.
    const Case cases[] = {
        {QByteArray(), 32},           {QByteArray(15, 'a'), 32}, {QByteArray(16, 'b'), 48},
        {QByteArray(17, 'c'), 48},    {AllBytes(), 16 + 272},    {QByteArray(1, '\0'), 32},
        {QByteArray(16, '\x10'), 48}, // looks like a whole block of padding itself
    };
    for (const Case &c : cases) {
        const QByteArray cipher = d.EncryptAnsiString(c.plain);
        EXPECT_EQ(cipher.size(), c.length) << c.plain.size();
        EXPECT_EQ(d.DecryptAnsiString(cipher), c.plain) << c.plain.size();
    }
}

TEST_F(DiamondString, HeaderCarriesChecksumSumAndTick)
{
    const QByteArray plain("abc");
    // Three bytes of text need 13 of padding, each holding the count 13 (0x0d). Checksum and sum
    // cover the padding too.
    QByteArray padded = plain + QByteArray(13, '\x0d');
    quint32 sum = 0;
    for (char c : padded)
        sum += quint8(c);

    const quint32 before = quint32(QDeadlineTimer::current(Qt::PreciseTimer).deadline());
    const QByteArray cipher = d.EncryptAnsiString(plain);
    const quint32 after = quint32(QDeadlineTimer::current(Qt::PreciseTimer).deadline());

    const QByteArray header = AsBytes(d.DecryptBlock(Block(cipher, 0)));
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData()), Crc32Update(0xFFFFFFFFu, padded));
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 4), sum);
    const quint32 tick = qFromLittleEndian<quint32>(header.constData() + 8);
    // Unsigned differences stay right when the 32-bit clock value wraps: from 0xFFFFFFFE to 1 is
    // 3.
    EXPECT_LE(tick - before, after - before);
    EXPECT_EQ(header.mid(12), QByteArray(4, '\0'));

    // The one data block is E(P xor E(C0)).
    const TCipherBlock v = d.EncryptBlock(Block(cipher, 0));
    TCipherBlock x;
    for (int i = 0; i < 16; ++i)
        x[i] = quint8(padded[i]) ^ v[i];
    EXPECT_EQ(AsBytes(d.EncryptBlock(x)), cipher.mid(16));
}

TEST_F(DiamondString, SameTextNeverEnciphersTheSame)
{
    // Back to back, most of these calls fall within one millisecond of the one before.
    QSet<QByteArray> seen;
    for (int i = 0; i < 20; ++i) {
        const QByteArray cipher = d.EncryptAnsiString("same text");
        EXPECT_FALSE(seen.contains(cipher)) << i;
        seen.insert(cipher);
        EXPECT_EQ(d.DecryptAnsiString(cipher), "same text");
    }
}

TEST_F(DiamondString, MalformedCiphertextsGiveEmpty)
{
    const QByteArray good = d.EncryptAnsiString("some text here, longer than a block");
    // Up to 15 bytes there is no full header, 16 is a header without data, and 31, 33 and 47 are
    // not whole blocks.
    for (int n : {0, 1, 15, 16, 31, 33, 47}) {
        const QByteArray cut = good.left(n);
        EXPECT_TRUE(d.DecryptAnsiString(cut).isEmpty()) << n;
    }
    EXPECT_TRUE(d.DecryptAnsiString(good + "x").isEmpty());

    // Well-formed chaining whose last byte is no padding count.
    for (quint8 last : {quint8(0), quint8(17), quint8(255)}) {
        const TCipherBlock c0{};
        TCipherBlock p{};
        p[15] = last;
        // Chained by hand as the encryptor does, so that decryption arrives at p with the chosen
        // last byte. Valid counts are 1 to 16; 0 and 17 lie just outside.
        const TCipherBlock v = d.EncryptBlock(c0);
        TCipherBlock x;
        for (int i = 0; i < 16; ++i)
            x[i] = p[i] ^ v[i];
        EXPECT_TRUE(d.DecryptAnsiString(AsBytes(c0) + AsBytes(d.EncryptBlock(x))).isEmpty())
            << int(last);
    }
}

TEST_F(DiamondString, WrongKeyGivesOtherBytesOrEmpty)
{
    const QByteArray plain("The quick brown fox");
    const QByteArray cipher = d.EncryptAnsiString(plain);
    TDiamond other;
    other.SetKey("string kez");
    const QByteArray got = other.DecryptAnsiString(cipher);
    EXPECT_NE(got, plain);
    // A wrong key may by chance leave a valid padding count, so an empty result is not required.
    // The 19 bytes were padded to 32, which bounds whatever comes out.
    EXPECT_LE(got.size(), 32);
}

} // namespace
