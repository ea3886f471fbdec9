#pragma once

#include "core/errors/result.h"
#include "domain/repositories/conversation_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The conversation use cases. Each checks its input, makes one request and
// never throws: every failure comes back in the Result.

class LoadConversationsUseCase
{
public:
    explicit LoadConversationsUseCase(std::shared_ptr<ConversationRepository> repository);
    // `types`: kind names, "chat", "channel" and "voice" wherever the lists are loaded.
    [[nodiscard]] QCoro::Task<Result<QList<Conversation>>> execute(QString spaceId, QStringList types);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

class LoadDirectChatsUseCase
{
public:
    explicit LoadDirectChatsUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<DirectChat>>> execute(QString spaceId);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

// One sync page of a space, 200 conversations at most.
class SyncConversationsUseCase
{
public:
    explicit SyncConversationsUseCase(std::shared_ptr<ConversationRepository> repository);
    // `updatedSince`: the space's watermark, ISO-8601 in UTC, or the previous
    // page's sync timestamp. A StaleSyncException or a rate limit
    // ("rate_limit_exceeded") comes back as the failure.
    [[nodiscard]] QCoro::Task<Result<ConversationSyncResult>> execute(QString spaceId, QString updatedSince);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

class GetConversationMembersUseCase
{
public:
    explicit GetConversationMembersUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<ConversationMember>>> execute(QString conversationId);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

// A chat, channel or voice channel, or a direct chat with one peer.
class CreateConversationUseCase
{
public:
    explicit CreateConversationUseCase(std::shared_ptr<ConversationRepository> repository);
    // `memberIds` none: only the current user. A direct chat takes the peer
    // as its only member and is sent without a name; tags (trimmed, blank and
    // repeated ones dropped) only go with a private conversation that is not
    // direct.
    [[nodiscard]] QCoro::Task<Result<Conversation>> execute(bool isPublic, std::optional<QStringList> memberIds,
        QString name, QString spaceId, ConversationType type, QString currentUserId, bool isDirect = false,
        std::optional<QStringList> tagIds = std::nullopt);

    static constexpr int kMaxNameLength = 100; // UTF-16 code units

private:
    std::shared_ptr<ConversationRepository> _repository;
};

// Renames a conversation; the name is sent trimmed.
class UpdateConversationUseCase
{
public:
    explicit UpdateConversationUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<Result<Conversation>> execute(QString conversationId, QString newName);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

class DeleteConversationUseCase
{
public:
    explicit DeleteConversationUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<DeletedConversation>>> execute(QString conversationId);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

// Grants or takes back a user's or a tag's access to a private conversation.
class ManageConversationAccessUseCase
{
public:
    explicit ManageConversationAccessUseCase(std::shared_ptr<ConversationRepository> repository);
    // `action` "ADD" or "REMOVE", `subjectType` "user" or "tag", exactly so.
    [[nodiscard]] QCoro::Task<VoidResult> execute(
        QString action, QString conversationId, QString subjectId, QString subjectType);

private:
    std::shared_ptr<ConversationRepository> _repository;
};
