/*
 * Serves a meme picker: recent items, categories, trends, search, favourites and usage records.
 * The calls that return data hand the repository's task to use_case::guarded with a Russian prefix
 * for error text and await the Result; search and the favourite toggle refuse blank input first.
 * Recording usage differs, as it returns nothing and drops any failure.
 */
#include "domain/use_cases/meme/meme_use_cases.h"

#include "domain/use_cases/use_case_guard.h"

GetRecentMemesUseCase::GetRecentMemesUseCase(std::shared_ptr<MemeRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<ContentItem>>> GetRecentMemesUseCase::execute(QString contentType)
{
    // The local copy keeps the repository alive across the await if this object goes away. It is
    // declared before the task, so it is also released after it.
    auto repository = _repository;
    auto guarded = use_case::guarded(
        repository->getRecent(contentType), QStringLiteral("Непредвиденная ошибка при загрузке недавних мемов: "));
    co_return co_await std::move(guarded);
}

GetMemeCategoriesUseCase::GetMemeCategoriesUseCase(std::shared_ptr<MemeRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<MemeCategory>>> GetMemeCategoriesUseCase::execute(QString contentType)
{
    auto repository = _repository;
    auto guarded = use_case::guarded(
        repository->getCategories(contentType), QStringLiteral("Непредвиденная ошибка при загрузке категорий: "));
    co_return co_await std::move(guarded);
}

GetTrendingMemesUseCase::GetTrendingMemesUseCase(std::shared_ptr<MemeRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<MemePageResult>> GetTrendingMemesUseCase::execute(QString contentType, int page)
{
    // The page number is forwarded as given, with no range check here.
    auto repository = _repository;
    auto guarded = use_case::guarded(
        repository->getTrending(contentType, page), QStringLiteral("Непредвиденная ошибка при загрузке трендов: "));
    co_return co_await std::move(guarded);
}

SearchMemesUseCase::SearchMemesUseCase(std::shared_ptr<MemeRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<MemePageResult>> SearchMemesUseCase::execute(QString contentType, QString query, int page)
{
    // The trimmed text is both checked and sent, so " cat " searches for "cat" and a query of
    // spaces never reaches the repository.
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return use_case::refused<MemePageResult>(kEmptyQuery);
    auto repository = _repository;
    auto guarded = use_case::guarded(
        repository->search(contentType, trimmed, page), QStringLiteral("Непредвиденная ошибка при поиске мемов: "));
    co_return co_await std::move(guarded);
}

ToggleMemeFavoriteUseCase::ToggleMemeFavoriteUseCase(std::shared_ptr<MemeRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<bool>> ToggleMemeFavoriteUseCase::execute(QString itemId)
{
    // Trimming serves only this test; the repository receives the id exactly as it was passed in.
    if (itemId.trimmed().isEmpty())
        co_return use_case::refused<bool>(kEmptyId);
    auto repository = _repository;
    auto guarded = use_case::guarded(
        repository->toggleFavorite(itemId), QStringLiteral("Непредвиденная ошибка при переключении избранного: "));
    co_return co_await std::move(guarded);
}

RecordMemeUsageUseCase::RecordMemeUsageUseCase(std::shared_ptr<MemeRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<> RecordMemeUsageUseCase::execute(QString itemId)
{
    auto repository = _repository;
    // The try covers the call as well as the await, so an exception thrown before a task exists is
    // caught too. Callers get a plain Task<> and cannot learn whether the usage was recorded.
    try {
        auto recording = repository->recordUsage(itemId);
        co_await std::move(recording);
    } catch (...) {
        // The repository already swallows failures; nothing reaches the caller either way.
    }
}
