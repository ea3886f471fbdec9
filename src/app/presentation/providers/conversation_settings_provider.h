#pragma once

#include "core/errors/result.h"
#include "domain/entities/conversation.h"
#include "domain/entities/deleted_conversation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class DeleteConversationUseCase;
class ManageConversationAccessUseCase;
class UpdateConversationUseCase;

// The changes a conversation's settings pages send: a new name, the deletion,
// and access grants and removals. Shared by one settings page and the access
// pages it opens; a request in flight completes even when they are gone.
class ConversationSettingsProvider : public QObject
{
    Q_OBJECT
public:
    ConversationSettingsProvider(std::shared_ptr<UpdateConversationUseCase> update,
        std::shared_ptr<DeleteConversationUseCase> remove, std::shared_ptr<ManageConversationAccessUseCase> access,
        QObject *parent = nullptr);
    ~ConversationSettingsProvider() override;

    [[nodiscard]] QCoro::Task<Result<Conversation>> rename(QString conversationId, QString name);
    [[nodiscard]] QCoro::Task<Result<QList<DeletedConversation>>> remove(QString conversationId);
    // `action` "ADD" or "REMOVE", `subjectType` "user" or "tag".
    [[nodiscard]] QCoro::Task<VoidResult> changeAccess(
        QString action, QString conversationId, QString subjectId, QString subjectType);

private:
    std::shared_ptr<UpdateConversationUseCase> _update;
    std::shared_ptr<DeleteConversationUseCase> _remove;
    std::shared_ptr<ManageConversationAccessUseCase> _access;
};
