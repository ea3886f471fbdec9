/*
 * Wires message access, search history and the main chat store into the service locator. Two
 * repositories carry the use cases: one works over the WebSocket client, the other over the
 * storage repository. The shared selection and the hovered-message holder are created at once, but
 * the chat store is only described by a factory, because it needs types that the conversations
 * area registers later. That area asks for the store once its own store exists, and only then does
 * the factory run.
 */
#include "main/registration/messages_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/network/connection_manager.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/realtime/message_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/message_repository_impl.h"
#include "data/repositories/search_history_repository_impl.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/stores/conversation_selection.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "domain/use_cases/search/search_history_use_cases.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/messages_provider.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

// Call this before the conversations area is registered: that area looks up the selection and the
// attention use case, and it triggers the factory set up here.
void registerMessagesDependencies(ServiceLocator &locator)
{
    const auto config = locator.getShared<ApiConfig>();
    const auto logger = locator.getShared<ApiLogger>();
    const auto client = locator.getShared<WebSocketClient>();
    // The conversation store reads these frames too; it is registered later.
    addMessageEventRows(*locator.getShared<ServerEventRouter>());

    locator.registerSingleton<MessageRepository>(std::static_pointer_cast<MessageRepository>(
        keepingAlive(new MessageRepositoryImpl(client.get(), *config, *logger), client)));
    // Search history is kept through the storage repository and needs no client. The storage goes
    // in as a shared pointer, so there is nothing to hand to keepingAlive.
    locator.registerSingleton<SearchHistoryRepository>(std::static_pointer_cast<SearchHistoryRepository>(
        std::make_shared<SearchHistoryRepositoryImpl>(locator.getShared<StorageRepository>())));
    // The template arguments pair a use case with the repository it runs over. The three
    // search-history use cases at the end name the other repository, while searching messages
    // itself goes through MessageRepository.
    registerBuilderOver<LoadMessagesUseCase, MessageRepository>(locator);
    registerBuilderOver<SendMessageUseCase, MessageRepository>(locator);
    registerBuilderOver<EditMessageUseCase, MessageRepository>(locator);
    registerBuilderOver<DeleteMessageUseCase, MessageRepository>(locator);
    registerBuilderOver<SearchMentionsUseCase, MessageRepository>(locator);
    registerBuilderOver<SearchMessagesUseCase, MessageRepository>(locator);
    registerBuilderOver<MarkMentionReadUseCase, MessageRepository>(locator);
    registerBuilderOver<MarkMessageReadUseCase, MessageRepository>(locator);
    registerBuilderOver<ToggleReactionUseCase, MessageRepository>(locator);
    registerBuilderOver<GetMessageReactionsUseCase, MessageRepository>(locator);
    registerBuilderOver<GetMessageReactionsBatchUseCase, MessageRepository>(locator);
    registerBuilderOver<GetReactionPresetsUseCase, MessageRepository>(locator);
    registerBuilderOver<UpsertReactionPresetUseCase, MessageRepository>(locator);
    // Also used by the thread panel and the attention counters.
    registerBuilderOver<MarkAttentionSeenUseCase, MessageRepository>(locator);
    registerBuilderOver<SyncMessagesUseCase, MessageRepository>(locator);
    registerBuilderOver<GetSearchHistoryUseCase, SearchHistoryRepository>(locator);
    registerBuilderOver<SaveSearchHistoryItemUseCase, SearchHistoryRepository>(locator);
    registerBuilderOver<ClearSearchHistoryUseCase, SearchHistoryRepository>(locator);

    // What is open, shared by the main chat store, the conversation store and
    // the thread holder.
    locator.registerSingleton<ConversationSelection>(std::make_shared<ConversationSelection>());

    // The main chat store. Its lookups run on first use: the members use case
    // and the conversation store it creates direct chats in are registered
    // later, by the conversations area, which builds the store.
    locator.registerFactory<MessagesProvider>([&locator] {
        // Looked up first, so that a store built too early fails by its name.
        const auto members = locator.getShared<GetConversationMembersUseCase>();
        // This body runs inside the factory, and the locator is captured by reference, so it must
        // still exist at the first lookup. The main store takes the event router here, where
        // thread stores fill the same field from ServerEventStream.
        MessagesProviderDependencies deps { .serverEvents = *locator.get<ServerEventRouter>(),
            .auth = *locator.get<AuthProvider>(),
            .bus = *locator.get<EventBus>() };
        deps.loadMessages = locator.getShared<LoadMessagesUseCase>();
        deps.sendMessage = locator.getShared<SendMessageUseCase>();
        deps.editMessage = locator.getShared<EditMessageUseCase>();
        deps.deleteMessage = locator.getShared<DeleteMessageUseCase>();
        deps.searchMentions = locator.getShared<SearchMentionsUseCase>();
        deps.markMentionRead = locator.getShared<MarkMentionReadUseCase>();
        deps.toggleReaction = locator.getShared<ToggleReactionUseCase>();
        deps.getMessageReactions = locator.getShared<GetMessageReactionsUseCase>();
        deps.getMessageReactionsBatch = locator.getShared<GetMessageReactionsBatchUseCase>();
        deps.getReactionPresets = locator.getShared<GetReactionPresetsUseCase>();
        deps.upsertReactionPreset = locator.getShared<UpsertReactionPresetUseCase>();
        deps.getConversationMembers = members;
        deps.markMessageRead = locator.getShared<MarkMessageReadUseCase>();
        deps.outgoing = locator.get<OutgoingQueue>();
        // The sync use case and the sync state are set for the main store only; the dependencies
        // of thread stores leave both unset.
        deps.syncMessages = locator.getShared<SyncMessagesUseCase>();
        deps.syncState = locator.get<SyncStateManager>();
        deps.connection = locator.get<ConnectionManager>();
        // Kept in a local shared pointer because the dependencies take only the raw one; the local
        // is passed to keepingAlive at the end.
        const auto selection = locator.getShared<ConversationSelection>();
        deps.selection = selection.get();
        // This lookup is why the conversation store has to be registered before the chat store is
        // first asked for.
        const auto conversations = locator.getShared<ConversationsProvider>();
        deps.directChats = conversations.get();
        // Ownership runs one way: the chat store is tied to the selection and the conversation
        // store, while the conversation store is not handed the chat store when it is built.
        // Passing it back as a shared pointer would form a cycle that never frees either.
        return keepingAlive(new MessagesProvider(Clock::instance(), std::move(deps)), selection, conversations);
    });
    // The message under the pointer, for every message row of the application.
    locator.registerSingleton<HoveredMessageProvider>(std::make_shared<HoveredMessageProvider>());
}
