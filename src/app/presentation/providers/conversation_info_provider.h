#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/conversation.h"

#include <QObject>

#include <optional>

// The conversation whose information panel is open on the right-hand side.
class ConversationInfoProvider : public QObject
{
    Q_OBJECT
public:
    explicit ConversationInfoProvider(EventBus &bus, QObject *parent = nullptr);
    ~ConversationInfoProvider() override;

    const std::optional<Conversation> &shownConversation() const { return _shownConversation; }

    void open(const Conversation &conversation);
    void close();
    void dispose();

signals:
    void changed();

private:
    EventBus &_bus;
    std::optional<Conversation> _shownConversation;
    EventSubscription _panelSubscription;
    ChangeBatcher _changes;
};
