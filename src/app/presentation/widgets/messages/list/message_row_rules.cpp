/*
 * Decides what one message row shows and offers: grouping, separators, own, mention and attention
 * marks, allowed actions, labels, icons and the bot parts. The answers are worked out from the
 * message, its older neighbour and the RowContext passed in, and nothing is remembered between
 * calls. isOwn feeds the unread, mention, attention and action rules. For bot metadata
 * botContentFor comes first, since showsBody, showsReactions, showsGenericBotView and
 * gapAfterGenericBotView read the BotContent it fills.
 */
#include "presentation/widgets/messages/list/message_row_rules.h"

#include "core/utils/russian_plural.h"
#include "domain/use_cases/messages/send_retry_data.h"

namespace message_rows {

namespace {
constexpr int kRowRulesGroupMinutes = 4;
constexpr qint64 kRowRulesMinute = 60;
constexpr qint64 kRowRulesHour = 3600;
constexpr qint64 kRowRulesDay = 86400;
constexpr qint64 kRowRulesWeek = 7 * kRowRulesDay;
} // namespace

bool parentIsThreadItself(const Message &message, const RowContext &context)
{
    // In a list that shows a thread, a parent id equal to the conversation id points at the thread
    // and not at a quoted message. Without this test such messages would count as replies and
    // isGrouped would part them.
    return !context.canStartThread && message.parentMessageId()
        && *message.parentMessageId() == context.currentConversationId;
}

static bool rowRulesIsReply(const Message &message, const RowContext &context)
{
    return message.parentMessageId() && !message.parentMessageId()->isEmpty()
        && !parentIsThreadItself(message, context);
}

bool isGrouped(const Message &message, const Message *older, const RowContext &context)
{
    if (!older || older->isSystem() || message.isSystem())
        return false;
    if (older->authorId() != message.authorId() || older->thread())
        return false;
    if (rowRulesIsReply(message, context))
        return false;
    // The calendar date counts, not the distance: 23:59 and 00:01 part the group, at the same
    // place where hasDaySeparator puts its separator.
    if (message.sentAt().date() != older->sentAt().date())
        return false;
    // Whole minutes, cut towards zero, from the times converted once per message.
    const qint64 minutes = (message.sentAtMsecs() - older->sentAtMsecs()) / (kRowRulesMinute * 1000);
    // 299 999 ms gives 4 minutes and groups, 300 000 ms gives 5 and does not. The lower bound
    // admits an older neighbour whose time is slightly later than this message's.
    return minutes >= -kRowRulesGroupMinutes && minutes <= kRowRulesGroupMinutes;
}

bool hasDaySeparator(const Message &message, const Message *older)
{
    return !older || older->sentAt().date() != message.sentAt().date();
}

bool isOwn(const Message &message, const RowContext &context)
{
    return !context.currentUserId.isEmpty() && message.authorId() == context.currentUserId;
}

bool hasUnreadLine(const Message &message, const RowContext &context)
{
    // With a baseline of 10 the line belongs to index 11. A baseline of 0 or -1 gives no line, and
    // an own message at 11 drops the line instead of passing it on to 12.
    return context.unreadBaselineIndex > 0 && message.msgIndex() == context.unreadBaselineIndex + 1
        && !isOwn(message, context);
}

bool isMentionRow(const Message &message, const RowContext &context)
{
    return !context.currentUserId.isEmpty() && !isOwn(message, context) && message.isMentioned(context.currentUserId);
}

bool isAttentionRow(const Message &message, const RowContext &context)
{
    // Own messages draw attention through reactions, from the cursor's index on and including it;
    // a cursor of 0 turns this branch off. The thread test below holds for any author.
    if (context.attentionCursorMsgIndex > 0 && isOwn(message, context) && !message.reactions().isEmpty()
        && message.msgIndex() >= context.attentionCursorMsgIndex)
        return true;
    const std::optional<ThreadInfo> &thread = message.thread();
    return thread && thread->replyCount() >= 1 && context.unreadThreadIds.contains(thread->threadId());
}

RowActions actionsFor(const Message &message, bool hasReplyTarget, const RowContext &context)
{
    RowActions actions;
    const bool own = isOwn(message, context);
    const bool bot = message.authorType() == QStringLiteral("bot");
    if (message.isSystem()) {
        // System rows return here with the other flags still false, canStartThread included.
        actions.thread = message.systemType() == QStringLiteral("guest_call_thread");
        return actions;
    }
    const bool retryDisabled = send_retry::isDisabled(message);
    actions.retry = own && message.deliveryStatusSummary() == MessageStatus::failed && !retryDisabled;
    actions.edit = own && !message.isDeleted() && !bot;
    actions.remove = actions.edit;
    actions.reply = !message.isDeleted();
    actions.react = !message.isDeleted();
    actions.viewReactions = !message.isDeleted() && !message.reactions().isEmpty();
    actions.replyTap = hasReplyTarget;
    // A deleted message with a thread keeps its thread and menu actions, so the replies stay
    // within reach.
    actions.thread = !message.isDeleted() || message.thread().has_value();
    actions.contextMenu = !message.isDeleted() || message.thread().has_value();
    actions.canStartThread = context.canStartThread;
    return actions;
}

QString replyCountLabel(int count)
{
    if (count >= 100)
        return QStringLiteral("100+ ответов");
    return russian_plural::countWith(
        count, QStringLiteral("ответ"), QStringLiteral("ответа"), QStringLiteral("ответов"));
}

QString newRepliesLabel(int count)
{
    return QStringLiteral("· ")
        + russian_plural::countWith(count, QStringLiteral("новое"), QStringLiteral("новых"), QStringLiteral("новых"));
}

std::optional<QString> relativeAgeLabel(const QDateTime &updatedAt, const QDateTime &now)
{
    // A time ahead of `now` counts as zero seconds and reads as just now. Each unit is cut down,
    // not rounded: 7199 seconds show as 1 hour.
    const qint64 seconds = std::max<qint64>(0, updatedAt.secsTo(now));
    if (seconds < kRowRulesMinute)
        return QStringLiteral("только что");
    if (seconds < kRowRulesHour)
        return QString::number(seconds / kRowRulesMinute) + QStringLiteral("м назад");
    if (seconds < kRowRulesDay)
        return QString::number(seconds / kRowRulesHour) + QStringLiteral("ч назад");
    if (seconds < kRowRulesWeek)
        return QString::number(seconds / kRowRulesDay) + QStringLiteral("д назад");
    return std::nullopt;
}

bool threadHasNewReplies(const ThreadInfo &thread, const QString &currentUserId)
{
    // lastReadIndex counts from zero. With 5 replies, index 4 gives 5 > 5 and nothing new, index 3
    // gives 5 > 4 and a new reply; -1 makes even one reply new.
    const bool unread = thread.unreadCount() > 0 || thread.replyCount() > thread.lastReadIndex() + 1;
    const bool lastIsMine = !currentUserId.isEmpty() && thread.lastAuthorId() == currentUserId;
    return unread && !lastIsMine;
}

QString attentionCountLabel(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

SystemIcon systemIconFor(const std::optional<QString> &systemType)
{
    // A missing type becomes an empty string, matches no branch and ends at the info icon, as an
    // unknown type does.
    const QString type = systemType.value_or(QString());
    if (type == QLatin1String("user_joined") || type == QLatin1String("user_invited"))
        return { QStringLiteral("person_add"), SystemTone::success };
    if (type == QLatin1String("user_left"))
        return { QStringLiteral("person_remove"), SystemTone::muted };
    if (type == QLatin1String("channel_renamed"))
        return { QStringLiteral("edit"), SystemTone::accent };
    if (type == QLatin1String("rtc_call_ended") || type == QLatin1String("call_ended"))
        return { QStringLiteral("call_end"), SystemTone::danger };
    if (type == QLatin1String("rtc_call_missed"))
        return { QStringLiteral("call_missed"), SystemTone::danger };
    if (type == QLatin1String("message_pinned"))
        return { QStringLiteral("push_pin"), SystemTone::muted };
    if (type == QLatin1String("thread_created"))
        return { QStringLiteral("forum"), SystemTone::muted };
    if (type == QLatin1String("guest_call_thread"))
        return { QStringLiteral("chat_bubble"), SystemTone::accent };
    return { QStringLiteral("info"), SystemTone::muted };
}

BotContent botContentFor(const Message &message)
{
    BotContent bot;
    const std::optional<QString> &text = message.botMetadataJson();
    if (!text)
        return bot;
    BotMessageContent content = BotMessageContent::read(
        text, message.id(), message.conversationId(), message.spaceId().value_or(QString()), message.authorId());
    bot.poll = std::move(content.poll);
    bot.interactive = std::move(content.interactive);
    bot.run = std::move(content.run);
    bot.rich = std::move(content.rich);
    bot.oversized = content.oversized;
    // This needs bot.run already moved over: the metadata declares a run, yet none was read. The
    // flag then keeps genericView off as well.
    bot.unreadableRun = !bot.run && content.declaresAgentRun;
    bot.genericView
        = !bot.poll && !bot.interactive && !bot.unreadableRun && shouldShowBotMetadata(bot.run, message.text());
    return bot;
}

bool shouldShowBotMetadata(const std::optional<AgentRunMetadata> &run, const QString &messageText)
{
    if (!run)
        return true;
    if (run->status() == QStringLiteral("completed"))
        return false;
    if (!run->isTerminal())
        return true;
    const QString status = run->statusText().trimmed();
    // The fallback text stands in for an empty status, so a message whose text is that same
    // sentence does not repeat it in the bot view. Both sides are trimmed before comparing.
    const QString shown = status.isEmpty() ? QStringLiteral("Агент обновляет статус") : status;
    return messageText.trimmed() != shown;
}

bool showsBody(const Message &message, const BotContent &bot)
{
    if (message.isDeleted())
        return true;
    // A finished run leaves the body in place; only one that is not terminal replaces it.
    const bool running = bot.run && !bot.run->isTerminal();
    const bool onlyAttachments = message.text().trimmed().isEmpty() && message.hasAttachments();
    return !bot.poll && !running && !onlyAttachments;
}

bool showsReactions(const Message &message, const BotContent &bot)
{
    return !message.isDeleted() && !bot.poll && (!message.reactions().isEmpty() || message.reactionCount() > 0);
}

bool showsGenericBotView(const Message &message, const BotContent &bot)
{
    return !message.isDeleted() && bot.genericView;
}

bool gapAfterGenericBotView(const BotContent &bot, bool reactionsFollow, bool threadRowFollows)
{
    // A row without a run keeps the gap even at its end.
    return !bot.run || reactionsFollow || threadRowFollows;
}

} // namespace message_rows
