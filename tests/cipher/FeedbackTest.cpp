/*
 * Checks the feedback mode that enciphers buffers of any length, and the stream functions that
 * give the same bytes. The keystream starts with the enciphered vector, and each later block is
 * the encipherment of the plaintext block before it. A cipher object keeps its place in that
 * keystream between calls, so results depend on what it has processed since SetKey or CFBStart.
 * That is why the tests take a newly keyed object, or restart one, wherever a buffer is to begin
 * at the start. Work is done in place, so plaintext needed later is copied first.
 */
#include "cipher/Diamond.h"
#include "tests/cipher/CipherTestData.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <initializer_list>
#include <memory>

using namespace ciphertest;

namespace {

// The factor 37 is odd, so no byte repeats within 256 positions and neighbouring blocks differ; a
// block fed back from the wrong place would show.
QByteArray Sample(int n)
{
    return Pattern(n, 37, 11);
}

// The result has the length of a, so b must be at least as long. XOR of plaintext and ciphertext
// gives back the keystream.
QByteArray Xor(const QByteArray &a, const QByteArray &b)
{
    QByteArray r(a.size(), '\0');
    for (qsizetype i = 0; i < a.size(); ++i)
        r[i] = char(a[i] ^ b[i]);
    return r;
}

TEST(DiamondFeedback, KeystreamIsTheIvThenEachPlainBlock)
{
    const auto d = Keyed("stream key");
    const TCipherBlock iv = TDiamond::InitialVector();

    // Starting with the vector itself, the first two keystream blocks are the same.
    QByteArray plain = AsBytes(iv) + Sample(20);
    QByteArray buf = plain;
    d->CFBEncrypt(buf.size(), buf);
    const QByteArray ks = Xor(buf, plain);
    EXPECT_EQ(ks.mid(0, 16), AsBytes(d->EncryptBlock(iv)));
    EXPECT_EQ(ks.mid(16, 16), ks.mid(0, 16));

    // In general block i + 1 of the keystream enciphers plaintext block i, in both directions.
    plain = Sample(40);
    buf = plain;
    // A new object is needed: d has already processed 36 bytes and stands 4 bytes into its third
    // keystream block.
    const auto e = Keyed("stream key");
    e->CFBEncrypt(buf.size(), buf);
    const QByteArray ks2 = Xor(buf, plain);
    EXPECT_EQ(ks2.mid(16, 16), AsBytes(e->EncryptBlock(Block(plain, 0))));
    // The 40 bytes are two whole blocks and 8 more, so only the first 8 bytes of the third
    // keystream block were used.
    EXPECT_EQ(ks2.mid(32, 8), AsBytes(e->EncryptBlock(Block(plain, 16))).left(8));
    const auto f = Keyed("stream key");
    // Decryption has to recover plaintext block i before it can make the keystream for block i +
    // 1, so it starts from the same vector and follows the same chain.
    f->CFBDecrypt(buf.size(), buf);
    EXPECT_EQ(buf, plain);
}

TEST(DiamondFeedback, SplitCallsEqualOneCall)
{
    const QByteArray plain = Sample(32);
    QByteArray whole = plain;
    Keyed("split")->CFBEncrypt(whole.size(), whole);

    // Each split adds up to 32 bytes. They cut inside a block (5), on its edge (16) and one byte
    // before the end (31), and the count of 0 must leave the keystream position alone.
    for (const auto &parts : {std::initializer_list<int>{5, 27}, {16, 16}, {0, 1, 15, 16},
                              {31, 1}}) {
        const auto enc = Keyed("split");
        const auto dec = Keyed("split");
        QByteArray enciphered;
        QByteArray deciphered;
        int at = 0;
        for (int n : parts) {
            QByteArray piece = plain.mid(at, n);
            enc->CFBEncrypt(n, piece);
            enciphered += piece;
            // By now the piece holds ciphertext, as it was enciphered in place; dec keeps its own
            // position in step with enc.
            dec->CFBDecrypt(n, piece);
            deciphered += piece;
            at += n;
        }
        EXPECT_EQ(enciphered, whole);
        EXPECT_EQ(deciphered, plain);
    }
}

TEST(DiamondFeedback, CountLimitsTheBytesTouched)
{
    const QByteArray plain = Sample(20);
    QByteArray full = plain;
    Keyed("count")->CFBEncrypt(full.size(), full);

    struct Case {
        qsizetype count;
        // How many bytes from the front should be enciphered; the rest must stay plain.
        qsizetype changed;
    };
    // A negative count does nothing, and 1000 is cut down to the 20 bytes that exist.
    for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{7, 7}, Case{20, 20}, Case{1000, 20}}) {
        QByteArray buf = plain;
        Keyed("count")->CFBEncrypt(c.count, buf);
        EXPECT_EQ(buf.left(c.changed), full.left(c.changed)) << c.count;
        EXPECT_EQ(buf.mid(c.changed), plain.mid(c.changed)) << c.count;
    }
    QByteArray empty;
    Keyed("count")->CFBEncrypt(5, empty);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(DiamondFeedback, RestartsAtCFBStartAndSetKey)
{
    const auto d = Keyed("restart");
    // 21 bytes stop 5 bytes into the second block, so a restart must drop both the position and
    // the plaintext kept for feedback.
    QByteArray first = Sample(21);
    d->CFBEncrypt(first.size(), first);

    QByteArray again = Sample(21);
    d->SetKey("restart");
    d->CFBEncrypt(again.size(), again);
    EXPECT_EQ(again, first);

    again = Sample(21);
    d->CFBStart(TDiamond::InitialVector());
    d->CFBEncrypt(again.size(), again);
    EXPECT_EQ(again, first);

    TCipherBlock other = TDiamond::InitialVector();
    other[0] ^= 1;
    again = Sample(21);
    d->CFBStart(other);
    d->CFBEncrypt(again.size(), again);
    // Only the first 16 bytes are compared because the vector affects only the first keystream
    // block. The second is made from the plaintext, which is unchanged, so the last 5 bytes come
    // out the same.
    EXPECT_NE(again.left(16), first.left(16));
}

TEST(DiamondStream, RoundTripKeepsLengthAndWorksInPlace)
{
    // Sizes on both sides of a block edge, and a longer one that ends 3 bytes into a block (4099 =
    // 256 * 16 + 3).
    for (int n : {1, 15, 16, 17, 4099}) {
        const QByteArray plain = Sample(n);
        QByteArray data = plain;
        QBuffer stream(&data);
        ASSERT_TRUE(stream.open(QIODevice::ReadWrite));
        stream.seek(n / 2); // wherever the caller left it

        ASSERT_TRUE(SzyfrujStrumien(stream, "klucz"));
        EXPECT_EQ(data.size(), n);
        EXPECT_EQ(stream.pos(), n);
        EXPECT_NE(data, plain);
        // Equality with a plain buffer call shows that the stream gets no header or padding, and
        // that work starts at byte 0 although the position was at n / 2.
        QByteArray direct = plain;
        Keyed("klucz")->CFBEncrypt(direct.size(), direct);
        EXPECT_EQ(data, direct);

        ASSERT_TRUE(DeszyfrujStrumien(stream, "klucz"));
        EXPECT_EQ(data, plain);
        EXPECT_EQ(stream.pos(), n);

        // Under a wrong key: other bytes of the same length.
        ASSERT_TRUE(SzyfrujStrumien(stream, "klucz"));
        ASSERT_TRUE(DeszyfrujStrumien(stream, "klucZ"));
        EXPECT_EQ(data.size(), n);
        // With n = 1 a wrong key could hit the right byte by chance; fixed keys and data make the
        // outcome the same on each run.
        EXPECT_NE(data, plain);
    }
}

// A fixed answer: enciphered settings files written now must stay readable. The value was produced
// by this code itself; the block tests' slow reference is what checks the cipher.
TEST(DiamondStream, KnownAnswer)
{
    // 34 bytes: two whole blocks and 2 more, so the answer also covers a partly used keystream
    // block.
    const QByteArray plain("<?xml version=\"1.0\"?><Settings/>\r\n");
    QByteArray data = plain;
    QBuffer stream(&data);
    ASSERT_TRUE(stream.open(QIODevice::ReadWrite));
    ASSERT_TRUE(SzyfrujStrumien(stream, "klucz"));
    EXPECT_EQ(data.toHex(),
              QByteArray("847c320315f632fd75c0e961d3d55dfca3f646e10a112cc56cdc35c866010dc35a41"));
    ASSERT_TRUE(DeszyfrujStrumien(stream, "klucz"));
    EXPECT_EQ(data, plain);
}

TEST(DiamondStream, EmptyAndUnusableStreams)
{
    QByteArray data;
    QBuffer stream(&data);
    ASSERT_TRUE(stream.open(QIODevice::ReadWrite));
    // Nothing to encipher counts as success, and no bytes are added.
    EXPECT_TRUE(SzyfrujStrumien(stream, "k"));
    EXPECT_TRUE(DeszyfrujStrumien(stream, "k"));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(stream.size(), 0);

    // A stream that cannot be read back is reported, and its bytes are left alone.
    QByteArray content = Sample(8);
    // Never opened, so it can be neither read nor written.
    QBuffer closed(&content);
    EXPECT_FALSE(SzyfrujStrumien(closed, "k"));
    EXPECT_EQ(content, Sample(8));
}

} // namespace
