#pragma once
// Text from the configuration or the network shown in one line of a file, a notification or a
// tooltip: a name of megabytes must not become a line of megabytes.
#include <QString>

// text when it has at most maxChars UTF-16 units; otherwise its start and a visible ellipsis "…",
// maxChars units in all, never ending in half a surrogate pair.
QString BoundedText(const QString &text, int maxChars);

// A name or address as a notification or a tooltip shows it.
constexpr int kShownTextChars = 256;

// The same for a text shown within one line or field: control characters (tabs and line breaks
// among them) and line or paragraph separators become blanks.
QString OneLineText(const QString &text, int maxChars = kShownTextChars);
