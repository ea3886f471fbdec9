/*
 * Turns reaction data into the entries, texts and counts that the reaction widgets show. The
 * functions work on their arguments and keep no state beyond one constant table, which the palette
 * lookup falls back on.
 */
#include "presentation/widgets/reactions/reaction_texts.h"

namespace reaction_texts {

const QList<QuickReaction> &defaultQuickReactions()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid for callers that hold it.
    static const QList<QuickReaction> entries {
        { QStringLiteral("👍"), QStringLiteral("thumbs_up") },
        { QString::fromUtf16(u"\u2764\uFE0F"), QStringLiteral("heart") },
        { QStringLiteral("😂"), QStringLiteral("joy") },
        { QStringLiteral("😮"), QStringLiteral("surprised") },
        { QStringLiteral("🤔"), QStringLiteral("thinking") },
        { QStringLiteral("🔥"), QStringLiteral("fire") },
        { QStringLiteral("🎉"), QStringLiteral("party") },
        { QStringLiteral("👀"), QStringLiteral("eyes") },
    };
    return entries;
}

QList<QuickReaction> quickReactionsFor(const QList<ReactionPreset> &presets)
{
    if (presets.isEmpty())
        return defaultQuickReactions();
    QList<QuickReaction> entries;
    for (const ReactionPreset &preset : presets) {
        if (preset.isActive())
            entries.append({ preset.reactionValue(), preset.reactionKey() });
    }
    return entries;
}

bool reactedByMe(const QList<ReactionSummary> &reactions, const QString &key)
{
    for (const ReactionSummary &reaction : reactions) {
        // Both conditions must hold on the same entry: a reaction with this key that other people
        // alone have left does not count.
        if (reaction.reactionKey() == key && reaction.reactedByMe())
            return true;
    }
    return false;
}

QString chipTooltip(const ReactionSummary &reaction)
{
    if (reaction.users().isEmpty())
        return reaction.reactionValue();
    QStringList names;
    for (const ReactionUser &user : reaction.users()) {
        if (names.size() == kTooltipNames)
            break;
        names.append(user.username());
    }
    QString text = names.join(QStringLiteral(", "));
    // Taken from the total count, not from the user list, which may be shorter. A count of 12 with
    // five names gives " +7 more"; a count of 3 with three names gives 0 and no tail.
    const int rest = reaction.count() - static_cast<int>(names.size());
    if (rest >= 1)
        text += QStringLiteral(" +") + QString::number(rest) + QStringLiteral(" more");
    return text;
}

int skeletonChipCount(const QList<ReactionSummary> &reactions, int reactionCount)
{
    if (!reactions.isEmpty() || reactionCount < 1)
        return 0;
    return qMin(reactionCount, kMaxSkeletons);
}

QString reactionCountText(int count)
{
    return QString::number(count) + QStringLiteral(" reaction") + (count >= 2 ? QStringLiteral("s") : QString());
}

} // namespace reaction_texts
