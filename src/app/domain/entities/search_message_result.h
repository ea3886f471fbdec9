#pragma once

#include "domain/entities/file_attachment.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One message hit of a search: where it lives, who wrote it and what it says,
// enough to show it and to open the conversation around it.
struct SearchMessageResult
{
    QString messageId;
    QString conversationId;
    QString spaceId; // may be empty: the current space then
    std::optional<QString> authorId;
    QString authorName = QStringLiteral("Unknown");
    std::optional<QString> authorFirstName;
    std::optional<QString> authorLastName;
    std::optional<QString> authorAvatarUrl;
    QString text; // may carry HTML entities
    qint64 msgIndex = 0;
    QDateTime sentAt;
    QList<FileAttachment> attachments;

    // A present value of the wrong JSON type throws json::TypeError.
    static SearchMessageResult fromJson(const QJsonObject &json);

    bool isValid() const { return !messageId.isEmpty() && !conversationId.isEmpty(); }
    QString authorDisplayName() const;
    bool hasAttachments() const { return !attachments.isEmpty(); }

    friend bool operator==(const SearchMessageResult &a, const SearchMessageResult &b)
    {
        return a.messageId == b.messageId && a.conversationId == b.conversationId && a.spaceId == b.spaceId
            && a.msgIndex == b.msgIndex && a.text == b.text;
    }
};

// One page of a search, invalid hits left out; an empty cursor ends paging.
struct SearchMessagesPage
{
    QList<SearchMessageResult> results;
    QString nextCursor;
    // Entries past `limit` that were not read: a page holds what was asked
    // for, however long the server's list.
    int leftOut = 0;

    // At most `limit` hits are read; a negative limit reads them all.
    static SearchMessagesPage fromJson(const QJsonObject &payload, int limit = -1);
};
