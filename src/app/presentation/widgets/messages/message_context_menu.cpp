/*
 * Turns a message, its callbacks and the selected text into a popup menu and runs the entry that
 * was picked. Rights come first: grant() clears the callbacks they refuse, and runChoice() calls
 * only those that are set. Rows and actions are joined by a string value that entriesFor()
 * assigns, buildMenu() stores on the QAction and runChoice() compares, so a renamed value must
 * change in both places. showMessageContextMenu() builds, places and opens the menu, then starts
 * the choice after it hides. It applies no rights itself, so the request must arrive with its
 * actions already granted.
 */
#include "presentation/widgets/messages/message_context_menu.h"

#include "core/async/task_launcher.h"
#include "core/utils/html_entities.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>

namespace message_context_menu {

namespace {
constexpr int kMenuIconPx = 16;
const QString kGuestCallThread = QStringLiteral("guest_call_thread");

MessageMenuEntry menuEntry(const char *value, const QString &label, const char *icon, const char *shortcut = "")
{
    // The value, icon and shortcut are plain ASCII, so Latin-1 conversion suits them; the label is
    // taken as a QString because it holds Cyrillic.
    return MessageMenuEntry { QString::fromLatin1(value), label, QString::fromLatin1(icon),
        QString::fromLatin1(shortcut), false };
}
} // namespace

MessageMenuRights rightsFor(const Message &message, const QString &currentUserId)
{
    MessageMenuRights rights;
    const bool live = !message.isSystem() && !message.isDeleted();
    // An empty current id matches nobody; otherwise a message with an empty author id would count
    // as the user's own.
    const bool own = !currentUserId.isEmpty() && message.authorId() == currentUserId;
    rights.react = live;
    rights.reply = live;
    rights.viewReactions = live && !message.reactions().isEmpty();
    rights.edit = own && !message.isDeleted() && !message.isBotMessage();
    rights.remove = rights.edit;
    // A deleted message keeps this right only if it already has a thread, so the replies stay
    // reachable. Among system messages only the guest call type has it.
    rights.thread = (!message.isSystem() && (!message.isDeleted() || message.thread().has_value()))
        || (message.isSystem() && message.systemType() == kGuestCallThread);
    return rights;
}

// Works on its own copy and only ever removes callbacks, so the caller's set is untouched and a
// right cannot bring back an action that was never supplied. The download callback passes through,
// as no right covers it.
MessageMenuActions grant(MessageMenuActions actions, const MessageMenuRights &rights)
{
    if (!rights.react)
        actions.onAddReaction = nullptr;
    if (!rights.reply)
        actions.onReply = nullptr;
    if (!rights.thread)
        actions.onThread = nullptr;
    if (!rights.viewReactions)
        actions.onViewReactions = nullptr;
    if (!rights.edit)
        actions.onEdit = nullptr;
    if (!rights.remove)
        actions.onDelete = nullptr;
    return actions;
}

QList<MessageMenuEntry> entriesFor(const MessageMenuRequest &request)
{
    const Message &message = request.message;
    const MessageMenuActions &a = request.actions;
    const bool deleted = message.isDeleted();
    const bool hasThread = message.thread().has_value();

    QList<MessageMenuEntry> groupOne;
    if (!deleted && a.onAddReaction)
        groupOne << menuEntry("add_reaction", QStringLiteral("Добавить реакцию"), "emoji");
    const bool replyShown = !deleted && a.onReply;
    if (replyShown)
        groupOne << menuEntry("reply", QStringLiteral("Ответить"), "reply", "Ctrl+R");
    // Starting and opening a thread exclude each other through hasThread. Starting also needs the
    // reply row to be shown, so it is not offered on a deleted message, whereas opening an
    // existing thread still is.
    if (request.canStartThread && replyShown && !hasThread)
        groupOne << menuEntry("create_thread", QStringLiteral("Начать тред"), "forum", "Ctrl+Shift+T");
    if (hasThread && a.onThread)
        groupOne << menuEntry("open_thread", QStringLiteral("Открыть тред"), "forum");

    QList<MessageMenuEntry> groupTwo;
    if (!message.reactions().isEmpty() && a.onViewReactions)
        groupTwo << menuEntry("view_reactions", QStringLiteral("Посмотреть реакции"), "visibility");
    // The label follows the same test as copyText(), so the row names what will land on the
    // clipboard. No callback is involved.
    if (!deleted && message.hasText())
        groupTwo << menuEntry("copy",
            request.selectedText.isEmpty() ? QStringLiteral("Копировать") : QStringLiteral("Копировать выделенное"),
            "content_copy", "Ctrl+C");
    if (a.onDownloadAttachment)
        groupTwo << MessageMenuEntry { QStringLiteral("download"), request.downloadLabel, QStringLiteral("download"),
            QString(), false };

    QList<MessageMenuEntry> groupThree;
    if (a.onEdit)
        groupThree << menuEntry("edit", QStringLiteral("Редактировать"), "edit", "Ctrl+E");
    if (a.onDelete) {
        MessageMenuEntry remove = menuEntry("delete", QStringLiteral("Удалить"), "delete");
        remove.destructive = true;
        groupThree << remove;
    }
    const bool threeCounts = !deleted && !groupThree.isEmpty();

    QList<MessageMenuEntry> entries = groupOne;
    // A default-made entry stands for a divider. One is added only where rows exist on both sides,
    // so the menu does not begin or end with a line or show two in a row.
    if (!groupOne.isEmpty() && !groupTwo.isEmpty())
        entries << MessageMenuEntry {};
    entries << groupTwo;
    if ((!groupOne.isEmpty() || !groupTwo.isEmpty()) && threeCounts)
        entries << MessageMenuEntry {};
    entries << groupThree;
    return entries;
}

int panelWidth(int widestRow)
{
    // Integer division rounds up to a multiple of 8: 201 gives 208 / 8 * 8 = 208, while 200 gives
    // 207 / 8 * 8 = 200. The bounds are applied afterwards.
    const int rounded = (widestRow + 7) / 8 * 8;
    return qBound(kMinWidth, rounded, kMaxWidth);
}

// Works in window coordinates. The panel opens just below the point and is shifted back if it
// would cross the right or bottom limit: with a right limit of 792, a 200 px panel opened at x =
// 700 would end at 900, so its left edge moves to 592.
QRect placement(const QPoint &position, const QSize &panel, const QSize &window, const QMargins &safeArea)
{
    const int maxWidth = window.width() - 2 * kEdgeMargin - safeArea.left() - safeArea.right();
    const int maxHeight = window.height() - 2 * kEdgeMargin - safeArea.top() - safeArea.bottom();
    // In a window smaller than its margins the available space is negative; the inner qMax turns
    // that into zero, so the size cannot go below zero.
    const QSize size(qMin(panel.width(), qMax(0, maxWidth)), qMin(panel.height(), qMax(0, maxHeight)));
    int left = position.x();
    int top = position.y() + kAnchorDrop;
    const int rightLimit = window.width() - kEdgeMargin - safeArea.right();
    const int bottomLimit = window.height() - kEdgeMargin - safeArea.bottom();
    if (left + size.width() > rightLimit)
        left = rightLimit - size.width();
    if (top + size.height() > bottomLimit)
        top = bottomLimit - size.height();
    // These come last, so when both edges cannot be respected the left and top margins win and the
    // start of the menu stays visible.
    left = qMax(left, kEdgeMargin + safeArea.left());
    top = qMax(top, kEdgeMargin + safeArea.top());
    return QRect(QPoint(left, top), size);
}

QString copyText(const MessageMenuRequest &request)
{
    if (!request.selectedText.isEmpty())
        return request.selectedText;
    // Without a selection the whole message text is taken, with its HTML entities decoded.
    return decodeMessageHtmlEntities(request.message.text());
}

QMenu *buildMenu(const MessageMenuRequest &request, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("messageContextMenu"));
    menu->setWindowFlag(Qt::FramelessWindowHint);
    // The style sheet draws rounded corners; without a translucent, frameless window the rectangle
    // behind them would show.
    menu->setAttribute(Qt::WA_TranslucentBackground);
    const AppThemeData &theme = appTheme(parent);
    const bool dark = theme.brightness() == Brightness::dark;
    const QColor panel = QColor::fromRgba(dark ? kDarkPanel : kLightPanel);
    // An alpha of 0x14 is 20 of 255, about 8 percent of white on the dark panel or of black on the
    // light one.
    const QColor border = QColor::fromRgba(dark ? 0x14FFFFFF : 0x14000000);
    const QColor textColor = theme.colorScheme.onSurface;
    const QColor hover = hoverOverlay(parent);
    // Each arg() call fills the lowest markers still open, so the calls must keep the order %1 and
    // %2, then %3, then %4 and %5. HexArgb keeps the alpha, which the default colour name would
    // drop.
    menu->setStyleSheet(QStringLiteral("QMenu#messageContextMenu { background: %1; border: 1px solid %2; "
                                       "border-radius: 8px; padding: 4px 0px; font-size: 12px; font-weight: 500; }"
                                       "QMenu#messageContextMenu::item { height: %3px; padding: 0px 12px 0px 8px; "
                                       "color: %4; background: transparent; }"
                                       "QMenu#messageContextMenu::item:selected { background: %5; }"
                                       "QMenu#messageContextMenu::icon { padding-left: 12px; }"
                                       "QMenu#messageContextMenu::separator { height: 1px; background: %2; "
                                       "margin: 0px; }")
                            .arg(panel.name(QColor::HexArgb), border.name(QColor::HexArgb))
                            .arg(kRowHeight)
                            .arg(textColor.name(QColor::HexArgb), hover.name(QColor::HexArgb)));

    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    QFont font = menu->font();
    // Must match the 12px size and 500 weight in the style sheet, or the widths measured below
    // would not fit the drawn text.
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const MessageMenuEntry &entry : entriesFor(request)) {
        if (entry.isDivider()) {
            menu->addSeparator();
            continue;
        }
        // The hint after a tab is drawn in the menu's shortcut column; no key is bound.
        const QString text = entry.shortcut.isEmpty() ? entry.label : entry.label + QLatin1Char('\t') + entry.shortcut;
        QAction *action = menu->addAction(appIcon(entry.icon, kMenuIconPx, theme.colorScheme.onSurface, dpr), text);
        // This value is what comes back when the row is triggered; the visible text is not used to
        // identify the choice.
        action->setData(entry.value);
        action->setObjectName(entry.value);
        // A menu row cannot take its own text colour; the red icon marks the destructive one.
        if (entry.destructive) {
            action->setIcon(appIcon(entry.icon, kMenuIconPx, QColor::fromRgba(kDeleteRed), dpr));
            action->setProperty("destructive", true);
        }
        // Icon, gap, label, an optional shortcut with its own gap, and side space. A 100 px label
        // with a 40 px shortcut gives 16 + 8 + 100 + 16 + 40 + 32 = 212, which panelWidth() rounds
        // to 216 before bounding.
        const int row = kMenuIconPx + 8 + metrics.horizontalAdvance(entry.label)
            + (entry.shortcut.isEmpty() ? 0 : 16 + metrics.horizontalAdvance(entry.shortcut)) + 32;
        widest = qMax(widest, row);
    }
    // The menu's own hint covers the shortcut column; the panel rule rounds and bounds it.
    menu->ensurePolished();
    menu->setFixedWidth(panelWidth(qMax(widest, menu->sizeHint().width())));
    return menu;
}

// Parameters are taken by value because the coroutine outlives the call that starts it: its frame
// holds the request, and the actions reference below points into that copy across each co_await.
QCoro::Task<> runChoice(QPointer<QWidget> context, QString value, MessageMenuRequest request)
{
    if (!context || value.isEmpty())
        co_return;
    const MessageMenuActions &a = request.actions;
    if (value == QLatin1String("download")) {
        if (a.onDownloadAttachment) {
            auto task = a.onDownloadAttachment();
            co_await task;
        }
    } else if (value == QLatin1String("add_reaction")) {
        if (a.onAddReaction)
            a.onAddReaction();
    } else if (value == QLatin1String("view_reactions")) {
        if (a.onViewReactions)
            a.onViewReactions();
    } else if (value == QLatin1String("copy")) {
        QGuiApplication::clipboard()->setText(copyText(request));
    } else if (value == QLatin1String("reply")) {
        if (a.onReply)
            a.onReply();
    } else if (value == QLatin1String("create_thread") || value == QLatin1String("open_thread")) {
        // Both thread values lead to the same callback, which is not told which row was picked.
        if (a.onThread)
            a.onThread();
    } else if (value == QLatin1String("edit")) {
        if (a.onEdit)
            a.onEdit();
    } else if (value == QLatin1String("delete") && a.onDelete) {
        QCoro::Task<bool> asking
            = AppDialog::ask({ .objectName = QStringLiteral("deleteMessageDialog"),
                                 .title = QStringLiteral("Удалить сообщение"),
                                 .message = QStringLiteral("Вы уверены, что хотите удалить это сообщение?"),
                                 .confirm = QStringLiteral("Удалить"),
                                 .destructive = true,
                                 .confirmVariant = AppButton::Variant::text },
                context);
        const bool confirmed = co_await std::move(asking);
        // The widget can be destroyed while the dialog is open, so the guarded pointer is tested
        // again before deleting.
        if (confirmed && context) {
            auto task = a.onDelete();
            co_await task;
        }
    }
}

} // namespace message_context_menu

QMenu *showMessageContextMenu(
    QWidget *context, const QPoint &position, MessageMenuRequest request, std::function<void()> onClosed)
{
    // The window, not the context widget, becomes the menu's parent and the frame for placement,
    // so the position must be given in window coordinates.
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    QMenu *menu = message_context_menu::buildMenu(request, window);
    const QSize panel = menu->sizeHint();
    const QRect place = message_context_menu::placement(position, panel, window->size());
    QPointer<QWidget> guard(context);
    // Shared by both handlers below. It stays empty when the menu is dismissed without a choice,
    // and then no action is started.
    auto chosen = std::make_shared<QString>();
    QObject::connect(menu, &QMenu::triggered, menu, [chosen](QAction *action) { *chosen = action->data().toString(); });
    // aboutToHide comes before triggered: queued, this runs once the choice is known.
    QObject::connect(
        menu, &QMenu::aboutToHide, window,
        [menu, guard, chosen, request, onClosed]() mutable {
            // The menu disposes of itself after closing, so a caller that keeps the returned
            // pointer must not use it beyond that.
            menu->deleteLater();
            if (guard && !chosen->isEmpty()) {
                launchTask(guard, message_context_menu::runChoice(guard, *chosen, std::move(request)), "run choice");
            }
            // Called after every close, with or without a choice. It does not wait for the started
            // task, so a delete confirmation may still be open at this point.
            if (onClosed)
                onClosed();
        },
        Qt::QueuedConnection);
    // placement() answers in window coordinates, while popup() expects screen ones.
    menu->popup(window->mapToGlobal(place.topLeft()));
    return menu;
}
