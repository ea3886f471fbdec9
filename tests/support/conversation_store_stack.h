#pragma once

// ConversationStoreStack: the conversation store and the main message store
// over the shared fakes (conversation and message repositories, a connected
// supervisor, an in-memory key-value store, the real router the test feeds
// with frames), on whatever clock the test installed. A caller may hand in its own
// event stream (a real router) instead of the fed one.

#include "core/time/clock.h"
#include "domain/stores/conversation_selection.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "fake_connection_manager.h"
#include "fake_conversation_repository.h"
#include "fake_message_repository.h"
#include "frame_feed.h"
#include "in_memory_storage.h"
#include "domain/stores/conversation_counters.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "signed_out_auth.h"

#include <memory>

class ConversationStoreStack
{
public:
    // Without `signedIn` no user is signed in; without `serverEvents` the stores hear `server`.
    explicit ConversationStoreStack(
        EventBus &eventBus, AuthProvider *signedIn = nullptr, ServerEventStream *serverEvents = nullptr)
        : bus(eventBus)
        , auth(signedIn ? *signedIn : signedOut)
        , events(serverEvents ? serverEvents : &server.router)
    {
        connection.setPhase(ConnectionPhase::connected);
        store = std::make_unique<ConversationsProvider>(Clock::instance(), ConversationsProvider::Dependencies {
            .auth = auth,
            .connection = &connection,
            .createConversation = std::make_shared<CreateConversationUseCase>(repository),
            .createThread = std::make_shared<CreateThreadUseCase>(repository),
            .getPinnedThreads = std::make_shared<GetPinnedThreadsUseCase>(repository),
            .getThreadData = std::make_shared<GetThreadDataUseCase>(repository),
            .loadConversations = std::make_shared<LoadConversationsUseCase>(repository),
            .loadDirectChats = std::make_shared<LoadDirectChatsUseCase>(repository),
            .markAttentionSeen = std::make_shared<MarkAttentionSeenUseCase>(messageRepository),
            .pinThread = std::make_shared<PinThreadUseCase>(repository),
            .unpinThread = std::make_shared<UnpinThreadUseCase>(repository),
            .updateThreadTitle = std::make_shared<UpdateThreadTitleUseCase>(repository),
            .bus = bus,
            .storage = storage,
            .selection = selection,
            .serverEvents = *events,
            .syncState = &syncState,
        });
        // The main message store, over the conversation store it creates direct chats in.
        MessagesProviderDependencies mainDeps = messageDependencies(auth);
        mainDeps.selection = &selection;
        mainDeps.directChats = store.get();
        messages = std::make_unique<MessagesProvider>(Clock::instance(), std::move(mainDeps));
    }

    ~ConversationStoreStack()
    {
        messages.reset();
        store.reset();
    }

    // The main message store's use cases over the fake message repository.
    MessagesProviderDependencies messageDependencies(AuthProvider &user)
    {
        MessagesProviderDependencies deps { .serverEvents = *events, .auth = user, .bus = bus };
        deps.loadMessages = std::make_shared<LoadMessagesUseCase>(messageRepository);
        deps.sendMessage = std::make_shared<SendMessageUseCase>(messageRepository);
        deps.editMessage = std::make_shared<EditMessageUseCase>(messageRepository);
        deps.deleteMessage = std::make_shared<DeleteMessageUseCase>(messageRepository);
        deps.markMessageRead = std::make_shared<MarkMessageReadUseCase>(messageRepository);
        deps.markMentionRead = std::make_shared<MarkMentionReadUseCase>(messageRepository);
        deps.searchMentions = std::make_shared<SearchMentionsUseCase>(messageRepository);
        deps.toggleReaction = std::make_shared<ToggleReactionUseCase>(messageRepository);
        deps.getMessageReactions = std::make_shared<GetMessageReactionsUseCase>(messageRepository);
        deps.getMessageReactionsBatch = std::make_shared<GetMessageReactionsBatchUseCase>(messageRepository);
        deps.getReactionPresets = std::make_shared<GetReactionPresetsUseCase>(messageRepository);
        deps.upsertReactionPreset = std::make_shared<UpsertReactionPresetUseCase>(messageRepository);
        deps.getConversationMembers = std::make_shared<GetConversationMembersUseCase>(repository);
        deps.connection = &connection;
        return deps;
    }

    EventBus &bus;
    SignedOutAuth signedOut;
    AuthProvider &auth; // the given holder, else `signedOut`
    FrameFeed server;
    ServerEventStream *events; // what both stores subscribe to
    std::shared_ptr<FakeConversationRepository> repository = std::make_shared<FakeConversationRepository>();
    std::shared_ptr<FakeMessageRepository> messageRepository = std::make_shared<FakeMessageRepository>();
    FakeConnectionManager connection;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    SyncStateManager syncState;
    // Shared by the main message store, the conversation store and any thread holder.
    ConversationSelection selection;
    std::unique_ptr<ConversationsProvider> store;
    std::unique_ptr<MessagesProvider> messages;
};
