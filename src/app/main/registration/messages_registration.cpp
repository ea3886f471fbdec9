#include "main/registration/messages_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/logging/api_logger.h"
#include "data/datasources/web_socket_client.h"
#include "data/realtime/message_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/message_repository_impl.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "main/registration/registration_support.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

void registerMessagesDependencies(ServiceLocator &locator)
{
    const auto config = locator.getShared<ApiConfig>();
    const auto logger = locator.getShared<ApiLogger>();
    const auto client = locator.getShared<WebSocketClient>();
    // The conversation store reads these frames too; it is registered later.
    addMessageEventRows(*locator.getShared<ServerEventRouter>());

    locator.registerSingleton<MessageRepository>(std::static_pointer_cast<MessageRepository>(
        keepingAlive(new MessageRepositoryImpl(client.get(), *config, *logger), client)));
    registerBuilderOver<LoadMessagesUseCase, MessageRepository>(locator);
    registerBuilderOver<SendMessageUseCase, MessageRepository>(locator);
    registerBuilderOver<EditMessageUseCase, MessageRepository>(locator);
    registerBuilderOver<DeleteMessageUseCase, MessageRepository>(locator);
    registerBuilderOver<SearchMentionsUseCase, MessageRepository>(locator);
    registerBuilderOver<MarkMentionReadUseCase, MessageRepository>(locator);
    registerBuilderOver<MarkMessageReadUseCase, MessageRepository>(locator);
    registerBuilderOver<ToggleReactionUseCase, MessageRepository>(locator);
    registerBuilderOver<GetMessageReactionsUseCase, MessageRepository>(locator);
    registerBuilderOver<GetMessageReactionsBatchUseCase, MessageRepository>(locator);
    registerBuilderOver<GetReactionPresetsUseCase, MessageRepository>(locator);
    registerBuilderOver<UpsertReactionPresetUseCase, MessageRepository>(locator);
    // Also used by the thread panel and the attention counters.
    registerBuilderOver<MarkAttentionSeenUseCase, MessageRepository>(locator);
}
