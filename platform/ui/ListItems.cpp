/*
 * Appending turns each text into a row number or a place in the string list, and reading tells the
 * two apart by sign.
 */
#include "platform/ui/ListItems.h"

namespace {

// The number whose decimal form text is exactly ("7", not "07", "+7" or " 7"); -1 otherwise.
int32_t PlainNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 9 || (text.size() > 1 && text[0] == u'0'))
        return -1;
    int32_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

void TListItems::append(const QString &text)
{
    int32_t row = PlainNumber(text);
    if (row < 0) {
        // Taken before the append, so it names the new text's place: the first text gives -1, the
        // second -2, which value() turns back into place 1.
        row = -1 - int32_t(FTexts.size());
        FTexts.append(text);
    }
    FRows.push_back(row);
}

void TListItems::clear()
{
    FRows.clear();
    FRows.shrink_to_fit();
    FTexts.clear();
}

QString TListItems::value(qsizetype index) const
{
    if (index < 0 || index >= size())
        return {};
    const int32_t row = FRows[size_t(index)];
    return row >= 0 ? QString::number(row) : FTexts[-1 - row];
}
