/*
 * Checks the cipher on its key schedule and on single 16-byte blocks. Expected results come from
 * three sides: properties that must hold, such as each box being a permutation; a second
 * implementation, Reference, that rebuilds the boxes and rounds step by step; and stored answers
 * that reveal a change. Reference fills its boxes in the constructor, and Encrypt then runs a
 * block through them with Permute between rounds. The random blocks come from generators with
 * fixed seeds, so a failure repeats on the next run. Each test keys its own ciphers, so no state
 * passes between tests.
 */
#include "cipher/Diamond.h"
#include "cipher/crc_32.h"
#include "tests/cipher/CipherTestData.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <vector>

using namespace ciphertest;

namespace {

// Keys of the shapes that matter: one byte, a plain word, a key whose length needs both
// length bytes (300 = 0x012C), and a 256-byte key whose low length byte is 0.
std::vector<QByteArray> Keys()
{
    return {QByteArray("K"), QByteArray("Norvela settings key"), Pattern(300, 7, 3),
            Pattern(256, 1, 0)};
}

// Draws sixteen bytes from the caller's generator; bounded(256) excludes its limit, so each is 0
// to 255. The generator moves on, so the order of calls decides which blocks a test sees.
TCipherBlock RandomBlock(QRandomGenerator &rng)
{
    TCipherBlock b;
    for (auto &x : b)
        x = quint8(rng.bounded(256));
    return b;
}

// A slow reading of the key schedule and the block rules, one slot and one bit at a time,
// to hold the table-driven cipher against.
struct Reference {
    // Indexed as s[round][position][input byte], the same layout as the cipher's own table, so the
    // two compare directly.
    TSBox s{};

    // Takes the key by value because an empty one is replaced here. The checksum register a and
    // the key position k run on from box to box, so the boxes have to be built in this order.
    explicit Reference(QByteArray key)
    {
        if (key.isEmpty())
            key = QByteArray(1, TDiamond::EmptyKeyByte);
        const qsizetype len = key.size();
        quint32 a = 0xFFFFFFFFu;
        qsizetype k = 0;
        const std::array<quint8, 256> *prev = nullptr;
        // Draws a number from 0 to m by rejection: key bytes are stepped into the register until
        // its masked low bits fit. For m = 0 there is no choice to make, and no key byte is used
        // up.
        const auto next = [&](int m) {
            if (m == 0)
                return 0;
            // The smallest 2^k - 1 that is not below m: for m = 5 it goes 1, 3, 7, and for m = 200
            // it ends at 255.
            int mask = 1;
            while (mask < m)
                mask = 2 * mask + 1;
            for (int tries = 1;; ++tries) {
                quint8 b = quint8(key[k]);
                // The first box is built from the raw key bytes; later ones pass each key byte
                // through the box finished just before, which ties each box to its predecessor.
                a = Crc32Step(a, prev ? (*prev)[b] : b);
                if (++k == len) {
                    k = 0;
                    // At the end of each pass over the key its length goes in as well, low byte
                    // first: 300 gives 0x2C and then 0x01.
                    a = Crc32Step(a, quint8(len));
                    a = Crc32Step(a, quint8(len >> 8));
                }
                int v = int(a & 0xFF & quint32(mask));
                // From the 98th try on, a value that is too large is folded instead of rejected,
                // so the loop must end. The mask is below 2m, so one subtraction is enough: with m
                // = 5, a 7 becomes 2.
                if (tries > 97 && v > m)
                    v -= m;
                if (v <= m)
                    return v;
            }
        };
        for (auto &round : s) {
            for (auto &box : round) {
                bool used[256] = {};
                // Values are placed from 255 down, each in the p-th slot still free. With n left
                // to place there are n + 1 free slots, which is why p runs from 0 to n. If 255 and
                // 254 both draw p = 3, the first takes slot 3 and the second slot 4.
                for (int n = 255; n >= 0; --n) {
                    int p = next(n);
                    for (int slot = 0; slot < 256; ++slot) {
                        if (used[slot])
                            continue;
                        if (p-- == 0) {
                            box[slot] = quint8(n);
                            used[slot] = true;
                            break;
                        }
                    }
                }
                // Set only once the box is complete, as the draws for the next one look bytes up
                // in it.
                prev = &box;
            }
        }
    }

    // Bit b of output byte i comes from bit b of input byte (i + b) mod 16. Bits keep their place
    // within a byte and change only the byte: bit 1 of y[15] is bit 1 of x[0].
    static TCipherBlock Permute(const TCipherBlock &x)
    {
        TCipherBlock y{};
        for (int i = 0; i < 16; ++i)
            for (int b = 0; b < 8; ++b)
                if ((x[(i + b) % 16] >> b) & 1)
                    y[i] |= quint8(1 << b);
        return y;
    }

    // Ten rounds of substitution with the permutation before each but the first, so nine
    // permutations in all and none after the last substitution. An inverse has to start with the
    // boxes of round 9.
    TCipherBlock Encrypt(TCipherBlock x) const
    {
        for (int r = 0; r < 10; ++r) {
            if (r > 0)
                x = Permute(x);
            for (int j = 0; j < 16; ++j)
                x[j] = s[r][j][x[j]];
        }
        return x;
    }
};

// Key() is expected to return the substituted byte, not the empty key that was set.
TEST(DiamondKeySchedule, EmptyKeyIsTheFixedOneByteKey)
{
    const auto empty = Keyed(QByteArray());
    const auto fixed = Keyed(QByteArray(1, TDiamond::EmptyKeyByte));
    EXPECT_EQ(empty->Key(), QByteArray(1, TDiamond::EmptyKeyByte));
    EXPECT_TRUE(empty->SBox() == fixed->SBox());
    EXPECT_TRUE(empty->SBoxInverse() == fixed->SBoxInverse());
}

TEST(DiamondKeySchedule, BoxesArePermutationsWithTheirInverses)
{
    std::vector<QByteArray> keys = Keys();
    // Keys() leaves out the empty key; adding it here puts the substituted one-byte key through
    // the same checks.
    keys.push_back(QByteArray());
    for (const QByteArray &key : keys) {
        SCOPED_TRACE(key.toHex().left(32).toStdString());
        const auto d = Keyed(key);
        for (int r = 0; r < 10; ++r) {
            for (int j = 0; j < 16; ++j) {
                const auto &box = d->SBox()[r][j];
                const auto &inv = d->SBoxInverse()[r][j];
                std::array<bool, 256> seen{};
                for (int x = 0; x < 256; ++x) {
                    seen[box[x]] = true;
                    // Both directions are looked up, so a box and its inverse cannot disagree at
                    // any of the 256 values.
                    ASSERT_EQ(inv[box[x]], x) << "round " << r << " position " << j;
                    ASSERT_EQ(box[inv[x]], x) << "round " << r << " position " << j;
                }
                ASSERT_EQ(std::count(seen.begin(), seen.end(), true), 256);
            }
        }
    }
}

TEST(DiamondKeySchedule, MatchesTheSlotAndBitRules)
{
    QRandomGenerator rng(17);
    std::vector<QByteArray> keys = Keys();
    keys.push_back(QByteArray());
    for (const QByteArray &key : keys) {
        SCOPED_TRACE(key.toHex().left(32).toStdString());
        const auto d = Keyed(key);
        const Reference ref(key);
        // The boxes are compared before any block, so a fault in the key schedule is told apart
        // from one in the rounds.
        ASSERT_TRUE(d->SBox() == ref.s);
        for (int i = 0; i < 200; ++i) {
            const TCipherBlock x = RandomBlock(rng);
            ASSERT_EQ(d->EncryptBlock(x), ref.Encrypt(x));
        }
    }
}

TEST(DiamondKeySchedule, SameKeySameCipherOtherKeyOtherBoxes)
{
    const auto a = Keyed("same key");
    const auto b = Keyed("same key");
    // Differs from the other key in its last letter alone, which must be enough to change the
    // boxes.
    const auto c = Keyed("same kez");
    EXPECT_TRUE(a->SBox() == b->SBox());
    EXPECT_FALSE(a->SBox() == c->SBox());
    // Assigning the property keys the component just as SetKey does.
    TDiamond viaProperty;
    viaProperty.setProperty("Key", QByteArray("same key"));
    EXPECT_EQ(viaProperty.Key(), QByteArray("same key"));
    EXPECT_TRUE(viaProperty.SBox() == a->SBox());
    // Keying with its own key must not wipe the key it is reading.
    viaProperty.SetKey(viaProperty.Key());
    EXPECT_EQ(viaProperty.Key(), QByteArray("same key"));
    EXPECT_TRUE(viaProperty.SBox() == a->SBox());
}

TEST(DiamondBlock, DecryptUndoesEncrypt)
{
    QRandomGenerator rng(5);
    for (const QByteArray &key : Keys()) {
        const auto d = Keyed(key);
        for (int i = 0; i < 500; ++i) {
            const TCipherBlock x = RandomBlock(rng);
            const TCipherBlock y = d->EncryptBlock(x);
            // A block cipher may map some block to itself, so this is no general law. It can stand
            // here because the fixed seed gives the same blocks on each run; a new seed or key
            // list could in principle hit such a block.
            ASSERT_NE(y, x);
            ASSERT_EQ(d->DecryptBlock(y), x);
            // The opposite order as well: encryption must also undo decryption, for blocks that
            // were never enciphered.
            ASSERT_EQ(d->EncryptBlock(d->DecryptBlock(x)), x);
        }
    }
}

// Expects at most 32 hex digits, since the copy into the 16-byte block has no limit of its own.
// With fewer, the remaining bytes stay zero.
TCipherBlock Hex(const char *hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    TCipherBlock r{};
    std::copy(b.begin(), b.end(), r.begin());
    return r;
}

// Fixed answers, so that any change of the schedule or the rounds shows. These values were
// produced by this code itself, not by an outside source: they catch a change, not a fault that was
// there from the start. What the cipher computes is checked against the slow reference above.
TEST(DiamondBlock, KnownAnswers)
{
    struct Case {
        QByteArray key;
        const char *plain;
        const char *cipher;
        const char *box00; // first 8 entries of s[0][0]
    };
    const Case cases[] = {
        {QByteArray(), "00000000000000000000000000000000", "288c6b04efe8dfb884ab965fb7356ace",
         "831450c4bcc8804c"},
        {"Norvela", "000102030405060708090a0b0c0d0e0f", "9fbde6ad50f9a833a6b9a9e1317fe06a",
         "c07d329959d5fb8d"},
        {Pattern(300, 7, 3), "ffffffffffffffffffffffffffffffff", "94a76240d04dc6cbae98c622ac58bdfa",
         "0af7fab5ae4c1e4f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const auto d = Keyed(c.key);
        const TCipherBlock got = d->EncryptBlock(Hex(c.plain));
        // Compared as hex, so that a mismatch prints the new value in the form used in the table.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(got.data()), 16).toHex(),
                  QByteArray(c.cipher));
        // When the answer above changes, this tells where: a different box start points to the key
        // schedule, an equal one suggests the rounds.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(d->SBox()[0][0].data()), 8).toHex(),
                  QByteArray(c.box00));
        EXPECT_EQ(d->DecryptBlock(got), Hex(c.plain));
    }
}

TEST(DiamondBlock, BurnWipesEverything)
{
    const auto d = Keyed("wipe me");
    d->Burn();
    EXPECT_TRUE(d->Key().isEmpty());
    // An all-zero table is not a permutation, so after Burn the component has to be keyed again
    // before it can encipher reversibly.
    const TSBox zero{};
    EXPECT_TRUE(d->SBox() == zero);
    EXPECT_TRUE(d->SBoxInverse() == zero);
    // Keyed again, it works as a fresh component.
    d->SetKey("wipe me");
    EXPECT_TRUE(d->SBox() == Keyed("wipe me")->SBox());
}

} // namespace
