/*
 * Splits typed text into filters and plain words, then runs the search for them. parseQuery is
 * static and makes no request, which leaves the caller room to resolve a parsed author name to a
 * user id before calling execute. execute checks the scope and the author, fills one request and
 * turns exceptions into failed Results. Further pages use the same call with a cursor.
 */
#include "domain/use_cases/search/search_messages_use_case.h"

#include <QRegularExpression>

Result<ParsedSearchQuery> SearchMessagesUseCase::parseQuery(const QString &raw)
{
    using R = Result<ParsedSearchQuery>;
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return R::failure(ValidationException(QStringLiteral("Search query is required")));
    // Anchored at both ends, so the whole token must fit: "FROM:@ann" yields "ann", while
    // "from:@ann," has a stray comma and stays ordinary text. Being static, the patterns are built
    // once.
    static const QRegularExpression author(
        QStringLiteral("^from:@([a-zA-Z0-9._-]+)$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    ParsedSearchQuery parsed;
    QStringList kept;
    // For "from:@ann release  has:attachment notes" the loop sets the author to "ann" and
    // attachmentsOnly to true, and keeps "release" and "notes", giving the text "release notes".
    for (const QString &token : trimmed.split(blanks, Qt::SkipEmptyParts)) {
        const QString lower = token.toLower();
        if (lower == QLatin1String("has:attachment") || lower == QLatin1String("has:attachments")) {
            parsed.attachmentsOnly = true;
            continue;
        }
        const QRegularExpressionMatch match = author.match(token);
        if (match.hasMatch()) {
            parsed.authorUsername = match.captured(1);
            continue;
        }
        kept.append(token);
    }
    parsed.text = kept.join(QLatin1Char(' ')).trimmed();
    // Filters alone are no search: "has:attachment" passes the first check but leaves no text and
    // fails here.
    if (parsed.text.isEmpty())
        return R::failure(ValidationException(QStringLiteral("Search query text is required")));
    return R::success(std::move(parsed));
}

QCoro::Task<Result<SearchMessagesPage>> SearchMessagesUseCase::execute(std::optional<QString> conversationId,
    std::optional<QString> authorUserId, ParsedSearchQuery query, std::optional<QStringList> spaceIds,
    std::optional<QString> cursor)
{
    using R = Result<SearchMessagesPage>;
    // A present but empty value counts as not given, for the spaces and the conversation alike.
    const bool hasSpaces = spaceIds && !spaceIds->isEmpty();
    const bool hasConversation = conversationId && !conversationId->isEmpty();
    if (!hasSpaces && !hasConversation)
        co_return R::failure(
            ValidationException(QStringLiteral("search scope is required (space_ids or conversation_id)")));
    // The request carries only the user id, never the name, so going on without an id would drop
    // the author filter unnoticed.
    if (query.authorUsername && (!authorUserId || authorUserId->isEmpty()))
        co_return R::failure(ValidationException(QStringLiteral("from:@username filter could not be resolved")));
    SearchMessagesQuery request;
    request.query = query.text;
    // With only a conversation given, the space list goes out empty.
    request.spaceIds = spaceIds.value_or(QStringList());
    request.conversationId = conversationId;
    request.fromUserId = authorUserId;
    request.hasAttachments = query.attachmentsOnly;
    request.cursor = cursor;
    request.limit = kPageSize;
    try {
        QCoro::Task<SearchMessagesPage> sent = _repository->searchMessages(std::move(request));
        SearchMessagesPage page = co_await std::move(sent);
        co_return R::success(std::move(page));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error searching messages: ") + QString::fromUtf8(e.what())));
    }
}
