/*
 * Fills the dependency bundle that a MessagesProvider is constructed from, handing one message
 * repository pointer to the use cases, so a test holding that pointer can script answers and
 * inspect calls whichever use case the store goes through. The bundle is not complete for every
 * kind of store. The fixture's makeStore adds the outgoing queue, direct chats, sync and
 * connection entries afterwards, as the kind requires, and then moves the bundle into the
 * provider.
 */
#pragma once

#include "domain/repositories/conversation_repository.h"
#include "domain/repositories/message_repository.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/messages_provider.h"

#include <memory>

// A message store's use cases over one message repository and one
// conversation repository, on the given event stream, account holder and bus.
inline MessagesProviderDependencies messageStoreUseCases(const std::shared_ptr<MessageRepository> &repo,
    const std::shared_ptr<ConversationRepository> &conversations, ServerEventStream &events, AuthProvider &auth,
    EventBus &bus)
{
    MessagesProviderDependencies d { .serverEvents = events, .auth = auth, .bus = bus };
    d.loadMessages = std::make_shared<LoadMessagesUseCase>(repo);
    d.sendMessage = std::make_shared<SendMessageUseCase>(repo);
    d.editMessage = std::make_shared<EditMessageUseCase>(repo);
    d.deleteMessage = std::make_shared<DeleteMessageUseCase>(repo);
    d.markMessageRead = std::make_shared<MarkMessageReadUseCase>(repo);
    d.markMentionRead = std::make_shared<MarkMentionReadUseCase>(repo);
    d.searchMentions = std::make_shared<SearchMentionsUseCase>(repo);
    d.toggleReaction = std::make_shared<ToggleReactionUseCase>(repo);
    d.getMessageReactions = std::make_shared<GetMessageReactionsUseCase>(repo);
    d.getMessageReactionsBatch = std::make_shared<GetMessageReactionsBatchUseCase>(repo);
    d.getReactionPresets = std::make_shared<GetReactionPresetsUseCase>(repo);
    d.upsertReactionPreset = std::make_shared<UpsertReactionPresetUseCase>(repo);
    // Member lists come from the conversation repository, unlike the use cases above, so calls
    // made here do not go through `repo`.
    d.getConversationMembers = std::make_shared<GetConversationMembersUseCase>(conversations);
    return d;
}
