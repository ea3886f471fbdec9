#pragma once

#include <QString>

// Russian plural forms of a count. Every text that puts a number next to a
// word goes through here, so "1 ошибка", "2 ошибки" and "5 ошибок" agree
// everywhere.
namespace russian_plural {

enum class Form { one, few, many };

// `one` for 1, 21, 101 ...; `few` for 2-4, 22-24 ...; `many` for 0, 5-20,
// 11-14, 111 ... The sign does not matter.
Form formOf(qint64 count);

// The word of `count` among its three forms: "ошибка", "ошибки", "ошибок".
QString word(qint64 count, const QString &one, const QString &few, const QString &many);

// The count, a space and its word: "1 ошибка", "22 ошибки", "5 ошибок".
QString countWith(qint64 count, const QString &one, const QString &few, const QString &many);

} // namespace russian_plural
