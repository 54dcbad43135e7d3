#pragma once
// The desktop's shell services: open a file or URL with its usual program (xdg-open), and start
// the desktop's editor for plain text on a file. Programs are started as child processes without a
// shell, each argument passed as it is (a path with blanks stays one argument), and never waited for.
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

// Starts `program` with `arguments` and returns at once; false when it could not be started.
using TProcessStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
// The desktop file name (e.g. "org.example.Editor.desktop") of the default program for a MIME type,
// or empty.
using TMimeDefaultQuery = std::function<QString(const QString &mimeType)>;

// Tests replace these; an empty function puts the real one back. Each returns the one it replaces.
TProcessStarter SetProcessStarter(TProcessStarter starter);
TMimeDefaultQuery SetMimeDefaultQuery(TMimeDefaultQuery query);

bool StartDetached(const QString &program, const QStringList &arguments);

// xdg-open on a path or URL.
bool OpenWithDesktop(const QString &fileOrUrl);

// The program the desktop associates with text/plain, on `path`; xdg-open when there is none
// (no association, the entry cannot be found or read, or it needs a terminal). The association is
// asked of xdg-mime in the background: the call returns at once (true) and the editor starts from
// the event loop when the answer is in (xdg-open after 5 s without one). With a query set by
// SetMimeDefaultQuery all of it happens in the call, which says whether a program was started.
bool EditTextFile(const QString &path);

// The command line of a desktop entry's Exec value for one local file: escapes and quoting
// undone, file and URL field codes replaced by `path` (as one argument, or inside one), the other
// field codes dropped; `path` is appended when the value names no file. Empty when unusable.
QStringList DesktopExecCommand(const QString &exec, const QString &path);

} // namespace platform
