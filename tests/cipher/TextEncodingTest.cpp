/*
 * Pins down TDiamond's text encoding from outside: alphabet, lengths, fixed answers and what the
 * decoder makes of damaged text. A mistake shared by encoder and decoder would pass a round trip,
 * so the fixed answers hold the format itself. Decoding relies on the end mark being no character
 * of the alphabet, which the first test guards.
 */
#include "cipher/Diamond.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(DiamondText, AlphabetIsSixtyFourPrintableCharactersWithoutTheEndMark)
{
    const QByteArray alphabet(TDiamond::Base64Alphabet);
    ASSERT_EQ(alphabet.size(), 64);
    EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), 64u);
    EXPECT_FALSE(alphabet.contains('.'));
    for (char c : alphabet)
        EXPECT_TRUE(c > ' ' && c < 127) << c;
}

TEST(DiamondText, LengthsEndMarkAndRoundTrips)
{
    struct Case {
        QByteArray bytes;
        qsizetype length;
    };
    // Each group of up to three bytes costs one extra character, and the text one end mark: four
    // bytes are two groups, 4 + 2 + 1 = 7.
    const Case cases[] = {
        {QByteArray(), 1},
        {QByteArray("\x80"), 3},
        {QByteArray("\xff\x7f"), 4},
        {QByteArray("\xc0\x41\x00", 3), 5},
        {QByteArray("\x01\x02\x03\xfe"), 7},
        {QByteArray("\x80\x90\xa0\xb0\xc0"), 8},
    };
    for (const Case &c : cases) {
        const QByteArray text = TDiamond::Base64Encode(c.bytes);
        EXPECT_EQ(text.size(), c.length) << text.toStdString();
        EXPECT_EQ(text.count('.'), 1);
        EXPECT_TRUE(text.endsWith('.'));
        EXPECT_EQ(TDiamond::Base64Decode(text), c.bytes) << text.toStdString();
    }

    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(255 - i);
    // 37 leaves 1 when divided by 3, so the lengths 0, 37, 74 and on end in full groups and in
    // groups of one and two bytes.
    for (qsizetype n = 0; n <= all.size(); n += 37)
        EXPECT_EQ(TDiamond::Base64Decode(TDiamond::Base64Encode(all.left(n))), all.left(n)) << n;
    const QByteArray text = TDiamond::Base64Encode(all);
    for (char c : text.chopped(1))
        EXPECT_TRUE(QByteArray(TDiamond::Base64Alphabet).contains(c));
}

// Fixed answers: the top bits of a group come first, then the low six bits of each byte.
TEST(DiamondText, KnownEncodings)
{
    // "0" stands for 0 and "_" for 63, the low six bits of 00 and ff. The length is given because
    // the bytes begin with a zero.
    EXPECT_EQ(TDiamond::Base64Encode(QByteArray("\x00\xff\x80", 3)), QByteArray("E0_0."));
    EXPECT_EQ(TDiamond::Base64Encode(QByteArray("Hi!")), QByteArray("K8fX."));
    EXPECT_EQ(TDiamond::Base64Encode(QByteArray("\xff")), QByteArray("m_."));
}

TEST(DiamondText, DecodingStopsAtTheFirstEndMarkAndToleratesStrangers)
{
    const QByteArray bytes("\x10\xe0\x7f\xaa");
    const QByteArray text = TDiamond::Base64Encode(bytes);
    EXPECT_EQ(TDiamond::Base64Decode(text + "ABCD.xyz"), bytes);
    EXPECT_EQ(TDiamond::Base64Decode(text.chopped(1)), bytes); // the end of the text ends too
    EXPECT_EQ(TDiamond::Base64Decode("."), QByteArray());
    EXPECT_EQ(TDiamond::Base64Decode(".E0_0"), QByteArray());
    // A character outside the alphabet counts as 128.
    EXPECT_EQ(TDiamond::Base64Decode("!!"), QByteArray("\x80"));
    // The top bits are 0 here, so each stranger's 128 makes the byte 0x80 by itself.
    EXPECT_EQ(TDiamond::Base64Decode("0!\xff"), QByteArray("\x80\x80"));
    EXPECT_EQ(TDiamond::Base64Decode("E"), QByteArray()); // a lone top-bits character
}

} // namespace
