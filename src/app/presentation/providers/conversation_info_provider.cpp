#include "presentation/providers/conversation_info_provider.h"

#include "domain/events/right_panel_events.h"

ConversationInfoProvider::ConversationInfoProvider(EventBus &bus, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _changes(this, [this] { emit changed(); })
{
    _panelSubscription = _bus.on<RightPanelOpenedEvent>(
        [this](const RightPanelOpenedEvent &event) {
            if (event.type == RightPanelType::conversationInfo || !_shownConversation)
                return;
            _shownConversation.reset();
            _changes.mark();
        },
        this);
}

ConversationInfoProvider::~ConversationInfoProvider() = default;

void ConversationInfoProvider::open(const Conversation &conversation)
{
    _shownConversation = conversation;
    _bus.publish<RightPanelOpenedEvent>(RightPanelType::conversationInfo);
    _changes.mark();
}

void ConversationInfoProvider::close()
{
    _shownConversation.reset();
    _changes.mark();
}

void ConversationInfoProvider::dispose()
{
    _panelSubscription.cancel();
}

#include "moc_conversation_info_provider.cpp"
