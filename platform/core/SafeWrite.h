#pragma once
// Writing a whole file so that a failure never costs the old one: every file the program writes
// goes through here.
#include <QByteArray>
#include <QString>

namespace platform {

// Replaces the file with data, or leaves it as it was and raises EFCreateError (the file cannot
// be created or replaced, a read-only file among them) or EWriteError (writing failed, a full
// disk among them). A missing folder is created.
//
// The data goes to a temporary file beside the target, is flushed to the disk and then renamed
// over it, so the file is always either old or new and no temporary file stays behind; the save
// has failed, and the old file is back, unless the folder too reached the disk. Temporary files
// of this file that a killed save left (ours, older than a minute) are removed first. A file that
// is replaced keeps its mode, its extended attributes and, where the process may set them, its
// owner and group. A symbolic link stays a link: the file it points to is replaced. Only when
// the folder does not let a temporary file be created is a writable file overwritten in place;
// the room is reserved first, and the old bytes are put back when writing fails part-way.
void SaveFileSafely(const QString &fileName, const QByteArray &data);

} // namespace platform
