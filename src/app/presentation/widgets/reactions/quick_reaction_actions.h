#pragma once

#include "domain/entities/message.h"
#include "domain/entities/reaction_preset.h"

#include <QPointer>

#include <functional>
#include <optional>

class MessagesProvider;
class QuickReactionOverlay;
class QWidget;

// Opens the full emoji picker at `anchor`; the picked reaction key goes to `onPicked`.
using EmojiPickerOpener = std::function<void(QWidget *anchor, std::function<void(QString key)> onPicked)>;

namespace quick_reactions {
// The space's palette as the store holds it; when none is held yet, a load
// starts so that the next bar has it (this one shows the defaults).
std::optional<QList<ReactionPreset>> paletteFor(const QPointer<MessagesProvider> &store, const QString &spaceId);

// What adding a reaction does for a message row: the quick bar at the middle
// of `anchor`'s bottom edge with the space's palette; a pick toggles the
// reaction through the store, "+" opens the emoji picker whose pick toggles too.
QuickReactionOverlay *open(
    QWidget *anchor, const Message &message, QPointer<MessagesProvider> store, EmojiPickerOpener openEmojiPicker);
} // namespace quick_reactions
