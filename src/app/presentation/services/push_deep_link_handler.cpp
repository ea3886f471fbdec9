#include "presentation/services/push_deep_link_handler.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/notification_events.h"
#include "domain/events/space_events.h"
#include "presentation/providers/spaces_provider.h"

#include <utility>

namespace {
// An empty parent names no thread.
std::optional<QString> parentOrNone(std::optional<QString> parent)
{
    if (parent && parent->isEmpty())
        return std::nullopt;
    return parent;
}
} // namespace

PushDeepLinkHandler::PushDeepLinkHandler(EventBus &bus, SpacesProvider *spaces, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _spaces(spaces)
{
}

PushDeepLinkHandler::~PushDeepLinkHandler()
{
    stopWaitingForSpaces();
}

void PushDeepLinkHandler::initialize()
{
    if (_initialized)
        return;
    _initialized = true;
    _tappedSubscription = _bus.on<PushNotificationTappedEvent>(
        [this](const PushNotificationTappedEvent &event) { onTapped(event); }, this);
    _spacesLoadedSubscription
        = _bus.on<SpacesLoadedEvent>([this](const SpacesLoadedEvent &) { onSpacesLoaded(); }, this);
}

void PushDeepLinkHandler::setPendingDeepLink(
    QString conversationId, std::optional<QString> parentConversationId, QString spaceId)
{
    stopWaitingForSpaces();
    _pending
        = PushDeepLink { std::move(conversationId), parentOrNone(std::move(parentConversationId)), std::move(spaceId) };
}

void PushDeepLinkHandler::onTapped(const PushNotificationTappedEvent &event)
{
    if (event.conversationId.isEmpty() || event.spaceId.isEmpty() || !_spaces)
        return;
    if (_spaces->spaces().isEmpty()) {
        setPendingDeepLink(event.conversationId, event.parentConversationId, event.spaceId);
        return;
    }
    stopWaitingForSpaces();
    navigate(PushDeepLink { event.conversationId, parentOrNone(event.parentConversationId), event.spaceId });
}

void PushDeepLinkHandler::onSpacesLoaded()
{
    if (!_pending || !_spaces)
        return;
    const PushDeepLink link = *std::exchange(_pending, std::nullopt);
    // With the first list of a session the store stays loading until it has
    // picked the remembered space; a space chosen before that is overwritten.
    if (!_spaces->isLoading()) {
        navigate(link);
        return;
    }
    _spacesSettledConnection = connect(_spaces, &SpacesProvider::changed, this, [this, link] {
        if (!_spaces || _spaces->isLoading())
            return;
        stopWaitingForSpaces();
        navigate(link);
    });
}

void PushDeepLinkHandler::navigate(const PushDeepLink &link)
{
    if (!_spaces)
        return;
    bool listed = false;
    for (const Space &space : _spaces->spaces()) {
        if (space.spaceId() == link.spaceId) {
            listed = true;
            break;
        }
    }
    if (!listed) {
        consolePrint(
            lcPresentation(), QStringLiteral("PushDeepLinkHandler: space %1 not found, ignoring").arg(link.spaceId));
        return;
    }
    const auto &current = _spaces->currentSpace();
    if (!current || current->spaceId() != link.spaceId)
        _spaces->selectSpace(link.spaceId);
    _conversationToOpen = link;
}

void PushDeepLinkHandler::stopWaitingForSpaces()
{
    QObject::disconnect(_spacesSettledConnection);
}
