#pragma once
// The process-wide 8-bit ("ANSI") code page: host names for the resolver, the cipher key,
// and XML files without a byte-order mark go through it.
#include <QByteArray>
#include <QString>

namespace platform {

// Text to 8-bit bytes; a character the code page cannot hold becomes '?'.
QByteArray ToAnsi(const QString &text);
// 8-bit bytes to text; a byte sequence the code page cannot read becomes '?'.
QString FromAnsi(const QByteArray &bytes);
QString FromAnsi(const char *data, qsizetype size);

// Whether the code page in force is UTF-8, as on most desktops.
bool AnsiCodePageIsUtf8();
// UTF-8 bytes to UTF-16 in out, which has room for size units, the way FromAnsi reads them when
// the code page is UTF-8: the units written, or -1 if a byte is not UTF-8 (out then holds
// nothing of use, and FromAnsi is the way to read the bytes).
qsizetype DecodeUtf8(const char *data, qsizetype size, char16_t *out);

// The code page in force: the locale's codeset unless a test set another (e.g. "CP1250").
QByteArray AnsiCodePage();
// Empty name goes back to the locale's codeset.
void SetAnsiCodePage(const QByteArray &name);

} // namespace platform
