/*
 * Ties a message to the quick reaction bar and the emoji picker, with the message store behind
 * both. A key picked in either ends in toggleThrough(), which launches the toggle without waiting
 * for it. The callbacks hold the store and the anchor weakly and the message id by value, so they
 * do not depend on the message object they came from.
 */
#include "presentation/widgets/reactions/quick_reaction_actions.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/widgets/reactions/quick_reaction_bar.h"

#include <QWidget>

namespace quick_reactions {

namespace {
void toggleThrough(const QPointer<MessagesProvider> &store, const QString &messageId, const QString &key)
{
    if (!store || key.isEmpty())
        return;
    launchTask(store, store->toggleReaction(messageId, key), "toggle reaction");
}
} // namespace

std::optional<QList<ReactionPreset>> paletteFor(const QPointer<MessagesProvider> &store, const QString &spaceId)
{
    if (!store || spaceId.isEmpty())
        return std::nullopt;
    std::optional<QList<ReactionPreset>> cached = store->getReactionPresets(spaceId);
    // A held but empty palette counts as cached and starts no load.
    if (!cached) {
        launchTask(store, store->loadReactionPresets(spaceId), "load reaction presets");
    }
    return cached;
}

QuickReactionOverlay *open(
    QWidget *anchor, const Message &message, QPointer<MessagesProvider> store, EmojiPickerOpener openEmojiPicker)
{
    if (!anchor || !anchor->window())
        return nullptr;
    const QPoint bottomMiddle(anchor->width() / 2, anchor->height());
    const QPoint position = anchor->mapTo(anchor->window(), bottomMiddle);
    const QString messageId = message.id();
    QPointer<QWidget> guard(anchor);
    auto onSelect = [store, messageId](const QString &key) { toggleThrough(store, messageId, key); };
    auto onMore = [guard, store, messageId, openEmojiPicker] {
        // The anchor may have been deleted while the bar was open.
        if (!guard || !openEmojiPicker)
            return;
        openEmojiPicker(guard, [store, messageId](const QString &key) { toggleThrough(store, messageId, key); });
    };
    // A message without a space gives an empty id, for which paletteFor() returns nullopt and
    // loads nothing.
    return showQuickReactionBar(anchor, position, message.reactions(), onMore, onSelect,
        paletteFor(store, message.spaceId().value_or(QString())));
}

} // namespace quick_reactions
