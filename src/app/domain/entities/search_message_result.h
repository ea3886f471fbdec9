#pragma once

#include <QString>
#include <QtGlobal>

// One message hit of a search: where it lives and its position there, enough
// to open the conversation around it.
struct SearchMessageResult
{
    QString messageId;
    QString conversationId;
    QString spaceId; // may be empty: the current space then
    qint64 msgIndex = 0;

    friend bool operator==(const SearchMessageResult &, const SearchMessageResult &) = default;
};
