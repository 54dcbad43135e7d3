#pragma once
// The texts of a list box's rows. A row's text is most often a small decimal number (an index
// into a list of the caller's): such a text is kept as that number, four bytes, rather than as a
// string of its own, so that a list of many thousands of rows stays small. Any other text is kept
// as it is; each reads back exactly as it was added.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TListItems {
public:
    void append(const QString &text);
    void clear();
    qsizetype size() const { return qsizetype(FRows.size()); }
    // Empty outside the rows.
    QString value(qsizetype index) const;
    QString operator[](qsizetype index) const { return value(index); }

private:
    // A number, or for any other text -1 - its place in FTexts.
    std::vector<int32_t> FRows;
    QStringList FTexts;
};
