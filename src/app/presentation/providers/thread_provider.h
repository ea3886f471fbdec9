#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/message.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class ConversationSelection;
class MarkAttentionSeenUseCase;
class MessagesProvider;

// The thread open in the right-hand panel: its id, parent conversation, root
// message and a message store of its own, built for each opened thread and
// disposed when the thread closes or another opens; and the panel's width.
class ThreadProvider : public QObject
{
    Q_OBJECT
public:
    using MessagesProviderBuilder = std::function<std::unique_ptr<MessagesProvider>()>;
    using ThreadChanged = std::function<void(const std::optional<QString> &threadId)>;

    static constexpr double kDefaultPanelWidth = 400;
    static constexpr double kMinPanelWidth = 300;
    static constexpr double kMaxPanelWidth = 800;

    // `markAttentionSeen` and `buildMessagesProvider` must be set; the builder
    // makes a store for every opened thread.
    // The open thread is written into `selection`.
    ThreadProvider(EventBus &bus, ConversationSelection &selection,
        std::shared_ptr<MarkAttentionSeenUseCase> markAttentionSeen, MessagesProviderBuilder buildMessagesProvider,
        QObject *parent = nullptr);
    ~ThreadProvider() override;

    const std::optional<QString> &openThreadId() const { return _openThreadId; }
    const std::optional<QString> &parentConversationId() const { return _parentConversationId; }
    const std::optional<Message> &rootMessage() const { return _rootMessage; }
    MessagesProvider *threadMessagesProvider() const { return _threadMessages; }
    double threadPanelWidth() const { return _threadPanelWidth; }

    // Told the thread id when a thread opens and none when it closes.
    void setOnThreadChanged(ThreadChanged callback) { _onThreadChanged = std::move(callback); }

    void openThread(const QString &threadId, const QString &parentConversationId, const Message &rootMessage);
    void closeThread();
    // The resize handle's horizontal drag, positive to the right.
    void updateThreadPanelWidth(double dragDistance);
    void dispose();

signals:
    void changed();

private:
    void disposeThreadStore();

    EventBus &_bus;
    ConversationSelection &_selection;
    std::shared_ptr<MarkAttentionSeenUseCase> _markAttentionSeen;
    MessagesProviderBuilder _buildMessagesProvider;
    ThreadChanged _onThreadChanged;
    std::optional<QString> _openThreadId;
    std::optional<QString> _parentConversationId;
    std::optional<Message> _rootMessage;
    QPointer<MessagesProvider> _threadMessages;
    double _threadPanelWidth = kDefaultPanelWidth;
    EventSubscription _panelSubscription;
    ChangeBatcher _changes;
};
