/*
 * Stands in for the message backend with fields a test sets directly. A method turns its arguments
 * into JSON, record() logs them and throws at once if failWith is set, and settle() then applies
 * the delay and failure registered for that operation. Only after both does the method read its
 * answer field or call its callback, so a test may still change the answer while a delayed call is
 * waiting. Answers are not used up: the same field serves each later call until the test changes
 * it.
 */
#pragma once

#include "core/time/clock.h"
#include "domain/repositories/message_repository.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QHash>

#include <exception>
#include <functional>
#include <vector>

// Scripted message repository: records every call with its arguments in
// wire-like form and answers from its fields, or throws `failWith` while set.
// Per operation (its name in `calls`), an answer may come after a delay on the
// process clock and may fail instead (after that delay).
class FakeMessageRepository : public MessageRepository
{
public:
    struct Call
    {
        QString operation;
        QJsonObject args;
    };

    std::vector<Call> calls;
    // Applies to every operation and is thrown from record(), before any delay. It therefore wins
    // over an entry in failures, and the call that fails is still found in calls.
    std::exception_ptr failWith;

    QList<Message> page;
    Message sent;
    QList<ReactionSummary> reactions;
    ReactionsByMessage reactionsByMessage;
    QList<ReactionPreset> presets;
    ReactionPreset storedPreset;
    QList<MentionTarget> targets;
    // Answers "searchMessages" (an empty page when unset).
    std::function<SearchMessagesPage(const SearchMessagesQuery &)> searchPages;
    // When set, answers "loadMessages" instead of `page`.
    std::function<QList<Message>(const MessagePageQuery &)> pages;
    // When set, answers "sendMessage" instead of `sent`.
    std::function<Message(const QJsonObject &args)> onSend;
    // Milliseconds by operation name, for example "loadMessages" to 200. A missing, zero or
    // negative entry means that the operation does not wait.
    QHash<QString, qint64> delays;
    // Entries stay after they are thrown, so an operation keeps failing until the test removes its
    // entry.
    QHash<QString, std::exception_ptr> failures;

    // Failed calls are counted too, since a call is logged before anything can throw.
    int count(const QString &operation) const
    {
        int n = 0;
        for (const Call &call : calls)
            n += call.operation == operation ? 1 : 0;
        return n;
    }

    QCoro::Task<SendMessageResult> sendMessage(QString conversationId, QString text,
        std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails,
        std::optional<QString> parentMessageId) override
    {
        // The optional arguments get a key only when they are set, so a test can tell "not passed"
        // from "passed but empty": no attachments leaves the key out, an empty list gives an empty
        // array.
        QJsonObject args { { "conversation_id", conversationId }, { "text", text } };
        if (attachments)
            args.insert("attachments", entries(*attachments));
        // Only the number of mentions is logged, not their content: two mentions give 2.
        if (mentionDetails)
            args.insert("mention_details", static_cast<int>(mentionDetails->size()));
        if (parentMessageId)
            args.insert("parent_message_id", *parentMessageId);
        // Passes a copy of args, because onSend may need the same object after the delay.
        record("sendMessage", args);
        co_await settle("sendMessage");
        // onSend runs after the delay, and not at all when the call fails, so a side effect in it
        // happens only for messages that were sent.
        co_return SendMessageResult { onSend ? onSend(args) : sent };
    }
    QCoro::Task<QList<Message>> loadMessages(MessagePageQuery query) override
    {
        // The limit is always logged, while the index and time bounds appear only when set. A test
        // can thus see which way a page was asked for: a key "before_msg_index" alone means that
        // only that bound was given.
        QJsonObject args { { "conversation_id", query.conversationId }, { "limit", query.limit } };
        if (query.beforeMsgIndex)
            args.insert("before_msg_index", *query.beforeMsgIndex);
        if (query.afterMsgIndex)
            args.insert("after_msg_index", *query.afterMsgIndex);
        if (query.aroundMsgIndex)
            args.insert("around_msg_index", *query.aroundMsgIndex);
        if (query.updatedSince)
            args.insert("updated_since", *query.updatedSince);
        record("loadMessages", args);
        co_await settle("loadMessages");
        // The conditional expression yields a new list, so page is copied here and not moved out,
        // and copyOf() is not needed. The callback gets the whole query and can build a page to
        // match its bounds.
        co_return pages ? pages(query) : page;
    }
    QCoro::Task<> editMessage(QString conversationId, QString messageId, QString text,
        std::optional<AttachmentEntries> attachments, bool attachmentsChanged,
        std::optional<QList<MentionDetail>> mentionDetails) override
    {
        // "attachments_changed" is logged in every case, apart from the list itself, so an edit
        // that leaves attachments alone differs from one that clears them.
        QJsonObject args { { "conversation_id", conversationId }, { "message_id", messageId }, { "text", text },
            { "attachments_changed", attachmentsChanged } };
        if (attachments)
            args.insert("attachments", entries(*attachments));
        if (mentionDetails)
            args.insert("mention_details", static_cast<int>(mentionDetails->size()));
        record("editMessage", args);
        co_await settle("editMessage");
    }
    QCoro::Task<> deleteMessage(QString messageId) override
    {
        record("deleteMessage", { { "message_id", messageId } });
        co_await settle("deleteMessage");
    }
    QCoro::Task<> markAsRead(QString conversationId, int msgIndex) override
    {
        record("markAsRead", { { "conversation_id", conversationId }, { "msg_index", msgIndex } });
        co_await settle("markAsRead");
    }
    QCoro::Task<> markMentionRead(QString messageId) override
    {
        record("markMentionRead", { { "message_id", messageId } });
        co_await settle("markMentionRead");
    }
    QCoro::Task<> markAttentionSeen(QString conversationId) override
    {
        // Does not go through settle(), so entries in delays and failures have no effect here;
        // only failWith can make this call fail.
        record("markAttentionSeen", { { "conversation_id", conversationId } });
        co_return;
    }
    QCoro::Task<QList<ReactionSummary>> toggleReaction(QString messageId, QString reactionKey) override
    {
        record("toggleReaction", { { "message_id", messageId }, { "reaction_key", reactionKey } });
        co_await settle("toggleReaction");
        co_return copyOf(reactions);
    }
    QCoro::Task<QList<ReactionSummary>> getMessageReactions(QString messageId) override
    {
        // Answers without settle(): failWith applies, but a delay or failure registered under this
        // name does not. It shares the reactions field with toggleReaction(), so one value answers
        // both.
        record("getMessageReactions", { { "message_id", messageId } });
        co_return copyOf(reactions);
    }
    QCoro::Task<ReactionsByMessage> getMessageReactionsBatch(QString conversationId, QStringList messageIds) override
    {
        record("getMessageReactionsBatch",
            { { "conversation_id", conversationId }, { "message_ids", QJsonArray::fromStringList(messageIds) } });
        co_await settle("getMessageReactionsBatch");
        // The whole map is returned as scripted, without being narrowed to messageIds.
        co_return copyOf(reactionsByMessage);
    }
    QCoro::Task<QList<ReactionPreset>> getReactionPresets(QString spaceId) override
    {
        record("getReactionPresets", { { "space_id", spaceId } });
        co_await settle("getReactionPresets");
        co_return copyOf(presets);
    }
    QCoro::Task<ReactionPreset> upsertReactionPreset(QString spaceId, ReactionPreset preset) override
    {
        // The preset is logged as its own JSON, but the reply is storedPreset. The test has to set
        // that field if the reply should match what was passed in.
        record("upsertReactionPreset", { { "space_id", spaceId }, { "preset", preset.toJson() } });
        co_return copyOf(storedPreset);
    }
    QCoro::Task<QList<MentionTarget>> searchMentions(
        QString conversationId, int limit, QString query, QString spaceId) override
    {
        record("searchMentions",
            { { "conversation_id", conversationId }, { "limit", limit }, { "query", query }, { "space_id", spaceId } });
        co_await settle("searchMentions");
        co_return copyOf(targets);
    }

    QCoro::Task<SearchMessagesPage> searchMessages(SearchMessagesQuery query) override
    {
        // The query text and limit are always present; the filters are added only when they are in
        // use, so an unfiltered search logs exactly these two keys.
        QJsonObject args { { "query", query.query }, { "limit", query.limit } };
        if (!query.spaceIds.isEmpty())
            args.insert("space_ids", QJsonArray::fromStringList(query.spaceIds));
        if (query.conversationId)
            args.insert("conversation_id", *query.conversationId);
        if (query.fromUserId)
            args.insert("from_user_id", *query.fromUserId);
        if (query.hasAttachments)
            args.insert("has_attachments", true);
        if (query.cursor)
            args.insert("cursor", *query.cursor);
        record("searchMessages", args);
        co_await settle("searchMessages");
        co_return searchPages ? searchPages(query) : SearchMessagesPage {};
    }

private:
    // `co_return member;` would move the scripted answer out of the fake.
    template <typename T> static T copyOf(const T &value) { return value; }
    // Takes the name by value so that the coroutine keeps its own copy across the wait. When no
    // delay is set nothing suspends here, and the operation can finish before its caller gets the
    // task back.
    QCoro::Task<> settle(QString operation)
    {
        const qint64 ms = delays.value(operation, 0);
        if (ms > 0) {
            QCoro::Task<> wait = delay(ms);
            co_await std::move(wait);
        }
        // Looked up after the delay, so a failure that the test adds or removes while the call is
        // waiting still counts. A missing entry gives a null pointer, which means success.
        if (const std::exception_ptr failure = failures.value(operation))
            std::rethrow_exception(failure);
    }
    static QJsonArray entries(const AttachmentEntries &list)
    {
        QJsonArray out;
        for (const QJsonObject &entry : list)
            out.append(entry);
        return out;
    }
    void record(const char *operation, QJsonObject args)
    {
        // Logged before the check of failWith, so that a test can inspect the arguments of a call
        // that failed.
        calls.push_back(Call { QString::fromLatin1(operation), std::move(args) });
        if (failWith)
            std::rethrow_exception(failWith);
    }
};
