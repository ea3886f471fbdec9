#pragma once

#include <QString>

// A message hit of the global search, as far as opening it needs.
struct SearchMessageResult
{
    QString messageId;
    QString conversationId;
    QString spaceId; // may be empty: the current space then
    int msgIndex = 0;
};
