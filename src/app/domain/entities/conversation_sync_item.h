#pragma once

#include "domain/entities/conversation_member.h"
#include "domain/entities/message.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Changed details of a conversation in a sync page.
struct ConversationSyncMetadata
{
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<QString> description;

    // A value of the wrong JSON type throws json::TypeError.
    static ConversationSyncMetadata fromJson(const QJsonObject &json);
};

// One changed conversation of a sync page.
struct ConversationSyncItem
{
    QString conversationId;
    std::optional<ConversationSyncMetadata> metadata;
    std::optional<QList<ConversationMember>> members;
    QList<Message> messages;

    // Entries of "members" and "messages" that are not objects are skipped; a
    // value of the wrong JSON type throws json::TypeError.
    static ConversationSyncItem fromJson(const QJsonObject &json);
};
