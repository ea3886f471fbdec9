#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One entry of the reply to a conversation delete.
struct DeletedConversation
{
    std::optional<QString> conversationId;
    std::optional<QString> spaceId;
    QString type;
    std::optional<QString> parentId;
    std::optional<bool> isPublic;
    std::optional<bool> isDirect;
    std::optional<QDateTime> deletedAt; // none when the text is no ISO-8601 date

    // A value of the wrong JSON type throws json::TypeError.
    static DeletedConversation fromJson(const QJsonObject &json);
};
