#pragma once
// The settings-file block cipher (16-byte block, 10 rounds, key-dependent substitution boxes), its
// byte-wise plaintext-feedback stream mode, a padded chained string encryption and a
// printable text encoding. The settings file uses only the two stream functions at the end.
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QtGlobal>

#include <array>

using TCipherBlock = std::array<quint8, 16>;
// Indexed by round (0..9), byte position in the block (0..15) and byte value.
using TSBox = std::array<std::array<std::array<quint8, 256>, 16>, 10>;

class TDiamond : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QByteArray Key READ Key WRITE SetKey)

public:
    static constexpr int Rounds = 10;
    // Stands in for an empty key. It is public and gives no secrecy: an empty key only
    // scrambles.
    static constexpr char EmptyKeyByte = '\x5A';

    explicit TDiamond(QObject *owner = nullptr);
    ~TDiamond() override;

    // The vector every keying starts the feedback mode from (the same for every key).
    static TCipherBlock InitialVector();

    QByteArray Key() const { return UserKey; }
    // Builds every box from the key and restarts the feedback mode at the fixed vector.
    void SetKey(const QByteArray &user_key);
    // Wipes the key and every table; the object must be keyed again before use.
    void Burn();

    TCipherBlock EncryptBlock(const TCipherBlock &PlainText) const;
    TCipherBlock DecryptBlock(const TCipherBlock &CipherText) const;

    void CFBStart(const TCipherBlock &IV);
    // Change the first min(Count, size) bytes in place, continuing the current stream.
    void CFBEncrypt(qsizetype Count, QByteArray &Buffer);
    void CFBDecrypt(qsizetype Count, QByteArray &Buffer);
    void CFBEncrypt(qsizetype Count, char *Buffer);
    void CFBDecrypt(qsizetype Count, char *Buffer);

    // 16-byte header block, then the padded text in block chaining.
    QByteArray EncryptAnsiString(const QByteArray &PlainText) const;
    // Empty on a malformed ciphertext (shorter than 32 bytes, not 16 plus whole blocks,
    // or a bad padding count).
    QByteArray DecryptAnsiString(const QByteArray &CipherText) const;

    // A printable encoding of arbitrary bytes of its own (not RFC 4648), ended by '.'.
    static QByteArray Base64Encode(const QByteArray &s);
    static QByteArray Base64Decode(const QByteArray &s);
    static const char Base64Alphabet[65];

    // Read-only views of the boxes, for checks.
    const TSBox &SBox() const { return s; }
    const TSBox &SBoxInverse() const { return si; }

private:
    QByteArray UserKey;
    TSBox s{};
    TSBox si{};
    TCipherBlock tcbPrevCipher{};
    TCipherBlock tcbPlain{};
    int iECBPos = 0;
};

// Encipher / decipher the whole content of an in-memory stream in place under `key`
// (8-bit). The size stays the same and the position ends at the end of the stream.
// A fresh cipher is keyed for every call. False when the stream could not be read or
// written back in full.
bool SzyfrujStrumien(QIODevice &stream, const QByteArray &key);
bool DeszyfrujStrumien(QIODevice &stream, const QByteArray &key);
