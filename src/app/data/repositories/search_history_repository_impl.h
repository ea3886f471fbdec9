#pragma once

#include "domain/repositories/search_history_repository.h"

#include <QHash>

#include <coroutine>
#include <memory>

class StorageRepository;

// All spaces' entries as one JSON array under one key, newest first, at most
// ten per space. Saves and clears run one after the other, so overlapping
// calls cannot undo each other's write.
class SearchHistoryRepositoryImpl final : public SearchHistoryRepository
{
public:
    static constexpr int kMaxEntriesPerSpace = 10;
    static const QString kStorageKey;

    explicit SearchHistoryRepositoryImpl(std::shared_ptr<StorageRepository> storage);
    ~SearchHistoryRepositoryImpl() override;

    [[nodiscard]] QCoro::Task<QList<SearchRecentEntry>> getRecentEntries(QString spaceId) override;
    [[nodiscard]] QCoro::Task<> saveRecentEntry(SearchRecentEntry entry) override;
    [[nodiscard]] QCoro::Task<> clearRecentEntries(QString spaceId) override;

    static bool isDuplicate(const SearchRecentEntry &stored, const SearchRecentEntry &added);
    // The stored text of `entries`, keys in their fixed order.
    static QString encode(const QList<SearchRecentEntry> &entries);

private:
    [[nodiscard]] QCoro::Task<QList<SearchRecentEntry>> readAllEntries();
    [[nodiscard]] QCoro::Task<> writeAllEntries(QList<SearchRecentEntry> entries);
    struct Turn
    {
        SearchHistoryRepositoryImpl *owner;
        quint64 ticket;
        bool await_ready() const noexcept { return owner->_serving == ticket; }
        void await_suspend(std::coroutine_handle<> waiter) { owner->_waiting.insert(ticket, waiter); }
        void await_resume() const noexcept { }
    };
    void endTurn();

    std::shared_ptr<StorageRepository> _storage;
    quint64 _nextTicket = 0;
    quint64 _serving = 0;
    QHash<quint64, std::coroutine_handle<>> _waiting;
};
