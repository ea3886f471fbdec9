#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Summary of a thread hanging off a root message: carried inside a message
// and listed as a pinned or unread thread. Counters are taken as sent.
class ThreadInfo
{
public:
    struct Fields
    {
        QString threadId {};
        QString title {};
        int replyCount = 0;
        int unreadCount = 0;
        int lastReadIndex = -1; // nothing read
        std::optional<QString> lastAuthorId {};
        std::optional<QString> lastAuthorAvatarUrl {};
        bool isPinned = false;
        std::optional<QString> pinnedBy {};
        std::optional<QDateTime> pinnedAt {};
        std::optional<QString> parentConversationId {};
        std::optional<QString> parentConversationName {};
        std::optional<QDateTime> updatedAt {};

        bool operator==(const Fields &other) const = default;
    };

    ThreadInfo() = default;
    explicit ThreadInfo(Fields fields);

    // Absent keys take the defaults; a value of the wrong JSON type throws
    // json::TypeError.
    static ThreadInfo fromJson(const QJsonObject &json);
    // Every key, missing optionals as null, dates as ISO-8601.
    QJsonObject toJson() const;

    // The thread summary's own date reader: an ISO-8601 text keeps the zone
    // it names (no conversion to local time); an object with a whole-number
    // "seconds" is that UTC instant, a fractional one throws json::TypeError;
    // anything else is none.
    static std::optional<QDateTime> parseDateTime(const QJsonValue &value);

    const QString &threadId() const { return _f.threadId; }
    const QString &title() const { return _f.title; }
    int replyCount() const { return _f.replyCount; }
    int unreadCount() const { return _f.unreadCount; }
    int lastReadIndex() const { return _f.lastReadIndex; }
    const std::optional<QString> &lastAuthorId() const { return _f.lastAuthorId; }
    const std::optional<QString> &lastAuthorAvatarUrl() const { return _f.lastAuthorAvatarUrl; }
    bool isPinned() const { return _f.isPinned; }
    const std::optional<QString> &pinnedBy() const { return _f.pinnedBy; }
    const std::optional<QDateTime> &pinnedAt() const { return _f.pinnedAt; }
    const std::optional<QString> &parentConversationId() const { return _f.parentConversationId; }
    const std::optional<QString> &parentConversationName() const { return _f.parentConversationName; }
    const std::optional<QDateTime> &updatedAt() const { return _f.updatedAt; }
    const Fields &fields() const { return _f; }

    // A given value replaces its field; none keeps it.
    struct Changes
    {
        std::optional<QString> title {};
        std::optional<int> replyCount {};
        std::optional<int> unreadCount {};
        std::optional<int> lastReadIndex {};
        std::optional<QString> lastAuthorId {};
    };
    [[nodiscard]] ThreadInfo copyWith(const Changes &changes) const;

    QString toString() const;

    bool operator==(const ThreadInfo &other) const { return _f == other._f; }

private:
    Fields _f;
};

size_t qHash(const ThreadInfo &thread, size_t seed = 0);
