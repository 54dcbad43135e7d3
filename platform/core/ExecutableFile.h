#pragma once
// Finds the version block inside an executable file: the version resource of a Windows PE file
// (32- or 64-bit) or the version section of an ELF file (32- or 64-bit, either byte order).
// Every read is checked against the file's size, so a damaged or hostile file only fails.
#include <QtGlobal>

#include <optional>

class QIODevice;

namespace platform {

struct BlockLocation {
    quint64 Offset = 0; // in the file
    quint64 Size = 0;   // bytes the container gives the block
};

std::optional<BlockLocation> FindVersionBlock(QIODevice &file);

} // namespace platform
