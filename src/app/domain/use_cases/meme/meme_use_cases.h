#pragma once

#include "core/errors/result.h"
#include "domain/entities/content_item.h"
#include "domain/repositories/meme_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// The catalogue use cases: each checks its input first and never throws.

class GetRecentMemesUseCase
{
public:
    explicit GetRecentMemesUseCase(std::shared_ptr<MemeRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<ContentItem>>> execute(QString contentType);

private:
    std::shared_ptr<MemeRepository> _repository;
};

class GetMemeCategoriesUseCase
{
public:
    explicit GetMemeCategoriesUseCase(std::shared_ptr<MemeRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<MemeCategory>>> execute(QString contentType);

private:
    std::shared_ptr<MemeRepository> _repository;
};

class GetTrendingMemesUseCase
{
public:
    explicit GetTrendingMemesUseCase(std::shared_ptr<MemeRepository> repository);
    [[nodiscard]] QCoro::Task<Result<MemePageResult>> execute(QString contentType, int page = 1);

private:
    std::shared_ptr<MemeRepository> _repository;
};

class SearchMemesUseCase
{
public:
    static inline const QString kEmptyQuery = QStringLiteral("Поисковый запрос не может быть пустым");

    explicit SearchMemesUseCase(std::shared_ptr<MemeRepository> repository);
    // The query is trimmed before it is sent.
    [[nodiscard]] QCoro::Task<Result<MemePageResult>> execute(QString contentType, QString query, int page = 1);

private:
    std::shared_ptr<MemeRepository> _repository;
};

class ToggleMemeFavoriteUseCase
{
public:
    static inline const QString kEmptyId = QStringLiteral("ID элемента не может быть пустым");

    explicit ToggleMemeFavoriteUseCase(std::shared_ptr<MemeRepository> repository);
    // The item's new favourite mark.
    [[nodiscard]] QCoro::Task<Result<bool>> execute(QString itemId);

private:
    std::shared_ptr<MemeRepository> _repository;
};

// Tells the server an item was sent; ends when the request has, whatever came of it.
class RecordMemeUsageUseCase
{
public:
    explicit RecordMemeUsageUseCase(std::shared_ptr<MemeRepository> repository);
    QCoro::Task<> execute(QString itemId);

private:
    std::shared_ptr<MemeRepository> _repository;
};
