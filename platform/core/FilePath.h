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

// The folder of the files that follow the executable's name (its configuration and settings):
// - beside the executable when a file of its name with the extension ".cfg" lies there already
//   (a portable copy);
// - $XDG_CONFIG_HOME/<name>/ (by default ~/.config/<name>/) when the executable lies in the
//   folder it was installed to, where a user cannot write; <name> is the executable's name
//   without its extension;
// - beside the executable otherwise (a build folder, an unpacked copy).
// The folder is not created here; writing the first file there creates it.
QString ProgramFilesFolder();
// The file of that folder named after the executable with the extension ext (".cfg", ".xml").
QString ProgramFileName(const QString &ext);

// The folder the executable is installed to, compiled in from the build's install prefix.
QString InstalledBinFolder();
// For tests: makes InstalledBinFolder() give path; an empty path gives the compiled-in one back.
void SetInstalledBinFolder(const QString &path);

} // namespace platform
