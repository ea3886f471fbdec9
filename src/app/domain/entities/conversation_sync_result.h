#pragma once

#include "domain/entities/conversation_sync_item.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One page of "conversation.sync": what changed since the watermark.
struct ConversationSyncResult
{
    QList<ConversationSyncItem> conversations; // one per changed conversation
    QStringList allConversationIds; // every conversation the space still has
    bool hasMore = false;
    QString syncTimestamp; // the "updated_since" of the next page; may be empty

    // Entries of "conversations" that are not objects are skipped, but an
    // object that does not read fails the page; ids are taken in their text
    // form. A value of the wrong JSON type throws json::TypeError.
    static ConversationSyncResult fromJson(const QJsonObject &json);
};
