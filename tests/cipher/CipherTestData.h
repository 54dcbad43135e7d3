#pragma once
// Helpers shared by the cipher tests: a keyed cipher, blocks cut from and turned into bytes.
#include "cipher/Diamond.h"

#include <QByteArray>

#include <algorithm>
#include <memory>

namespace ciphertest {

inline std::unique_ptr<TDiamond> Keyed(const QByteArray &key)
{
    auto d = std::make_unique<TDiamond>();
    d->SetKey(key);
    return d;
}

// The 16 bytes of b from at on.
inline TCipherBlock Block(const QByteArray &b, qsizetype at)
{
    TCipherBlock r;
    std::copy(b.begin() + at, b.begin() + at + 16, r.begin());
    return r;
}

inline QByteArray AsBytes(const TCipherBlock &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), 16);
}

// n bytes of the pattern (i * mul + add) mod 256.
inline QByteArray Pattern(int n, int mul, int add)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * mul + add) & 0xFF);
    return b;
}

} // namespace ciphertest
