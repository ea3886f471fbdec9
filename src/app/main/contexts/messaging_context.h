/*
 * Groups the messaging state holders, a maker of message stores and the messaging use cases into
 * one struct. The holders are borrowed references that must outlive it, while the use cases are
 * shared. The maker starts as an empty std::function, and calling an empty one throws
 * std::bad_function_call, so it has to be set before use. Each store it returns belongs to the
 * caller through the unique_ptr.
 */
#pragma once

#include <functional>
#include <memory>

class ClearSearchHistoryUseCase;
class ConversationInfoProvider;
class ConversationRepository;
class ConversationsProvider;
class DeleteConversationUseCase;
class GetConversationMembersUseCase;
class GetSearchHistoryUseCase;
class HoveredMessageProvider;
class ManageConversationAccessUseCase;
class MessagesProvider;
class SaveSearchHistoryItemUseCase;
class SearchMessagesUseCase;
class ThreadProvider;
class UpdateConversationUseCase;

// Conversations, their messages and threads, and message search.
struct MessagingContext
{
    ConversationsProvider &conversations;
    MessagesProvider &messages;
    ThreadProvider &threads;
    ConversationInfoProvider &info;
    HoveredMessageProvider &hovered;
    // A new message store of a page's own (a voice channel's side chat), on every call.
    std::function<std::unique_ptr<MessagesProvider>()> newMessageStore {};

    // Shared ownership lets a page copy one pointer out and keep that use case after the struct
    // itself is gone.
    struct UseCases
    {
        std::shared_ptr<SearchMessagesUseCase> searchMessages;
        std::shared_ptr<GetSearchHistoryUseCase> getSearchHistory;
        std::shared_ptr<SaveSearchHistoryItemUseCase> saveSearchHistory;
        std::shared_ptr<ClearSearchHistoryUseCase> clearSearchHistory;
        std::shared_ptr<GetConversationMembersUseCase> getConversationMembers;
        std::shared_ptr<UpdateConversationUseCase> updateConversation;
        std::shared_ptr<DeleteConversationUseCase> deleteConversation;
        std::shared_ptr<ManageConversationAccessUseCase> manageConversationAccess;
        std::shared_ptr<ConversationRepository> conversationRepository;
    } useCases;
};
