/*
 * Wires one client and one router into three providers. The constructor adds the event rows to the
 * router, then goes through the bot, webhook and outgoing webhook parts in turn: one repository,
 * use cases over it, and a provider that takes those use cases and the router. The stack owns the
 * providers, and context() only lends them out, so a stack has to outlive every context made from
 * it.
 */
#pragma once

// The three integration holders over real repositories on any WebSocket
// client, with the event rows added to the given router, and the context the
// integration pages are built with.
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/integration_bot_repository_impl.h"
#include "data/repositories/integration_outgoing_webhook_repository_impl.h"
#include "data/repositories/integration_webhook_repository_impl.h"
#include "domain/use_cases/integrations/bot_use_cases.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"
#include "domain/use_cases/integrations/webhook_use_cases.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_outgoing_webhooks_provider.h"
#include "presentation/providers/integration_webhooks_provider.h"
#include "presentation/screens/integrations/integration_screen_context.h"

#include <memory>

class IntegrationHolderStack
{
public:
    // The same client, config and logger reach all three repositories. The client comes as a raw
    // pointer that the stack neither stores nor deletes, so its lifetime stays with the caller.
    IntegrationHolderStack(WebSocketClient *client, ServerEventRouter &router, const ApiConfig &config = ApiConfig(),
        const ApiLogger &logger = ApiLogger(LogLevel::error))
    {
        // This changes the caller's router, so a second stack built on the same router runs the
        // registration on it again.
        addIntegrationEventRows(router);
        // The local pointer ends with the constructor; what lives on is whatever the use cases
        // keep. All seven bot use cases get this one repository object, so they work on the same
        // instance.
        const auto botRepository = std::make_shared<IntegrationBotRepositoryImpl>(client, config, logger);
        // The command loader is an argument of its own, outside the UseCases braces. Inside the
        // braces the values are matched by position, so they must follow the order UseCases
        // expects.
        bots = std::make_unique<IntegrationBotsProvider>(std::make_shared<LoadCommandsUseCase>(botRepository),
            IntegrationBotsProvider::UseCases { std::make_shared<CreateBotUseCase>(botRepository),
                std::make_shared<ListBotsUseCase>(botRepository), std::make_shared<UpdateBotUseCase>(botRepository),
                std::make_shared<DeleteBotUseCase>(botRepository),
                std::make_shared<RegenerateBotTokenUseCase>(botRepository),
                std::make_shared<InviteBotToConversationUseCase>(botRepository) },
            router);
        const auto hooks = std::make_shared<IntegrationWebhookRepositoryImpl>(client, config, logger);
        // The order differs from the outgoing set below: the update use case comes seventh here
        // but fourth there, so lines can't be copied from one list to the other.
        webhooks = std::make_unique<IntegrationWebhooksProvider>(
            IntegrationWebhooksProvider::UseCases { std::make_shared<CreateWebhookUseCase>(hooks),
                std::make_shared<ListWebhooksUseCase>(hooks), std::make_shared<DeleteWebhookUseCase>(hooks),
                std::make_shared<ToggleWebhookUseCase>(hooks), std::make_shared<TestWebhookUseCase>(hooks),
                std::make_shared<RotateWebhookTokenUseCase>(hooks), std::make_shared<UpdateWebhookUseCase>(hooks),
                std::make_shared<GetDeliveryLogsUseCase>(hooks) },
            router);
        const auto out = std::make_shared<IntegrationOutgoingWebhookRepositoryImpl>(client, config, logger);
        outgoing = std::make_unique<IntegrationOutgoingWebhooksProvider>(
            IntegrationOutgoingWebhooksProvider::UseCases { std::make_shared<CreateOutgoingWebhookUseCase>(out),
                std::make_shared<ListOutgoingWebhooksUseCase>(out), std::make_shared<GetOutgoingWebhookUseCase>(out),
                std::make_shared<UpdateOutgoingWebhookUseCase>(out),
                std::make_shared<DeleteOutgoingWebhookUseCase>(out), std::make_shared<TestOutgoingWebhookUseCase>(out),
                std::make_shared<RotateOutgoingSigningSecretUseCase>(out),
                std::make_shared<ListOutgoingDeliveriesUseCase>(out) },
            router);
    }

    // Left out, `conversations` is an empty std::function, which throws std::bad_function_call
    // when called. The three provider pointers are borrowed from the unique_ptrs and dangle once
    // the stack is gone.
    IntegrationScreenContext context(std::function<QList<Conversation>()> conversations = {}) const
    {
        IntegrationScreenContext made;
        made.bots = bots.get();
        made.webhooks = webhooks.get();
        made.outgoing = outgoing.get();
        made.conversations = std::move(conversations);
        return made;
    }

    // Members are destroyed in reverse order: outgoing, then webhooks, then bots.
    std::unique_ptr<IntegrationBotsProvider> bots;
    std::unique_ptr<IntegrationWebhooksProvider> webhooks;
    std::unique_ptr<IntegrationOutgoingWebhooksProvider> outgoing;
};
