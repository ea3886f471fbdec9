#include "core/utils/russian_plural.h"

namespace russian_plural {

Form formOf(qint64 count)
{
    // The sign does not change the form; the remainders below work on a
    // non-negative value without overflowing for the lowest qint64.
    const qint64 lastTwo = count < 0 ? -(count % 100) : count % 100;
    const qint64 last = lastTwo % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return Form::many;
    if (last == 1)
        return Form::one;
    if (last >= 2 && last <= 4)
        return Form::few;
    return Form::many;
}

QString word(qint64 count, const QString &one, const QString &few, const QString &many)
{
    switch (formOf(count)) {
    case Form::one:
        return one;
    case Form::few:
        return few;
    case Form::many:
        break;
    }
    return many;
}

QString countWith(qint64 count, const QString &one, const QString &few, const QString &many)
{
    return QString::number(count) + QLatin1Char(' ') + word(count, one, few, many);
}

} // namespace russian_plural
