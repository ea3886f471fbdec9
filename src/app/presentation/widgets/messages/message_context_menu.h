#pragma once

#include "domain/entities/message.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

// The actions a message row hands to its context menu. An absent callback
// hides its entry.
struct MessageMenuActions
{
    std::function<void()> onAddReaction;
    std::function<void()> onReply;
    std::function<void()> onThread; // opens the thread, or starts one
    std::function<void()> onViewReactions;
    std::function<void()> onEdit;
    std::function<QCoro::Task<>()> onDownloadAttachment;
    std::function<QCoro::Task<>()> onDelete; // runs only after the confirmation
};

struct MessageMenuRequest
{
    Message message;
    bool canStartThread = false;
    QString downloadLabel = QStringLiteral("Скачать");
    QString selectedText; // the selection in the body when the menu opened
    MessageMenuActions actions;
};

// One row of the menu, or a divider.
struct MessageMenuEntry
{
    QString value; // "reply", "copy", ...; empty for a divider
    QString label;
    QString icon; // theme icon name
    QString shortcut; // hint only: the menu does not react to it
    bool destructive = false;

    bool isDivider() const { return value.isEmpty(); }
};

// Which actions the message list grants a message for the signed-in user.
struct MessageMenuRights
{
    bool react = false;
    bool reply = false;
    bool thread = false;
    bool viewReactions = false;
    bool edit = false;
    bool remove = false;
};

namespace message_context_menu {
inline constexpr int kRowHeight = 32;
inline constexpr int kMinWidth = 180;
inline constexpr int kMaxWidth = 320;
inline constexpr int kEdgeMargin = 8;
inline constexpr int kAnchorDrop = 8;
inline constexpr QRgb kDeleteRed = 0xFFED4245;
inline constexpr QRgb kShortcutGrey = 0xFF6D6F78;
inline constexpr QRgb kDarkPanel = 0xEB2B2D31;
inline constexpr QRgb kLightPanel = 0xF5FFFFFF;

// Own, not deleted, non-bot messages may be edited and deleted; reply, react
// and reactions need a live non-system message; a thread opens from a live
// message or one that still holds a thread, and from a guest call's notice.
MessageMenuRights rightsFor(const Message &message, const QString &currentUserId);
// Keeps only the callbacks `rights` allow.
MessageMenuActions grant(MessageMenuActions actions, const MessageMenuRights &rights);

// The entries and dividers for a request, in menu order.
QList<MessageMenuEntry> entriesFor(const MessageMenuRequest &request);

// The panel's width for its widest row: rounded up to 8, between 180 and 320.
int panelWidth(int widestRow);
// Where the panel goes for a click at `position` (window coordinates): its
// corner 8 px below the point, pushed back inside the window's 8 px margin and
// safe area, the left and top edges winning.
QRect placement(const QPoint &position, const QSize &panel, const QSize &window, const QMargins &safeArea = {});

// The menu for `request`: one action per entry (its data is the value, the
// shortcut hint after a tab), separators for dividers. Styled for the theme.
QMenu *buildMenu(const MessageMenuRequest &request, QWidget *parent = nullptr);

// Runs a chosen value, when `context` still exists: copy, the callbacks, and
// the delete confirmation dialog before `onDelete`.
QCoro::Task<> runChoice(QPointer<QWidget> context, QString value, MessageMenuRequest request);

// Copies the selection, else the whole stored text with its entities decoded.
QString copyText(const MessageMenuRequest &request);
} // namespace message_context_menu

// Shows the message's menu at `position` (window coordinates of `context`'s
// window) without a nested event loop; the chosen entry runs through runChoice.
// `onClosed` is called once the menu is gone and the choice has been started.
QMenu *showMessageContextMenu(
    QWidget *context, const QPoint &position, MessageMenuRequest request, std::function<void()> onClosed = {});
