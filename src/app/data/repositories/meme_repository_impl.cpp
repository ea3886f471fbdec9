/*
 * Sends the meme requests over the server link and turns the replies' JSON into domain objects.
 * The requests that return data take their Spec from specFor, which gives a refusal one log line
 * and one exception; recordUsage builds its own Spec and swallows failures. Trending and search
 * differ only in their payload and share page(), which reads a paged reply. The coroutines take
 * their arguments by value, so the values stay alive in the coroutine frame until the reply
 * arrives.
 */
#include "data/repositories/meme_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/json/json_read.h"
#include "core/logging/console.h"

namespace {

// These texts go on the wire as the request type and also start the failure and log texts, as in
// "meme.recent failed".
const QString kMemeRecent = QStringLiteral("meme.recent");
const QString kMemeCategories = QStringLiteral("meme.categories");
const QString kMemeTrending = QStringLiteral("meme.trending");
const QString kMemeSearch = QStringLiteral("meme.search");
const QString kMemeToggleFavorite = QStringLiteral("meme.toggle_favorite");
const QString kMemeRecordUsage = QStringLiteral("meme.record_usage");

// The maps of a reply's list; anything else in it is skipped.
template <typename T> QList<T> memeRecordsOf(const QJsonObject &payload, const QString &key)
{
    QList<T> records;
    // Without an array under the key the result is an empty list, so a caller cannot tell that
    // case from a list with nothing in it.
    const std::optional<QJsonArray> list = json::optionalArray(payload, key);
    if (!list)
        return records;
    // The reply's order is kept: of [{...}, null, 7] only the first element becomes a record.
    for (const QJsonValue &element : *list) {
        if (element.isObject())
            records.append(T::fromJson(element.toObject()));
    }
    return records;
}

} // namespace

// _requests is declared first and takes copies; only afterwards is the logger moved into _logger,
// so _requests never receives a moved-from one.
MemeRepositoryImpl::MemeRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, config, logger)
    , _logger(std::move(logger))
{
}

ServerRequest::Spec MemeRepositoryImpl::specFor(const QString &type, QJsonObject payload) const
{
    ServerRequest::Spec spec { type, std::move(payload), type + QStringLiteral(" failed") };
    // The refuse hook runs after this function has returned, so it holds copies of the type and
    // the logger instead of a reference or `this`.
    ApiLogger logger = _logger;
    spec.refuse = [type, logger](const ServerRefusal &refusal) -> ApiExceptionPtr {
        const QString error = refusal.error.value_or(ServerRequest::genericRefusal);
        // The code need not be a JSON string: textForm renders other kinds as text. A missing or
        // null code becomes an empty string, which the log line shows as "null".
        const QJsonValue rawCode = refusal.payload.value(QStringLiteral("code"));
        const QString code = rawCode.isUndefined() || rawCode.isNull() ? QString() : json::textForm(rawCode).trimmed();
        logger.error(type + QStringLiteral(" error: ") + error + QStringLiteral(" (code: ")
            + (code.isEmpty() ? QStringLiteral("null") : code) + QStringLiteral(")"));
        // Only this code gets the fixed text and status 503. Any other refusal becomes the type
        // and the server's error text, for example "meme.search: bad query".
        if (code == kUnavailableCode)
            return std::make_shared<ServerException>(ServerException(kUnavailableText, 503).withCode(kUnavailableCode));
        return std::make_shared<UnknownApiException>(type + QStringLiteral(": ") + error);
    };
    return spec;
}

QCoro::Task<QList<ContentItem>> MemeRepositoryImpl::getRecent(QString contentType)
{
    const ServerRequest::Spec spec = specFor(
        kMemeRecent, { { QStringLiteral("limit"), kRecentLimit }, { QStringLiteral("content_type"), contentType } });
    // The Spec is a local of the coroutine, so it lives through the whole wait.
    auto reading = _requests.call<QList<ContentItem>>(
        spec, [](const QJsonObject &payload) { return memeRecordsOf<ContentItem>(payload, QStringLiteral("items")); });
    co_return co_await std::move(reading);
}

QCoro::Task<QList<MemeCategory>> MemeRepositoryImpl::getCategories(QString contentType)
{
    const ServerRequest::Spec spec = specFor(kMemeCategories, { { QStringLiteral("content_type"), contentType } });
    auto reading = _requests.call<QList<MemeCategory>>(spec,
        [](const QJsonObject &payload) { return memeRecordsOf<MemeCategory>(payload, QStringLiteral("categories")); });
    co_return co_await std::move(reading);
}

QCoro::Task<MemePageResult> MemeRepositoryImpl::getTrending(QString contentType, int page)
{
    // `this->` is required: the int parameter `page` hides the member function of the same name.
    auto reading = this->page(kMemeTrending,
        { { QStringLiteral("content_type"), contentType }, { QStringLiteral("page"), page },
            { QStringLiteral("per_page"), kPageSize } });
    co_return co_await std::move(reading);
}

QCoro::Task<MemePageResult> MemeRepositoryImpl::search(QString contentType, QString query, int page)
{
    // The query is sent as given, neither trimmed nor checked for being empty. `this->` is needed
    // here for the same reason as in getTrending.
    auto reading = this->page(kMemeSearch,
        { { QStringLiteral("content_type"), contentType }, { QStringLiteral("query"), query },
            { QStringLiteral("page"), page }, { QStringLiteral("per_page"), kPageSize } });
    co_return co_await std::move(reading);
}

QCoro::Task<MemePageResult> MemeRepositoryImpl::page(QString type, QJsonObject payload)
{
    const ServerRequest::Spec spec = specFor(type, std::move(payload));
    auto reading = _requests.call<MemePageResult>(spec, [](const QJsonObject &reply) {
        MemePageResult result;
        result.items = memeRecordsOf<ContentItem>(reply, QStringLiteral("items"));
        const std::optional<qint64> number = json::optionalInteger(reply, QStringLiteral("page"));
        // A reply without a page number counts as page 1, whatever page was asked for.
        result.page = number ? static_cast<int>(*number) : 1;
        // A missing flag reads as false, so a caller that pages on hasMore stops there.
        result.hasMore = json::boolean(reply, QStringLiteral("has_more"), false);
        return result;
    });
    co_return co_await std::move(reading);
}

QCoro::Task<bool> MemeRepositoryImpl::toggleFavorite(QString itemId)
{
    const ServerRequest::Spec spec = specFor(kMemeToggleFavorite, { { QStringLiteral("item_id"), itemId } });
    // The request names only the item, not the wanted state. The result is the state the reply
    // reports, and false if it reports none.
    auto reading = _requests.call<bool>(
        spec, [](const QJsonObject &payload) { return json::boolean(payload, QStringLiteral("is_favorite"), false); });
    co_return co_await std::move(reading);
}

QCoro::Task<> MemeRepositoryImpl::recordUsage(QString itemId)
{
    // Built by hand rather than with specFor, so a refusal here does not write specFor's error
    // line.
    const ServerRequest::Spec spec { kMemeRecordUsage, QJsonObject { { QStringLiteral("item_id"), itemId } },
        kMemeRecordUsage + QStringLiteral(" failed") };
    // Starting the request is inside the try as well, so a throw at that point is ignored like one
    // during the wait. Callers get no sign of failure beyond the console line.
    try {
        auto sending = _requests.exchange(spec);
        co_await std::move(sending);
    } catch (const std::exception &e) {
        consolePrint(QStringLiteral("[MemeRepository] record_usage failed (ignored): ") + errorTextForm(e));
    } catch (...) {
        consolePrint(QStringLiteral("[MemeRepository] record_usage failed (ignored): unknown error"));
    }
}
