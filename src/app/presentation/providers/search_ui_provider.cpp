#include "presentation/providers/search_ui_provider.h"

namespace {

template <typename T> QList<T> searchUiRank(const QList<T> &items, const QString &query, const QStringList &rankedIds)
{
    if (query.trimmed().isEmpty() || rankedIds.isEmpty())
        return items;
    QList<T> ranked;
    ranked.reserve(items.size());
    for (const QString &id : rankedIds) {
        for (const T &item : items) {
            if (item.id() == id) {
                ranked.append(item);
                break;
            }
        }
    }
    for (const T &item : items) {
        if (!rankedIds.contains(item.id()))
            ranked.append(item);
    }
    return ranked;
}

} // namespace

SearchUiProvider::SearchUiProvider(QObject *parent)
    : QObject(parent)
    , _changes(this, [this] { emit changed(); })
{
}

SearchUiProvider::~SearchUiProvider() = default;

void SearchUiProvider::openGlobalSearch(const QString &spaceId, const std::optional<QString> &conversationId)
{
    _spaceId = spaceId;
    _conversationId = conversationId;
    _open = true;
    _changes.mark();
}

void SearchUiProvider::setGlobalScope(GlobalSearchScope scope)
{
    if (_scope == scope)
        return;
    _scope = scope;
    _changes.mark();
}

void SearchUiProvider::closeGlobalSearch()
{
    _open = false;
    _conversationId.reset();
    _sidebarQuery.clear();
    _matchedIds.clear();
    _rankedIds.clear();
    _changes.mark();
}

QList<Conversation> SearchUiProvider::rankConversations(const QList<Conversation> &conversations) const
{
    return searchUiRank(conversations, _sidebarQuery, _rankedIds);
}

QList<DirectChat> SearchUiProvider::rankDirectChats(const QList<DirectChat> &chats) const
{
    return searchUiRank(chats, _sidebarQuery, _rankedIds);
}

int SearchUiProvider::messageHitCountForConversation(const QString &) const
{
    return 0;
}
