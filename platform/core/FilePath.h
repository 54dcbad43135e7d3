#pragma once
// Path helpers for the files that live beside the executable and follow its name.
#include <QString>

namespace platform {

// Full path of the running executable.
QString ExecutableFileName();
// For tests: makes ExecutableFileName() give path, so that the files that follow the executable's
// name land in a folder of the test's own. An empty path gives the real one back.
void SetExecutableFileName(const QString &path);

// Replaces the extension of the last path component with ext (".cfg"), or appends ext when that
// component has none. Dots in folder names do not count.
QString ChangeFileExt(const QString &fileName, const QString &ext);

// The last path component alone.
QString ExtractFileName(const QString &fileName);

} // namespace platform
