#pragma once

#include "domain/entities/reaction_preset.h"
#include "domain/entities/reaction_summary.h"

#include <QColor>
#include <QList>
#include <QString>

// Pure helpers shared by the quick reaction bar, the reaction chips painted in
// the message rows and the reaction sheets. No widgets here.
namespace reaction_texts {

// Accent of the user's own reactions and selected tabs.
inline constexpr QRgb kAccentTeal = 0xFF2BA9B3;
inline constexpr double kOwnFillOpacity = 0.12;
inline constexpr double kOwnBorderOpacity = 0.40;
// Names listed in a chip's tooltip before the "+N more" tail.
inline constexpr int kTooltipNames = 5;
// Placeholder chips shown while only the count is known.
inline constexpr int kMaxSkeletons = 3;

// One button of the quick reaction bar: the emoji shown and the key sent.
struct QuickReaction
{
    QString emoji;
    QString key;
    bool operator==(const QuickReaction &) const = default;
};

// The eight reactions offered when a space has no palette.
const QList<QuickReaction> &defaultQuickReactions();
// The active presets in order, or the defaults when `presets` is empty. A
// palette with every preset off gives no entries at all.
QList<QuickReaction> quickReactionsFor(const QList<ReactionPreset> &presets);
// Whether the user already holds the reaction `key` on the message.
bool reactedByMe(const QList<ReactionSummary> &reactions, const QString &key);

// A chip's tooltip: the first five usernames joined with ", ", then " +N more"
// for the rest of the count; the emoji itself when no user is listed.
QString chipTooltip(const ReactionSummary &reaction);
// Placeholder chips for a message whose count is known before its list: none
// while the list is there or the count is below 1, else the count up to 3.
int skeletonChipCount(const QList<ReactionSummary> &reactions, int reactionCount);

// The details sheet's text for a reaction without a user list: "1 reaction",
// "3 reactions".
QString reactionCountText(int count);

} // namespace reaction_texts
