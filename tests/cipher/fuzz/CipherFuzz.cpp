// Arbitrary bytes into the two decoders that read outside data: string decryption and
// the text encoding's decoder.
#include "cipher/Diamond.h"

#include <cstdint>
#include <cstdlib>

namespace {

const TDiamond &Cipher()
{
    static const TDiamond *cipher = [] {
        auto *d = new TDiamond;
        d->SetKey("fuzz key");
        return d;
    }();
    return *cipher;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    const QByteArray plain = Cipher().DecryptAnsiString(input);
    // A header block plus whole blocks, minus 1..16 bytes of padding.
    if (!plain.isEmpty() && (plain.size() > input.size() - 17 || input.size() % 16 != 0))
        std::abort();

    const QByteArray decoded = TDiamond::Base64Decode(input);
    if (decoded.size() > input.size())
        std::abort();
    if (TDiamond::Base64Decode(TDiamond::Base64Encode(decoded)) != decoded)
        std::abort();
    return 0;
}
