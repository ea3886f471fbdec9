#pragma once

#include "domain/entities/search_recent_entry.h"

#include <QCoro/QCoroTask>
#include <QList>

// The recent searches and opened results, per space, kept on this machine.
class SearchHistoryRepository
{
public:
    virtual ~SearchHistoryRepository() = default;
    // Newest first.
    [[nodiscard]] virtual QCoro::Task<QList<SearchRecentEntry>> getRecentEntries(QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> saveRecentEntry(SearchRecentEntry entry) = 0;
    [[nodiscard]] virtual QCoro::Task<> clearRecentEntries(QString spaceId) = 0;
};
