/*
 * Feeds a buffer through the register bytewise; chained calls equal one pass.
 */
#include "cipher/crc_32.h"

quint32 Crc32Update(quint32 crc, const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const quint8 *>(data);
    for (qsizetype i = 0; i < size; ++i)
        crc = Crc32Step(crc, p[i]);
    return crc;
}
