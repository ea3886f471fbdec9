#pragma once

#include <QDateTime>
#include <QString>

// Texts of message times and of the day separators in a message list.
class DateFormatter
{
public:
    // 24-hour "HH:mm" of the value's own clock time.
    static QString formatMessageTime(const QDateTime &dateTime);
    // "Сегодня", "Вчера", "14 декабря", or "14 декабря 2025" for another year.
    static QString formatDateSeparator(const QDateTime &dateTime);
};
