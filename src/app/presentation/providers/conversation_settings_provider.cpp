#include "presentation/providers/conversation_settings_provider.h"

#include "domain/use_cases/conversations/conversation_use_cases.h"

ConversationSettingsProvider::ConversationSettingsProvider(std::shared_ptr<UpdateConversationUseCase> update,
    std::shared_ptr<DeleteConversationUseCase> remove, std::shared_ptr<ManageConversationAccessUseCase> access,
    QObject *parent)
    : QObject(parent)
    , _update(std::move(update))
    , _remove(std::move(remove))
    , _access(std::move(access))
{
}

ConversationSettingsProvider::~ConversationSettingsProvider() = default;

// Each request holds its use case: the pages, and this holder with them, may go meanwhile.

QCoro::Task<Result<Conversation>> ConversationSettingsProvider::rename(QString conversationId, QString name)
{
    const std::shared_ptr<UpdateConversationUseCase> useCase = _update;
    Result<Conversation> result = co_await useCase->execute(std::move(conversationId), std::move(name));
    co_return result;
}

QCoro::Task<Result<QList<DeletedConversation>>> ConversationSettingsProvider::remove(QString conversationId)
{
    const std::shared_ptr<DeleteConversationUseCase> useCase = _remove;
    Result<QList<DeletedConversation>> result = co_await useCase->execute(std::move(conversationId));
    co_return result;
}

QCoro::Task<VoidResult> ConversationSettingsProvider::changeAccess(
    QString action, QString conversationId, QString subjectId, QString subjectType)
{
    const std::shared_ptr<ManageConversationAccessUseCase> useCase = _access;
    VoidResult result = co_await useCase->execute(
        std::move(action), std::move(conversationId), std::move(subjectId), std::move(subjectType));
    co_return result;
}

#include "moc_conversation_settings_provider.cpp"
