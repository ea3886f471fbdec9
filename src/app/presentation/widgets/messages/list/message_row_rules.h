#pragma once

#include "domain/entities/bot_message_content.h"
#include "domain/entities/message.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

// What the list decides about one message row from its neighbour and the
// store's values. Pure functions, so every rule is testable on its own.
namespace message_rows {

// The store's values a row depends on.
struct RowContext
{
    QString currentUserId;
    QString currentConversationId;
    bool canStartThread = true; // false while the list shows a thread
    int unreadBaselineIndex = -1;
    int attentionCursorMsgIndex = 0;
    QSet<QString> unreadThreadIds;
};

// Whether the parent id of `message` names the thread the list shows.
bool parentIsThreadItself(const Message &message, const RowContext &context);
// Whether `message` continues the group of `older`, its older neighbour.
bool isGrouped(const Message &message, const Message *older, const RowContext &context);
// A day separator stands above the oldest loaded message and above a day change.
bool hasDaySeparator(const Message &message, const Message *older);
bool hasUnreadLine(const Message &message, const RowContext &context);
bool isOwn(const Message &message, const RowContext &context);
bool isMentionRow(const Message &message, const RowContext &context);
bool isAttentionRow(const Message &message, const RowContext &context);

// The actions a row offers; an absent one hides its control.
struct RowActions
{
    bool retry = false;
    bool edit = false;
    bool reply = false;
    bool replyTap = false;
    bool remove = false;
    bool thread = false;
    bool react = false;
    bool viewReactions = false;
    bool contextMenu = false;
    bool canStartThread = false;
};
RowActions actionsFor(const Message &message, bool hasReplyTarget, const RowContext &context);

// "1 ответ", "3 ответа", "5 ответов", "100+ ответов".
QString replyCountLabel(int count);
// The thread summary's unread part: "· 1 новое", "· 3 новых".
QString newRepliesLabel(int count);
// "только что", "5м назад", "2ч назад", "3д назад"; none from 7 days on.
std::optional<QString> relativeAgeLabel(const QDateTime &updatedAt, const QDateTime &now);
// Whether a thread row shows the new-replies dot.
bool threadHasNewReplies(const ThreadInfo &thread, const QString &currentUserId);
// The text of an attention count: "99+" from 100 up.
QString attentionCountLabel(int count);

// Which icon a system row shows and in which colour role.
enum class SystemTone { success, muted, accent, danger };
struct SystemIcon
{
    QString icon;
    SystemTone tone = SystemTone::muted;
};
SystemIcon systemIconFor(const std::optional<QString> &systemType);

// What a bot's metadata text brings to a row, read once per row build.
struct BotContent
{
    std::optional<Poll> poll;
    std::optional<InteractiveMetadata> interactive;
    std::optional<AgentRunMetadata> run;
    // Attachments, content blocks, link buttons and files.
    std::optional<RichBotContent> rich;
    // The text announces an agent run that cannot be read: nothing of it shows.
    bool unreadableRun = false;
    // The text was too large to read: the view says its content is not shown.
    bool oversized = false;
    // The generic bot view applies (before the deleted check).
    bool genericView = false;
};
BotContent botContentFor(const Message &message);
// Whether a message reporting `run` (or none) shows the generic bot view:
// never for a completed run, always for a running one, and for another
// finished run only when its status text says more than the message text.
bool shouldShowBotMetadata(const std::optional<AgentRunMetadata> &run, const QString &messageText);
// The text body shows for a deleted message, and otherwise unless a poll or a
// running agent takes its place or blank text stands beside attachments.
bool showsBody(const Message &message, const BotContent &bot);
// Reaction chips: live messages with reactions or a count, never under a poll.
bool showsReactions(const Message &message, const BotContent &bot);
bool showsGenericBotView(const Message &message, const BotContent &bot);
// The 8 px after the generic view stays unless the row reports an agent run
// and nothing (chips or thread row) follows it.
bool gapAfterGenericBotView(const BotContent &bot, bool reactionsFollow, bool threadRowFollows);

} // namespace message_rows
