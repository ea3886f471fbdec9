/*
 * Wires the conversations area into the service locator and later gathers its holders into one
 * context. registerConversationsDependencies works in a fixed order (repository, use-case
 * builders, conversation store, main message store, counters, thread holder) because later steps
 * look up what earlier ones registered. The main message store comes from a factory set up by the
 * messaging area, and asking for it here is what builds it. Thread stores take another path: their
 * dependencies are gathered once into a builder, which both the thread holder and the messaging
 * context receive. messagingContext registers nothing and reads what the other steps left, so it
 * comes last.
 */
#include "main/registration/conversations_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/logging/api_logger.h"
#include "core/network/connection_manager.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/repositories/conversation_repository_impl.h"
#include "domain/events/server_event_stream.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/repositories/conversation_repository.h"
#include "domain/stores/conversation_counters.h"
#include "domain/stores/conversation_selection.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "domain/use_cases/search/search_history_use_cases.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "main/contexts/messaging_context.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/thread_provider.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

// The fields left unset make the difference from the main chat store: syncMessages, syncState,
// selection and directChats are not filled here, so a thread's store gets no sync, no shared
// selection and no conversation store to create direct chats in. The event stream, the
// authentication holder and the bus are dereferenced at once, so they have to be registered before
// the call.
MessagesProviderDependencies threadMessagesDependencies(ServiceLocator &locator)
{
    MessagesProviderDependencies deps { .serverEvents = *locator.get<ServerEventStream>(),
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
    deps.getConversationMembers = locator.getShared<GetConversationMembersUseCase>();
    deps.markMessageRead = locator.getShared<MarkMessageReadUseCase>();
    // The queue and the connection come from get and not getShared: the dependencies take no share
    // in them, so the registry has to keep both for as long as a thread store uses them.
    deps.outgoing = locator.get<OutgoingQueue>();
    deps.connection = locator.get<ConnectionManager>();
    return deps;
}

ThreadMessagesProviderBuilder threadMessagesProviderBuilder(ServiceLocator &locator)
{
    // The capture runs threadMessagesDependencies once, when the builder is made, so two opened
    // threads get two separate stores over the same use-case objects. The dependencies must stay
    // copyable, since std::function only accepts callables that can be copied.
    return [deps = threadMessagesDependencies(locator)] {
        return std::make_unique<MessagesProvider>(Clock::instance(), deps);
    };
}

// Apart from the use-case builders, the objects here are constructed during the call and not on
// first use, so whatever they look up has to be registered before it.
void registerConversationsDependencies(ServiceLocator &locator)
{
    const auto config = locator.getShared<ApiConfig>();
    const auto client = locator.getShared<WebSocketClient>();
    const auto logger = locator.getShared<ApiLogger>();
    // Registered under the interface, since that is the type the builders below name. The
    // repository takes the client as a raw pointer, so the shared client is handed to keepingAlive
    // along with it.
    locator.registerSingleton<ConversationRepository>(std::static_pointer_cast<ConversationRepository>(
        keepingAlive(new ConversationRepositoryImpl(client.get(), *config, *logger), client)));
    // Builders first: the store below and every message store look them up.
    registerBuilderOver<LoadConversationsUseCase, ConversationRepository>(locator);
    registerBuilderOver<LoadDirectChatsUseCase, ConversationRepository>(locator);
    registerBuilderOver<CreateConversationUseCase, ConversationRepository>(locator);
    registerBuilderOver<UpdateConversationUseCase, ConversationRepository>(locator);
    registerBuilderOver<DeleteConversationUseCase, ConversationRepository>(locator);
    registerBuilderOver<ManageConversationAccessUseCase, ConversationRepository>(locator);
    registerBuilderOver<CreateThreadUseCase, ConversationRepository>(locator);
    registerBuilderOver<GetPinnedThreadsUseCase, ConversationRepository>(locator);
    registerBuilderOver<PinThreadUseCase, ConversationRepository>(locator);
    registerBuilderOver<UnpinThreadUseCase, ConversationRepository>(locator);
    registerBuilderOver<UpdateThreadTitleUseCase, ConversationRepository>(locator);
    registerBuilderOver<GetThreadDataUseCase, ConversationRepository>(locator);
    registerBuilderOver<GetConversationMembersUseCase, ConversationRepository>(locator);

    // The store. Looking up the authentication holder here builds it, which
    // starts the saved-session check.
    const auto serverEvents = locator.getShared<ServerEventStream>();
    const auto bus = locator.getShared<EventBus>();
    const auto selection = locator.getShared<ConversationSelection>();
    const auto auth = locator.getShared<AuthProvider>();
    const auto connection = locator.getShared<ConnectionManager>();
    // The sync state is optional. With none registered the pointer stays empty, so the store
    // receives null in .syncState and keepingAlive receives an empty shared pointer.
    std::shared_ptr<SyncStateManager> syncState;
    if (locator.isRegistered<SyncStateManager>())
        syncState = locator.getShared<SyncStateManager>();
    // Two kinds of member are mixed here. Use cases and storage go in as shared pointers, while
    // auth, connection, bus, selection, serverEvents and syncState go in dereferenced or raw.
    // Those six are therefore repeated in the keepingAlive list below, and a new dependency of
    // that kind belongs in both places.
    ConversationsProvider::Dependencies deps {
        .auth = *auth,
        .connection = connection.get(),
        .createConversation = locator.getShared<CreateConversationUseCase>(),
        .createThread = locator.getShared<CreateThreadUseCase>(),
        .getPinnedThreads = locator.getShared<GetPinnedThreadsUseCase>(),
        .getThreadData = locator.getShared<GetThreadDataUseCase>(),
        .loadConversations = locator.getShared<LoadConversationsUseCase>(),
        .loadDirectChats = locator.getShared<LoadDirectChatsUseCase>(),
        .markAttentionSeen = locator.getShared<MarkAttentionSeenUseCase>(),
        .pinThread = locator.getShared<PinThreadUseCase>(),
        .unpinThread = locator.getShared<UnpinThreadUseCase>(),
        .updateThreadTitle = locator.getShared<UpdateThreadTitleUseCase>(),
        .bus = *bus,
        .storage = locator.getShared<StorageRepository>(),
        .selection = *selection,
        .serverEvents = *serverEvents,
        .syncState = syncState.get(),
    };
    // This has to come before the message store is asked for, because that store's factory looks
    // up ConversationsProvider.
    locator.registerSingleton<ConversationsProvider>(
        keepingAlive(new ConversationsProvider(Clock::instance(), std::move(deps)), serverEvents, bus, selection, auth,
            connection, syncState));
    // The main message store, over the store it creates direct chats in; built
    // now so that it hears the first connection.
    locator.getShared<MessagesProvider>();

    // The store's counters, for lookups by type; it shares the
    // store's ownership, so it lives exactly as long as the store.
    const auto store = locator.getShared<ConversationsProvider>();
    // The pointer aims at the counters but counts its references on the store, so code that holds
    // only the counters still keeps the whole store alive.
    locator.registerSingleton<ConversationCounters>(std::shared_ptr<ConversationCounters>(store, &store->counters()));

    // The open thread, with a fresh message store per opened thread.
    const auto threadStores
        = std::make_shared<ThreadMessageStores>(ThreadMessageStores { threadMessagesProviderBuilder(locator) });
    locator.registerSingleton<ThreadMessageStores>(threadStores);
    // The thread holder gets the same builder that is registered above, so its stores and those
    // made through the messaging context share one set of dependencies.
    auto threads = keepingAlive(new ThreadProvider(*locator.get<EventBus>(), *selection,
                                    locator.getShared<MarkAttentionSeenUseCase>(), threadStores->build),
        bus, selection);
    locator.registerSingleton<ThreadProvider>(threads);
    locator.registerSingleton<ConversationInfoProvider>(
        keepingAlive(new ConversationInfoProvider(*locator.get<EventBus>()), bus));
}

// Needs the messaging area as well as this one: the hovered-message holder and the search use
// cases are registered there. Holders go in dereferenced, use cases and the repository as shared
// pointers.
MessagingContext messagingContext(ServiceLocator &locator)
{
    return MessagingContext {
        .conversations = *locator.get<ConversationsProvider>(),
        .messages = *locator.get<MessagesProvider>(),
        .threads = *locator.get<ThreadProvider>(),
        .info = *locator.get<ConversationInfoProvider>(),
        .hovered = *locator.get<HoveredMessageProvider>(),
        .newMessageStore = locator.get<ThreadMessageStores>()->build,
        .useCases = {
            .searchMessages = locator.getShared<SearchMessagesUseCase>(),
            .getSearchHistory = locator.getShared<GetSearchHistoryUseCase>(),
            .saveSearchHistory = locator.getShared<SaveSearchHistoryItemUseCase>(),
            .clearSearchHistory = locator.getShared<ClearSearchHistoryUseCase>(),
            .getConversationMembers = locator.getShared<GetConversationMembersUseCase>(),
            .updateConversation = locator.getShared<UpdateConversationUseCase>(),
            .deleteConversation = locator.getShared<DeleteConversationUseCase>(),
            .manageConversationAccess = locator.getShared<ManageConversationAccessUseCase>(),
            .conversationRepository = locator.getShared<ConversationRepository>(),
        },
    };
}
