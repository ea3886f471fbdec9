#pragma once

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

} // namespace message_rows
