#pragma once
// The version-information calls: the size of an executable's version block, a copy of it, and
// the lookup of one value inside a copy. The block comes from a PE file's version resource or
// from the version section of an ELF file (see VersionBlock.h for its layout).
#include <QString>

#include <cstddef>
#include <cstdint>

namespace platform {

// Size in bytes of the file's version block; 0 when the file cannot be read or has none.
// handle is set to 0 (kept for the shape of the call; nothing uses it).
uint32_t GetFileVersionInfoSize(const QString &fileName, uint32_t *handle);

// Copies the file's version block into data, at most size bytes. False when the file cannot be
// read, has no block any more, or size cannot hold even a node header.
bool GetFileVersionInfo(const QString &fileName, uint32_t handle, uint32_t size, void *data);

// Looks up a value in a block of blockSize bytes:
//   "\"                                  the fixed part (length in bytes)
//   "\VarFileInfo\Translation"           the translation table (length in bytes)
//   "\StringFileInfo\041504E2\Comments"  a text (length in UTF-16 units, its NUL included)
// Keys compare without regard to ASCII case. *buffer points into the block; nothing outside the
// block's bytes, or past the block's own recorded length, is ever read or returned.
bool VerQueryValue(const void *block, std::size_t blockSize, const QString &subBlock, const void **buffer,
                   uint32_t *len);

} // namespace platform
