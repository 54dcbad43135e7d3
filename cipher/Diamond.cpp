/*
 * Enciphers data in blocks of 16 bytes with substitution boxes made from the key, chains blocks
 * over longer data and turns bytes into text. SetKey fills the boxes and their inverses, which the
 * block methods only read, so it must come before any enciphering. The CFB calls keep their place
 * in tcbPrevCipher, tcbPlain and iECBPos, so successive calls continue one stream until SetKey or
 * CFBStart begins a new one. The string methods carry their chain in local variables and leave
 * that stream alone. The stream functions at the end key an object of their own for each call.
 */
#include "cipher/Diamond.h"

#include "cipher/crc_32.h"

#include <QDeadlineTimer>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>
#include <string.h>
#include <thread>

namespace {

// The block is kept as two little-endian words while it is enciphered: byte i of the block
// is bits 8*(i%8) .. 8*(i%8)+7 of word i/8. That lets the bit permutation move eight bits
// per operation instead of one.
struct Words {
    quint64 lo;
    quint64 hi;
};

// The conversion fixes the byte order, so the shifts below give the same cipher on any processor.
Words Load(const TCipherBlock &b)
{
    return {qFromLittleEndian<quint64>(b.data()), qFromLittleEndian<quint64>(b.data() + 8)};
}

TCipherBlock Store(Words w)
{
    TCipherBlock b;
    qToLittleEndian(w.lo, b.data());
    qToLittleEndian(w.hi, b.data() + 8);
    return b;
}

using RoundBoxes = std::array<std::array<quint8, 256>, 16>;

// Every byte position has a box of its own: boxes 0 to 7 serve the low word, 8 to 15 the high one.
inline Words Substitute(const RoundBoxes &box, Words w)
{
    quint64 lo = 0;
    quint64 hi = 0;
    // Unrolled so that every shift is a constant.
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        lo |= quint64(box[j][(w.lo >> (8 * j)) & 0xFF]) << (8 * j);
        hi |= quint64(box[8 + j][(w.hi >> (8 * j)) & 0xFF]) << (8 * j);
    }
    return {lo, hi};
}

// Bit b of every byte.
constexpr quint64 Plane = 0x0101010101010101ull;

// Bit b of output byte i is bit b of input byte (i + b) mod 16: plane b of the block
// rotated down by b bytes.
inline Words Permute(Words w)
{
    // Plane 0 does not move, so it is taken directly. Starting the loop at 0 would also shift a
    // word by 64 bits, which is undefined.
    quint64 lo = w.lo & Plane;
    quint64 hi = w.hi & Plane;
#pragma GCC unroll 8
    for (int b = 1; b < 8; ++b) {
        const int up = 8 * b;
        const int down = 64 - up;
        // For b = 1 bit 1 of byte 7 must come from byte 8: shifting hi left by 56 brings its
        // lowest byte there, and the mask keeps only that plane.
        lo |= ((w.lo >> up) | (w.hi << down)) & (Plane << b);
        hi |= ((w.hi >> up) | (w.lo << down)) & (Plane << b);
    }
    return {lo, hi};
}

// The reverse: plane b rotated up by b bytes.
inline Words PermuteInverse(Words w)
{
    quint64 lo = w.lo & Plane;
    quint64 hi = w.hi & Plane;
#pragma GCC unroll 8
    for (int b = 1; b < 8; ++b) {
        const int up = 8 * b;
        const int down = 64 - up;
        // For b = 1 bit 1 of byte 0 comes back from byte 15, the top byte of hi, shifted down by
        // 56.
        lo |= ((w.lo << up) | (w.hi >> down)) & (Plane << b);
        hi |= ((w.hi << up) | (w.lo >> down)) & (Plane << b);
    }
    return {lo, hi};
}

// Draws box positions from the key. Its state runs on through every box of one keying.
class BoxGenerator
{
public:
    // Keeps a pointer, not a copy, so the key must outlive the generator. It must also hold at
    // least one byte, since Next reads before it checks the length.
    explicit BoxGenerator(const QByteArray &key)
        : m_key(reinterpret_cast<const quint8 *>(key.constData())), m_length(key.size())
    {
    }

    // From then on key bytes pass through this box before use, which makes each box depend on
    // those before it. The pointer is kept, so the box must stay in place.
    void SetPreviousBox(const quint8 *box) { m_previous = box; }

    // A value from 0 to max.
    int Next(int max)
    {
        // With one choice left no key byte is used and the state stays as it was.
        if (max == 0)
            return 0;
        // The smallest run of one bits that covers max: for 100 it is 127, and the values 101 to
        // 127 are drawn again.
        int mask = 1;
        while (mask < max)
            mask = (mask << 1) | 1;
        int tries = 0;
        int v;
        do {
            quint8 b = m_key[m_index];
            if (m_previous)
                b = m_previous[b];
            m_accu = Crc32Step(m_accu, b);
            // At the end of the key its length goes into the checksum as well, so a key and the
            // same key written twice do not run through the same states.
            if (++m_index >= m_length) {
                m_index = 0;
                m_accu = Crc32Step(m_accu, quint8(m_length & 0xFF));
                m_accu = Crc32Step(m_accu, quint8((m_length >> 8) & 0xFF));
            }
            // The mask is below twice max, so after the subtraction v is within range and the loop
            // is sure to end: with max 100, 120 becomes 20.
            ++tries;
            v = int(m_accu & 0xFF) & mask;
            // Past this many tries take a near value instead of looping on.
            if (tries > 97 && v > max)
                v -= max;
        } while (v > max);
        return v;
    }

private:
    const quint8 *m_key;
    qsizetype m_length;
    qsizetype m_index = 0;
    quint32 m_accu = 0xFFFFFFFFu;
    const quint8 *m_previous = nullptr;
};

// Places the values 255 down to 0, each in a slot still free, so the box is a permutation and can
// be inverted.
void BuildBox(BoxGenerator &gen, std::array<quint8, 256> &box)
{
    // Free slots in increasing order: the slot with p free slots before it is free[p].
    std::array<quint8, 256> free;
    std::iota(free.begin(), free.end(), 0);
    int freeCount = 256;
    for (int n = 255; n >= 0; --n) {
        // n is also one less than the number of free slots, so every result of Next is a valid
        // index.
        const int p = gen.Next(n);
        box[free[p]] = quint8(n);
        // Closes the gap and keeps the order: taking index 1 from 0, 1, 2, 3 leaves 0, 2, 3.
        std::memmove(&free[p], &free[p + 1], size_t(freeCount - p - 1));
        --freeCount;
    }
}

// Millisecond tick count (monotonic clock), wrapping at 32 bits.
quint32 TickCount()
{
    return quint32(QDeadlineTimer::current(Qt::PreciseTimer).deadline());
}

// The tick count for a string's header, never the one the previous string got: a second call
// within the same millisecond waits for the next, so the same text never enciphers the same.
quint32 HeaderTickCount()
{
    // Shared by all objects and threads. The exchange fails if another thread took a tick since
    // the load, and the loop then tries again.
    static std::atomic<quint32> last{0};
    for (;;) {
        quint32 previous = last.load();
        const quint32 now = TickCount();
        if (now != previous && last.compare_exchange_strong(previous, now))
            return now;
        std::this_thread::yield();
    }
}

TCipherBlock Xor(const TCipherBlock &a, const TCipherBlock &b)
{
    TCipherBlock r;
    for (int i = 0; i < 16; ++i)
        r[i] = a[i] ^ b[i];
    return r;
}

TCipherBlock BlockAt(const char *p)
{
    TCipherBlock b;
    std::memcpy(b.data(), p, b.size());
    return b;
}

void Append(QByteArray &out, const TCipherBlock &b)
{
    out.append(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

} // namespace

// Digits come first here, unlike in standard Base64, so other decoders cannot read the text.
// Base64Decode builds its table from this string.
const char TDiamond::Base64Alphabet[65] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";

TDiamond::TDiamond(QObject *owner) : QObject(owner) {}

TDiamond::~TDiamond()
{
    // Leave no key material behind in freed memory.
    Burn();
}

TCipherBlock TDiamond::InitialVector()
{
    TCipherBlock iv;
    for (int i = 0; i < 16; ++i)
        iv[i] = quint8(i * 0x11);
    return iv;
}

void TDiamond::SetKey(const QByteArray &user_key)
{
    Burn();
    // A copy of our own, so that Burn wipes bytes that nobody else shares.
    UserKey = user_key.isEmpty() ? QByteArray(1, EmptyKeyByte)
                                 : QByteArray(user_key.constData(), user_key.size());

    BoxGenerator gen(UserKey);
    // One generator runs through all boxes in this order. Changing the order of the loops would
    // change the cipher for every key.
    for (auto &round : s) {
        for (auto &box : round) {
            BuildBox(gen, box);
            gen.SetPreviousBox(box.data());
        }
    }
    // If a box turns 5 into 200, its inverse turns 200 into 5.
    for (int r = 0; r < Rounds; ++r)
        for (int j = 0; j < 16; ++j)
            for (int x = 0; x < 256; ++x)
                si[r][j][s[r][j][x]] = quint8(x);

    tcbPlain = InitialVector();
    // Enciphers the vector, so it has to come after the boxes are filled.
    CFBStart(tcbPlain);
}

void TDiamond::Burn()
{
    if (!UserKey.isEmpty())
        explicit_bzero(UserKey.data(), size_t(UserKey.size()));
    UserKey.clear();
    // explicit_bzero is not optimised away, as a plain memset before the end of an object's life
    // could be. Afterwards the boxes are all zero and a new SetKey is needed.
    explicit_bzero(s.data(), sizeof s);
    explicit_bzero(si.data(), sizeof si);
    explicit_bzero(tcbPrevCipher.data(), sizeof tcbPrevCipher);
    explicit_bzero(tcbPlain.data(), sizeof tcbPlain);
    iECBPos = 0;
}

TCipherBlock TDiamond::EncryptBlock(const TCipherBlock &PlainText) const
{
    // The permutation stands between rounds only, none before the first or after the last, so
    // DecryptBlock can start straight with the last round's inverse boxes.
    Words w = Substitute(s[0], Load(PlainText));
    for (int r = 1; r < Rounds; ++r)
        w = Substitute(s[r], Permute(w));
    return Store(w);
}

TCipherBlock TDiamond::DecryptBlock(const TCipherBlock &CipherText) const
{
    Words w = Substitute(si[Rounds - 1], Load(CipherText));
    for (int r = Rounds - 2; r >= 0; --r)
        w = Substitute(si[r], PermuteInverse(w));
    return Store(w);
}

void TDiamond::CFBStart(const TCipherBlock &IV)
{
    tcbPrevCipher = EncryptBlock(IV);
    iECBPos = 0;
}

void TDiamond::CFBEncrypt(qsizetype Count, char *Buffer)
{
    if (Count <= 0 || !Buffer)
        return;
    auto *p = reinterpret_cast<quint8 *>(Buffer);
    // The position survives the call, so 10 bytes and then 6 give the same result as 16 at once.
    // After each full block the plain bytes, not the enciphered ones, are enciphered into the next
    // mask.
    for (qsizetype i = 0; i < Count; ++i) {
        const quint8 plain = p[i];
        tcbPlain[iECBPos] = plain;
        p[i] = plain ^ tcbPrevCipher[iECBPos];
        if (++iECBPos == 16) {
            tcbPrevCipher = EncryptBlock(tcbPlain);
            iECBPos = 0;
        }
    }
}

void TDiamond::CFBDecrypt(qsizetype Count, char *Buffer)
{
    if (Count <= 0 || !Buffer)
        return;
    auto *p = reinterpret_cast<quint8 *>(Buffer);
    for (qsizetype i = 0; i < Count; ++i) {
        // The plain byte is recovered first because it feeds the next mask. EncryptBlock is used
        // here too, since both directions need the same mask.
        const quint8 plain = p[i] ^ tcbPrevCipher[iECBPos];
        p[i] = plain;
        tcbPlain[iECBPos] = plain;
        if (++iECBPos == 16) {
            tcbPrevCipher = EncryptBlock(tcbPlain);
            iECBPos = 0;
        }
    }
}

void TDiamond::CFBEncrypt(qsizetype Count, QByteArray &Buffer)
{
    // Count is capped at the array's size. data() detaches a shared array, so other copies keep
    // their bytes.
    const qsizetype n = qMin(Count, Buffer.size());
    if (n > 0)
        CFBEncrypt(n, Buffer.data());
}

void TDiamond::CFBDecrypt(qsizetype Count, QByteArray &Buffer)
{
    const qsizetype n = qMin(Count, Buffer.size());
    if (n > 0)
        CFBDecrypt(n, Buffer.data());
}

QByteArray TDiamond::EncryptAnsiString(const QByteArray &PlainText) const
{
    // Always 1 to 16: 20 bytes get 12 more, 16 bytes get another 16. The last byte therefore
    // always tells how many to remove.
    const int pad = 16 - int(PlainText.size() % 16);
    QByteArray padded = PlainText;
    padded.append(pad, char(pad));

    quint32 sum = 0;
    for (const char c : std::as_const(padded))
        sum += quint8(c);

    // Bytes 0 to 3 hold the checksum and 4 to 7 the byte sum, both over the padded text, 8 to 11
    // the tick count; the rest stays zero.
    TCipherBlock header{};
    qToLittleEndian(Crc32Update(0xFFFFFFFFu, padded), header.data());
    qToLittleEndian(sum, header.data() + 4);
    qToLittleEndian(HeaderTickCount(), header.data() + 8);

    QByteArray out;
    out.reserve(16 + padded.size());
    const TCipherBlock c0 = EncryptBlock(header);
    Append(out, c0);
    // The chain starts from the header enciphered twice, which DecryptAnsiString can work out from
    // the first block of the data alone.
    TCipherBlock v = EncryptBlock(c0);
    for (qsizetype at = 0; at < padded.size(); at += 16) {
        v = EncryptBlock(Xor(BlockAt(padded.constData() + at), v));
        Append(out, v);
    }
    return out;
}

QByteArray TDiamond::DecryptAnsiString(const QByteArray &CipherText) const
{
    // Only a header plus whole blocks can be walked back without running past the data.
    if (CipherText.size() < 32 || CipherText.size() % 16 != 0)
        return {};
    TCipherBlock v = EncryptBlock(BlockAt(CipherText.constData()));
    QByteArray out;
    out.reserve(CipherText.size() - 16);
    for (qsizetype at = 16; at < CipherText.size(); at += 16) {
        const TCipherBlock c = BlockAt(CipherText.constData() + at);
        Append(out, Xor(DecryptBlock(c), v));
        v = c;
    }
    // At least one block was deciphered, so there is a last byte and a pad of up to 16 can be cut.
    // An enciphered empty text also returns an empty array, just as rejected input does.
    const int pad = quint8(out.back());
    if (pad == 0 || pad > 16)
        return {};
    out.chop(pad);
    return out;
}

QByteArray TDiamond::Base64Encode(const QByteArray &s)
{
    const auto *p = reinterpret_cast<const quint8 *>(s.constData());
    const qsizetype n = s.size();
    const auto top = [](quint8 b, int shift) { return (b & 0xC0) >> shift; };
    QByteArray out;
    out.reserve(n / 3 * 4 + 4);
    qsizetype i = 0;
    // The first character gathers the top two bits of three bytes, the next three carry their low
    // six bits: FF 00 41 in hexadecimal gives the values 49, 63, 0 and 1, written "n_01".
    for (; i + 3 <= n; i += 3) {
        out.append(Base64Alphabet[top(p[i], 2) | top(p[i + 1], 4) | top(p[i + 2], 6)]);
        out.append(Base64Alphabet[p[i] & 0x3F]);
        out.append(Base64Alphabet[p[i + 1] & 0x3F]);
        out.append(Base64Alphabet[p[i + 2] & 0x3F]);
    }
    if (n - i == 1) {
        out.append(Base64Alphabet[top(p[i], 2)]);
        out.append(Base64Alphabet[p[i] & 0x3F]);
    } else if (n - i == 2) {
        out.append(Base64Alphabet[top(p[i], 2) | top(p[i + 1], 4)]);
        out.append(Base64Alphabet[p[i] & 0x3F]);
        out.append(Base64Alphabet[p[i + 1] & 0x3F]);
    }
    // Marks the end, even of empty input; Base64Decode ignores whatever follows.
    out.append('.');
    return out;
}

QByteArray TDiamond::Base64Decode(const QByteArray &s)
{
    // A character outside the alphabet counts as 128.
    static const std::array<quint8, 256> value = [] {
        std::array<quint8, 256> v;
        v.fill(128);
        for (int i = 0; i < 64; ++i)
            v[quint8(Base64Alphabet[i])] = quint8(i);
        return v;
    }();

    QByteArray out;
    out.reserve(s.size() / 4 * 3 + 2);
    int v0 = 0;
    int q = 0;
    for (const char c : s) {
        if (c == '.')
            break;
        const int v = value[quint8(c)];
        // The first character of a group is only kept. Each later one takes its two top bits from
        // it: with 49 kept, 63 at position 1 gives FF and 1 at position 3 gives 41.
        if (q == 0)
            v0 = v;
        else
            out.append(char(((v0 << (2 * q)) & 0xC0) | v));
        q = (q + 1) % 4;
    }
    return out;
}

namespace {

bool Transform(QIODevice &stream, const QByteArray &key, bool encipher)
{
    if (!stream.seek(0))
        return false;
    const qint64 size = stream.size();
    // The whole content is held in memory, and a short read returns before anything has been
    // written.
    QByteArray buffer = stream.read(size);
    if (buffer.size() != size)
        return false;
    if (buffer.isEmpty())
        return true;
    {
        // On the heap because the tables are large. The scope ends before the writing, so the key
        // and boxes are wiped by then.
        const auto cipher = std::make_unique<TDiamond>();
        cipher->SetKey(key);
        if (encipher)
            cipher->CFBEncrypt(buffer.size(), buffer);
        else
            cipher->CFBDecrypt(buffer.size(), buffer);
    }
    // Reading left the position at the end. The length does not change, so writing from the start
    // replaces everything.
    if (!stream.seek(0))
        return false;
    return stream.write(buffer) == buffer.size();
}

} // namespace

// The device must be seekable and open for reading as well as writing, because the result replaces
// its content in place.
bool SzyfrujStrumien(QIODevice &stream, const QByteArray &key)
{
    return Transform(stream, key, true);
}

bool DeszyfrujStrumien(QIODevice &stream, const QByteArray &key)
{
    return Transform(stream, key, false);
}
