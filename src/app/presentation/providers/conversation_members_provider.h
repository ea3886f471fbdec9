#pragma once

#include "core/errors/result.h"
#include "domain/entities/conversation_member.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class GetConversationMembersUseCase;

// The members of a private conversation, asked for by the information panels.
// A request in flight completes even when the panel and this holder are gone.
class ConversationMembersProvider : public QObject
{
    Q_OBJECT
public:
    explicit ConversationMembersProvider(
        std::shared_ptr<GetConversationMembersUseCase> getMembers, QObject *parent = nullptr);
    ~ConversationMembersProvider() override;

    [[nodiscard]] QCoro::Task<Result<QList<ConversationMember>>> members(QString conversationId);

private:
    std::shared_ptr<GetConversationMembersUseCase> _getMembers;
};
