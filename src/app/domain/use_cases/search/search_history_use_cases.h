/*
 * Gives reading, saving and clearing recent searches a class each over one shared repository
 * interface. None of them is a coroutine: execute returns the repository's own task. There is no
 * Result wrapper, so callers that await must handle exceptions themselves.
 */
#pragma once

#include "domain/repositories/search_history_repository.h"

#include <memory>

// The recent-search operations: each hands its argument to the repository and
// passes its outcome (and failures) on unchanged.
class GetSearchHistoryUseCase
{
public:
    explicit GetSearchHistoryUseCase(std::shared_ptr<SearchHistoryRepository> repository)
        : _repository(std::move(repository))
    {
    }
    [[nodiscard]] QCoro::Task<QList<SearchRecentEntry>> execute(QString spaceId)
    {
        // Because the repository's task is returned directly, no coroutine frame here refers to
        // this object while the request runs.
        return _repository->getRecentEntries(std::move(spaceId));
    }

private:
    std::shared_ptr<SearchHistoryRepository> _repository;
};

// The entry is taken by value and moved on, so the caller's copy stays as it was.
class SaveSearchHistoryItemUseCase
{
public:
    explicit SaveSearchHistoryItemUseCase(std::shared_ptr<SearchHistoryRepository> repository)
        : _repository(std::move(repository))
    {
    }
    [[nodiscard]] QCoro::Task<> execute(SearchRecentEntry entry)
    {
        return _repository->saveRecentEntry(std::move(entry));
    }

private:
    std::shared_ptr<SearchHistoryRepository> _repository;
};

// Clearing takes a space id like reading does; there is no overload that clears without one.
class ClearSearchHistoryUseCase
{
public:
    explicit ClearSearchHistoryUseCase(std::shared_ptr<SearchHistoryRepository> repository)
        : _repository(std::move(repository))
    {
    }
    [[nodiscard]] QCoro::Task<> execute(QString spaceId) { return _repository->clearRecentEntries(std::move(spaceId)); }

private:
    std::shared_ptr<SearchHistoryRepository> _repository;
};
