/*
 * Shortens text by UTF-16 length first, then blanks control characters in the shortened copy.
 */
#include "watch/BoundedText.h"

QString BoundedText(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    if (maxChars <= 0)
        return {};
    qsizetype kept = maxChars - 1;
    // With maxChars 3, a pair at units 1 and 2 lowers kept from 2 to 1.
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QChar(0x2026);
}

QString OneLineText(const QString &text, int maxChars)
{
    // Bounded first: a name of megabytes is not scanned whole.
    QString line = BoundedText(text, maxChars);
    // One unit replaces one, so the bound still holds.
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}
