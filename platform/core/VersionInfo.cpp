#include "platform/core/VersionInfo.h"

#include "platform/core/ExecutableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstring>
#include <optional>
#include <span>

namespace platform {

namespace {

constexpr std::size_t kNodeHeader = 6; // length, value length, type

// Opens only regular files: a FIFO or device would block or never end.
bool OpenExecutable(const QString &fileName, QFile &file)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    file.setFileName(fileName);
    return file.open(QIODevice::ReadOnly);
}

// The block's own length, when the container holds at least that much of it.
std::optional<BlockLocation> LocateBlock(QFile &file)
{
    auto where = FindVersionBlock(file);
    if (!where || !file.seek(qint64(where->Offset)))
        return std::nullopt;
    unsigned char head[2];
    if (file.read(reinterpret_cast<char *>(head), 2) != 2)
        return std::nullopt;
    const quint64 length = quint64(head[0]) | quint64(head[1]) << 8;
    if (length < kNodeHeader || length > where->Size || where->Offset + length > quint64(file.size()))
        return std::nullopt;
    return BlockLocation{where->Offset, length};
}

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

uint16_t Read16(std::span<const uint8_t> b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

struct Node {
    std::size_t end = 0;        // one past the node's last byte
    std::size_t keyAt = 0;      // first unit of the key
    std::size_t keyUnits = 0;   // without the NUL
    std::size_t valueAt = 0;
    std::size_t valueBytes = 0;
    bool text = false;
    std::size_t childrenAt = 0;
};

// Parses the node at `at`, which must end by `limit`. Only offsets below limit are touched.
std::optional<Node> ParseNode(std::span<const uint8_t> b, std::size_t at, std::size_t limit)
{
    if (at > limit || limit - at < kNodeHeader)
        return std::nullopt;
    const std::size_t length = Read16(b, at);
    if (length < kNodeHeader || length > limit - at)
        return std::nullopt;
    Node n;
    n.end = at + length;
    n.text = Read16(b, at + 4) == 1;
    n.keyAt = at + kNodeHeader;
    std::size_t p = n.keyAt;
    while (p + 2 <= n.end && Read16(b, p) != 0)
        p += 2;
    if (p + 2 > n.end)
        return std::nullopt; // key without its NUL
    n.keyUnits = (p - n.keyAt) / 2;
    n.valueAt = qMin(Align4(p + 2), n.end);
    const std::size_t declared = std::size_t(Read16(b, at + 2)) * (n.text ? 2 : 1);
    // A value that claims more than its node holds is cut at the node's end.
    n.valueBytes = qMin(declared, n.end - n.valueAt);
    if (n.text)
        n.valueBytes &= ~std::size_t(1);
    n.childrenAt = qMin(Align4(n.valueAt + n.valueBytes), n.end);
    return n;
}

bool KeyIs(std::span<const uint8_t> b, const Node &n, const QString &key)
{
    if (std::size_t(key.size()) != n.keyUnits)
        return false;
    for (std::size_t i = 0; i < n.keyUnits; ++i) {
        char16_t c = Read16(b, n.keyAt + 2 * i);
        char16_t k = key[qsizetype(i)].unicode();
        if (c >= 'a' && c <= 'z')
            c -= 32;
        if (k >= 'a' && k <= 'z')
            k -= 32;
        if (c != k)
            return false;
    }
    return true;
}

std::optional<Node> FindChild(std::span<const uint8_t> b, const Node &parent, const QString &key)
{
    std::size_t at = parent.childrenAt;
    while (at < parent.end) {
        const auto child = ParseNode(b, at, parent.end);
        if (!child)
            return std::nullopt;
        if (KeyIs(b, *child, key))
            return child;
        at = Align4(child->end); // each node is at least 6 bytes long, so this always moves on
    }
    return std::nullopt;
}

} // namespace

uint32_t GetFileVersionInfoSize(const QString &fileName, uint32_t *handle)
{
    if (handle)
        *handle = 0;
    QFile file;
    if (!OpenExecutable(fileName, file))
        return 0;
    const auto block = LocateBlock(file);
    return block ? uint32_t(block->Size) : 0;
}

bool GetFileVersionInfo(const QString &fileName, uint32_t /*handle*/, uint32_t size, void *data)
{
    QFile file;
    if (!data || size < kNodeHeader || !OpenExecutable(fileName, file))
        return false;
    const auto block = LocateBlock(file);
    if (!block || !file.seek(qint64(block->Offset)))
        return false;
    const qint64 count = qint64(qMin<quint64>(size, block->Size));
    return file.read(static_cast<char *>(data), count) == count;
}

bool VerQueryValue(const void *block, std::size_t blockSize, const QString &subBlock, const void **buffer,
                   uint32_t *len)
{
    if (!block || !buffer || !len)
        return false;
    const std::span<const uint8_t> b(static_cast<const uint8_t *>(block), blockSize);
    auto node = ParseNode(b, 0, blockSize);
    if (!node)
        return false;
    for (const QString &key : subBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        node = FindChild(b, *node, key);
        if (!node)
            return false;
    }
    *buffer = b.data() + node->valueAt;
    *len = uint32_t(node->text ? node->valueBytes / 2 : node->valueBytes);
    return true;
}

} // namespace platform
