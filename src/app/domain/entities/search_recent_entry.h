#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

enum class SearchRecentEntryType { query, messageResult, conversationResult };

// One remembered search of a space: a search text, or a result that was
// opened. Kept on this machine only.
class SearchRecentEntry
{
public:
    struct Fields
    {
        SearchRecentEntryType type = SearchRecentEntryType::query;
        QString spaceId;
        QString query;
        std::optional<QString> conversationId;
        std::optional<QString> messageId;
        QString label;
        QDateTime timestamp;
    };

    explicit SearchRecentEntry(Fields fields)
        : _f(std::move(fields))
    {
    }

    SearchRecentEntryType type() const { return _f.type; }
    const QString &spaceId() const { return _f.spaceId; }
    const QString &query() const { return _f.query; }
    const std::optional<QString> &conversationId() const { return _f.conversationId; }
    const std::optional<QString> &messageId() const { return _f.messageId; }
    const QString &label() const { return _f.label; }
    const QDateTime &timestamp() const { return _f.timestamp; }
    bool isValid() const { return !_f.spaceId.isEmpty(); }

    // Lenient about absent keys (an unreadable time reads as now), strict
    // about kinds: a present value of another kind throws.
    static SearchRecentEntry fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const SearchRecentEntry &other) const;

private:
    Fields _f;
};
