#pragma once

#include <QString>

#include <ostream>

// Lets GoogleTest print QString values in failure messages.
#ifndef QUORVELIN_QSTRING_PRINTTO
#define QUORVELIN_QSTRING_PRINTTO
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
#endif
