#include "presentation/providers/conversation_members_provider.h"

#include "domain/use_cases/conversations/conversation_use_cases.h"

ConversationMembersProvider::ConversationMembersProvider(
    std::shared_ptr<GetConversationMembersUseCase> getMembers, QObject *parent)
    : QObject(parent)
    , _getMembers(std::move(getMembers))
{
}

ConversationMembersProvider::~ConversationMembersProvider() = default;

QCoro::Task<Result<QList<ConversationMember>>> ConversationMembersProvider::members(QString conversationId)
{
    const std::shared_ptr<GetConversationMembersUseCase> useCase = _getMembers;
    Result<QList<ConversationMember>> result = co_await useCase->execute(std::move(conversationId));
    co_return result;
}

#include "moc_conversation_members_provider.cpp"
