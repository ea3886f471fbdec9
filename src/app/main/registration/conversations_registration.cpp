#include "main/registration/conversations_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/logging/api_logger.h"
#include "data/datasources/web_socket_client.h"
#include "data/repositories/conversation_repository_impl.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

void registerConversationsDependencies(ServiceLocator &locator)
{
    const auto config = locator.getShared<ApiConfig>();
    const auto client = locator.getShared<WebSocketClient>();
    const auto logger = locator.getShared<ApiLogger>();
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

    // The conversation store, which needs the authentication state holder,
    // comes with its area; the holder is built here all the same, so the
    // saved-session check starts at the same point of start-up.
    locator.get<AuthProvider>();
    locator.registerSingleton<ConversationsProvider>(std::make_shared<ConversationsProvider>());
}
