#pragma once

#include "core/errors/result.h"
#include "domain/repositories/message_repository.h"

#include <memory>
#include <optional>

// A typed query with its filter tokens taken out.
struct ParsedSearchQuery
{
    QString text; // never empty
    std::optional<QString> authorUsername; // "from:@name"; the last one wins
    bool attachmentsOnly = false; // "has:attachment" or "has:attachments"

    friend bool operator==(const ParsedSearchQuery &, const ParsedSearchQuery &) = default;
};

// The server-side message search: turns what the user typed into one
// "search.messages" request of 30 hits. Never throws: every failure comes
// back as a failed Result.
class SearchMessagesUseCase
{
public:
    static constexpr int kPageSize = 30;

    explicit SearchMessagesUseCase(std::shared_ptr<MessageRepository> repository)
        : _repository(std::move(repository))
    {
    }

    static Result<ParsedSearchQuery> parseQuery(const QString &raw);

    // Either a conversation or some spaces must be given; an author name in
    // the query needs its user id (resolving it is the caller's job).
    [[nodiscard]] QCoro::Task<Result<SearchMessagesPage>> execute(std::optional<QString> conversationId,
        std::optional<QString> authorUserId, ParsedSearchQuery query, std::optional<QStringList> spaceIds,
        std::optional<QString> cursor = std::nullopt);

private:
    std::shared_ptr<MessageRepository> _repository;
};
