/*
 * Prints a QString in quotes and a QStringList one item per line, through global overloads
 * GoogleTest finds by argument type.
 */
#pragma once
// Readable QString values in GoogleTest failure messages.
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "{\n";
    for (const QString &s : list)
        *os << "  \"" << s.toStdString() << "\"\n";
    *os << '}';
}
