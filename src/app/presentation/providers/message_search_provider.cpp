#include "presentation/providers/message_search_provider.h"

#include "core/time/clock.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"

MessageSearchProvider::MessageSearchProvider(std::shared_ptr<GetSpaceMembersUseCase> getSpaceMembers,
    std::shared_ptr<SearchMessagesUseCase> searchMessages, QObject *parent)
    : QObject(parent)
    , _getSpaceMembers(std::move(getSpaceMembers))
    , _searchMessages(std::move(searchMessages))
    , _debounce(new Timer(this))
    , _cooldown(new Timer(this))
    , _changes(this, [this] {
        if (!_disposed)
            emit changed();
    })
{
    _debounce->setSingleShot(true);
}

MessageSearchProvider::~MessageSearchProvider() = default;

bool MessageSearchProvider::isInCooldown() const
{
    return _cooldownEnd && Clock::instance().now() < *_cooldownEnd;
}

void MessageSearchProvider::clearResults()
{
    _debounce->stop();
    _cooldown->stop();
    _cooldownEnd.reset();
    ++_generation;
    _loading = false;
    _loadingMore = false;
    _query.clear();
    _results.clear();
    _nextCursor.clear();
    _changes.mark();
}

void MessageSearchProvider::dispose()
{
    _debounce->stop();
    _cooldown->stop();
    _disposed = true;
}
