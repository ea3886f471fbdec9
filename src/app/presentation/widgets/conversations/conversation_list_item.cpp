/*
 * Draws the rows of a conversations side panel straight onto a QPainter and works out where their
 * parts sit and which callbacks a click runs. Apart from pinned threads, a row's paint() first
 * asks its layout() for boxes, then draws into them. Right-hand boxes are handed out by a shared
 * lane from the right edge inwards, and the name gets what is left. Badge and count rules are
 * recomputed by layout() and paint() from the same unchanged row, so both must be given the same
 * rectangle and font. The icon cache is the one piece of state that outlives a call.
 */
#include "presentation/widgets/conversations/conversation_list_item.h"

#include "core/utils/russian_plural.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace conversation_rows {

QString capCount(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

std::optional<HighlightRange> nameHighlight(const QString &name, const QString &query)
{
    // The query is trimmed but the name is not, so positions still refer to the name as given. For
    // "General" and " ner " the trimmed query is found at 2, and the length is min(3, 7 - 2) = 3,
    // giving {2, 3}.
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Case folding compares unit by unit, so the index is one of the name's own.
    const qsizetype at = name.indexOf(trimmed, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    // Clamped to what remains of the name after the match start, so callers can pass the range to
    // left() and mid() without checking it again.
    const int length = int(std::min<qsizetype>(trimmed.size(), name.size() - at));
    return HighlightRange { int(at), length };
}

RowPalette rowPalette(const QWidget *widget)
{
    const AppThemeData &theme = appTheme(widget);
    RowPalette palette;
    palette.brightness = theme.brightness();
    palette.background = theme.colorScheme.surfaceContainerLow;
    palette.strongText = theme.colorScheme.onSurface;
    palette.secondaryText = theme.appColors.textSecondary;
    palette.selectedBackground = theme.overlays.selectedOverlay;
    palette.searchMatchBackground = blendColor(palette.background, QColor::fromRgb(kHighlightColor), 0.12);
    palette.hoverBackground = withAlpha(theme.colorScheme.surfaceContainerHigh, 0.5);
    palette.outline = theme.colorScheme.outline;
    palette.primary = theme.colorScheme.primary;
    palette.deletedName = user_avatar::deletedNameColor(theme.colorScheme);
    palette.deletedFill = theme.colorScheme.surfaceContainerHighest;
    palette.currentBackground = theme.colorScheme.surfaceContainerHighest;
    // The base font of a row. Drawing code derives its variants through rowsFont(), which replaces
    // size and weight and keeps the rest, such as the family.
    palette.font = appFont(14);
    return palette;
}

} // namespace conversation_rows

using namespace conversation_rows;

namespace {

constexpr qreal kRowsPadding = 8;
constexpr qreal kRowsIcon = 16;
constexpr qreal kRowsGap = 6;
constexpr qreal kRowsBadgeHeight = 16;

// Rendered icons by name, size, colour and pixel ratio: a list repaint draws the same few again and again.
QPixmap rowsIcon(const QString &name, int size, const QColor &color, qreal dpr)
{
    // Shared by all rows for the life of the process and not locked, so it has to stay on the GUI
    // thread, where QPixmap belongs anyway.
    static QHash<QString, QPixmap> cache;
    // Whatever changes the rendered pixels has to be part of the key. rgba() includes alpha, so
    // two strengths of one colour get separate entries.
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(name).arg(size).arg(color.rgba()).arg(dpr);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // A crude bound: the check comes before the insert, so the cache grows to 257 entries at the
    // most and then starts again from empty. Pixmaps already returned are implicitly shared copies
    // and survive the clear.
    if (cache.size() > 256)
        cache.clear();
    const QPixmap pixmap = appIconPixmap(name, size, color, dpr);
    cache.insert(key, pixmap);
    return pixmap;
}

void rowsDrawIcon(QPainter &painter, const QRectF &box, const QString &name, const QColor &color, qreal dpr)
{
    // The icon takes the shorter side of the box and is placed at its top left corner, not
    // centred, so callers pass square boxes.
    const int size = int(std::min(box.width(), box.height()));
    painter.drawPixmap(box.topLeft(), rowsIcon(name, size, color, dpr));
}

QFont rowsFont(const QFont &base, qreal pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(int(pixelSize));
    font.setWeight(weight);
    return font;
}

// Measures at 11 px bold and adds 5 px on either side. The minimum equals the badge height, so a
// short text gets a circle: an advance of 5 gives 16, while an advance of 20 gives 30.
qreal rowsPillWidth(const QString &text, const QFont &font)
{
    return std::max<qreal>(
        kRowsBadgeHeight, QFontMetricsF(rowsFont(font, 11, QFont::Bold)).horizontalAdvance(text) + 10);
}

void rowsDrawPill(QPainter &painter, const QRectF &box, const QString &text, const QColor &fill, const QColor &ink,
    const QFont &font, qreal opacity = 1.0, QFont::Weight weight = QFont::Bold)
{
    // The save and restore pair keeps the opacity, pen, brush and font from leaking into whatever
    // the row draws next.
    painter.save();
    // setOpacity() replaces the painter's current opacity and does not multiply with it, so a
    // caller's own fade would not carry over into the pill.
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A radius of half the height makes the ends full semicircles.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(ink);
    painter.setFont(rowsFont(font, 11, weight));
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

// The name on one line with an ellipsis; the highlighted part on amber.
void rowsDrawName(QPainter &painter, const QRectF &box, const QString &name, const QString &query, const QFont &font,
    const QColor &color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(name, Qt::ElideRight, box.width());
    // The match is sought in the full name, not in the elided text, so a match that runs into the
    // cut is still found.
    const std::optional<HighlightRange> range = nameHighlight(name, query);
    // An unchanged text means nothing was cut, and the whole range can be marked. The offset and
    // width are measured with the font the name is drawn in, otherwise the mark would drift from
    // the letters.
    if (range && shown == name) {
        const qreal x = box.left() + metrics.horizontalAdvance(name.left(range->start));
        const qreal w = metrics.horizontalAdvance(name.mid(range->start, range->length));
        const qreal h = metrics.height();
        // The mark is filled before the text is drawn, so the letters stay on top of it.
        painter.fillRect(
            QRectF(x, box.center().y() - h / 2, w, h), withAlpha(QColor::fromRgb(kHighlightColor), kHighlightOpacity));
    } else if (range) {
        // Cut by the ellipsis: mark what of the match is still shown.
        const int visible = int(shown.size()) - 1; // the ellipsis character
        // With 10 characters shown, 9 of them belong to the name. A match at 7 of length 5 is cut
        // to min(5, 9 - 7) = 2, and one starting at 9 or later gets no mark. If elision leaves an
        // empty string, visible is -1 and this test fails too.
        if (range->start < visible) {
            const qreal x = box.left() + metrics.horizontalAdvance(name.left(range->start));
            const int len = std::min(range->length, visible - range->start);
            const qreal w = metrics.horizontalAdvance(name.mid(range->start, len));
            const qreal h = metrics.height();
            painter.fillRect(QRectF(x, box.center().y() - h / 2, w, h),
                withAlpha(QColor::fromRgb(kHighlightColor), kHighlightOpacity));
        }
    }
    // Drawn as plain text: a name holding markup shows its characters.
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    painter.restore();
}

// Selection wins over a search match, and a row that is neither leaves the pixels beneath
// untouched. The marker is a 3 px stripe inset by 4 px at top and bottom, so it is 24 px tall in a
// 32 px row.
void rowsDrawBackground(
    QPainter &painter, const QRectF &rect, bool selected, bool searchMatch, const RowPalette &palette, bool marker)
{
    if (selected) {
        painter.fillRect(rect, palette.selectedBackground);
        if (marker)
            painter.fillRect(QRectF(rect.left(), rect.top() + 4, 3, rect.height() - 8), QColor::fromRgb(kAccentColor));
    } else if (searchMatch) {
        painter.fillRect(rect, palette.searchMatchBackground);
    }
}

// Used both for measuring the pill and for drawing it, so the box fits its text.
QString rowsSearchText(int hits)
{
    return QStringLiteral("S ") + capCount(hits);
}

// Lays out boxes from the right edge leftwards.
class RowsRightLane
{
public:
    RowsRightLane(const QRectF &rect)
        : _rect(rect)
        , _right(rect.right() - kRowsPadding)
    {
    }
    // Each call returns a box centred vertically in the row and moves the edge left by the width
    // plus a gap, so the order of calls is the order on screen from the right. In a row ending at
    // 240 the edge starts at 232; take(16, 16) returns 216 to 232 and leaves the edge at 210.
    QRectF take(qreal width, qreal height)
    {
        const QRectF box(_right - width, _rect.center().y() - height / 2, width, height);
        _right -= width + kRowsGap;
        return box;
    }
    // Adds back the gap subtracted by the last take(), giving the left side of the last box, 216
    // in the example above. If nothing was taken it is the row's right edge less 2, since the
    // padding is 8 and the gap 6.
    qreal right() const { return _right + kRowsGap; }

private:
    QRectF _rect;
    qreal _right;
};

// The badge of a row with `mentions`, `activity` (replies and reactions) and
// `unread` messages; its colour follows the most pressing of them.
RowBadge countsBadge(int mentions, int activity, int unread, bool muted)
{
    RowBadge badge;
    // The number is activity plus unread, capped; mentions influence the colour and the tooltip.
    // With 2 mentions, 1 reply and 5 unread the badge reads "6" in the mention colour, and the
    // tooltip lists all three counts.
    badge.text = capCount(activity + unread);
    badge.color = mentions > 0 ? kMentionColor : activity > 0 ? kActivityColor : kUnreadColor;
    QStringList parts;
    // The three word forms are those Russian uses after numbers such as 1, 2 and 5.
    if (mentions > 0)
        parts << russian_plural::countWith(
            mentions, QStringLiteral("упоминание"), QStringLiteral("упоминания"), QStringLiteral("упоминаний"));
    if (activity > 0)
        parts << russian_plural::countWith(activity, QStringLiteral("ответ или реакция"),
            QStringLiteral("ответа или реакции"), QStringLiteral("ответов и реакций"));
    // The last two forms are the same because this word declines like an adjective, which takes
    // the genitive plural after both 2 and 5.
    if (unread > 0)
        parts << russian_plural::countWith(
            unread, QStringLiteral("непрочитанное"), QStringLiteral("непрочитанных"), QStringLiteral("непрочитанных"));
    badge.tooltip = parts.join(QStringLiteral(", "));
    badge.opacity = muted ? kMutedBadgeOpacity : 1.0;
    return badge;
}

// The search hits pill shows unless the row's notifications are off.
bool rowsShowsSearchBadge(const std::optional<NotificationLevel> &level, int hits)
{
    // An unset optional compares unequal to any value, so a row without a level of its own still
    // shows its hits.
    return level != NotificationLevel::nothing && hits > 0;
}

// The two pills at the right end of a chat row, the counters outermost, then the search hits.
void rowsTakePills(RowsRightLane &lane, const std::optional<RowBadge> &badge, bool showsSearch, int hits,
    const QFont &font, QRectF &badgeBox, QRectF &searchBox)
{
    if (badge)
        badgeBox = lane.take(rowsPillWidth(badge->text, font), kRowsBadgeHeight);
    if (showsSearch)
        searchBox = lane.take(rowsPillWidth(rowsSearchText(hits), font), kRowsBadgeHeight);
}

// Must receive the same badge, flag and hit count that rowsTakePills() was given, since a pill is
// drawn into whatever box it finds here.
void rowsDrawPills(QPainter &painter, const std::optional<RowBadge> &badge, bool showsSearch, int hits,
    const QRectF &badgeBox, const QRectF &searchBox, const RowPalette &palette)
{
    if (showsSearch) {
        const QColor accent = QColor::fromRgb(kAccentColor);
        rowsDrawPill(painter, searchBox, rowsSearchText(hits), withAlpha(accent, 0.16), accent, palette.font);
    }
    if (badge)
        rowsDrawPill(
            painter, badgeBox, badge->text, QColor::fromRgb(badge->color), Qt::white, palette.font, badge->opacity);
}

} // namespace

// ConversationListItem

std::optional<RowBadge> ConversationListItem::combinedBadge() const
{
    // A selected row shows no counters, and neither does one whose level is nothing. The search
    // pill does not depend on selection and can remain.
    if (notificationLevel == NotificationLevel::nothing || selected)
        return std::nullopt;
    const Conversation &c = conversation;
    if (c.mentionCount() <= 0 && c.replyCount() <= 0 && c.reactionCount() <= 0 && c.unreadCount() <= 0)
        return std::nullopt;
    // Mentions are dropped when the row is muted and suppresses them; either flag alone keeps
    // them. With 1 mention and 3 unread, both flags set and no replies or reactions, the badge is
    // "3" in the unread colour at reduced opacity.
    const int mentions = muted && mentionsSuppressed ? 0 : c.mentionCount();
    return countsBadge(mentions, c.replyCount() + c.reactionCount(), c.unreadCount(), muted);
}

bool ConversationListItem::showsSearchBadge() const
{
    return rowsShowsSearchBadge(notificationLevel, messageHitCount);
}

// Space on the right goes first to the pills, then to the mute, call and thread marks that apply,
// and the name takes the rest. For a muted row 240 px wide with nothing else, the mute icon spans
// 220 to 232 and the name 34 to 220. Boxes of parts that are not shown stay null.
ConversationListItem::Layout ConversationListItem::layout(const QRectF &rect, const QFont &font) const
{
    Layout l;
    RowsRightLane lane(rect);
    rowsTakePills(lane, combinedBadge(), showsSearchBadge(), messageHitCount, font, l.badge, l.searchBadge);
    if (muted)
        l.mute = lane.take(12, 12);
    if (activeCall)
        l.call = lane.take(14, 14);
    // The extra 14 px make room for the forum icon in front of the number; paint() shifts the text
    // by the same amount.
    if (unreadThreadCount > 0)
        l.threadChip = lane.take(rowsPillWidth(capCount(unreadThreadCount), font) + 14, kRowsBadgeHeight);
    l.icon = QRectF(rect.left() + 12, rect.center().y() - kRowsIcon / 2, kRowsIcon, kRowsIcon);
    const qreal nameLeft = l.icon.right() + kRowsGap;
    // Clamped at zero because in a narrow panel the right-hand boxes can reach past the start of
    // the name.
    l.name = QRectF(nameLeft, rect.top(), std::max<qreal>(0, lane.right() - nameLeft), rect.height());
    // The gear takes nothing from the lane. It lies over the right end of the name, so the name
    // keeps its width whether or not the row is hovered.
    l.gear = QRectF(l.name.right() - kRowsIcon, rect.center().y() - kRowsIcon / 2, kRowsIcon, kRowsIcon);
    return l;
}

void ConversationListItem::paint(
    QPainter &painter, const QRectF &rect, const RowPalette &palette, const RowPaintState &state) const
{
    const Layout l = layout(rect, palette.font);
    const qreal dpr = state.devicePixelRatio;
    rowsDrawBackground(painter, rect, selected, searchMatch, palette, true);
    const bool unread = conversation.unreadCount() > 0;
    const QColor iconColor = unread ? palette.strongText : palette.secondaryText;
    rowsDrawIcon(painter, l.icon,
        conversation.isPublic() ? QStringLiteral("conversation_public") : QStringLiteral("lock"), iconColor, dpr);
    rowsDrawName(painter, l.name, conversation.name(), searchQuery,
        rowsFont(palette.font, 14, unread ? QFont::Bold : QFont::Normal),
        unread ? palette.strongText : palette.secondaryText);
    // Has to follow the name, because the fade covers the end of the text to make the gear
    // readable.
    if (state.hovered && canEdit) {
        // Chosen in the same order as in rowsDrawBackground(), so that the fade runs into the
        // colour used for the row.
        const QColor background = selected ? palette.selectedBackground
            : searchMatch                  ? palette.searchMatchBackground
                                           : palette.background;
        // The strip is 32 px wide, 16 before the gear and 16 beneath it. The stop at 0.5 therefore
        // falls on the gear's left edge: the name fades out before it and the gear stands on the
        // full colour.
        QRectF fade(l.gear.left() - 16, rect.top(), l.gear.width() + 16, rect.height());
        QLinearGradient gradient(fade.topLeft(), fade.topRight());
        gradient.setColorAt(0, withAlpha(background, 0));
        gradient.setColorAt(0.5, background);
        gradient.setColorAt(1, background);
        painter.fillRect(fade, gradient);
        rowsDrawIcon(painter, l.gear, QStringLiteral("settings"), palette.secondaryText, dpr);
    }
    if (unreadThreadCount > 0) {
        const QColor accent = QColor::fromRgb(kAccentColor);
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(accent, 0.15));
        painter.drawRoundedRect(l.threadChip, l.threadChip.height() / 2, l.threadChip.height() / 2);
        rowsDrawIcon(painter, QRectF(l.threadChip.left() + 4, l.threadChip.center().y() - 6, 12, 12),
            QStringLiteral("forum"), accent, dpr);
        painter.setPen(accent);
        painter.setFont(rowsFont(palette.font, 11, QFont::Bold));
        // The number is centred in the part of the chip to the right of the icon, whose width is
        // what rowsPillWidth() returned in layout().
        painter.drawText(l.threadChip.adjusted(14, 0, 0, 0), Qt::AlignCenter, capCount(unreadThreadCount));
        painter.restore();
    }
    if (activeCall)
        rowsDrawIcon(painter, l.call, QStringLiteral("call"), QColor::fromRgb(kCallColor), dpr);
    if (muted)
        rowsDrawIcon(painter, l.mute, QStringLiteral("notifications_off"), palette.secondaryText, dpr);
    rowsDrawPills(painter, combinedBadge(), showsSearchBadge(), messageHitCount, l.badge, l.searchBadge, palette);
}

void ConversationListItem::secondaryAction() const
{
    // The callback is tested as well as the right to edit, because calling an empty std::function
    // throws.
    if (canEdit && onEdit)
        onEdit();
}

// DirectConversationListItem

QString DirectConversationListItem::shownName() const
{
    // The placeholder is also what paint() searches for the highlight, so a deleted companion's
    // real name is not revealed by the row or its match.
    return chat.companion().isDeleted() ? kDeletedAccountName : chat.companion().displayName();
}

std::optional<RowBadge> DirectConversationListItem::combinedBadge() const
{
    if (notificationLevel == NotificationLevel::nothing || selected)
        return std::nullopt;
    if (chat.replyCount() <= 0 && chat.reactionCount() <= 0 && chat.unreadCount() <= 0)
        return std::nullopt;
    // A direct chat counts no mentions of its own.
    return countsBadge(0, chat.replyCount() + chat.reactionCount(), chat.unreadCount(), muted);
}

bool DirectConversationListItem::showsSearchBadge() const
{
    return rowsShowsSearchBadge(notificationLevel, messageHitCount);
}

// Here the call icon sits to the right of the mute icon, the reverse of a channel row. The 20 px
// avatar starts at 10, which puts the name at 36 from the row's left edge.
DirectConversationListItem::Layout DirectConversationListItem::layout(const QRectF &rect, const QFont &font) const
{
    Layout l;
    RowsRightLane lane(rect);
    rowsTakePills(lane, combinedBadge(), showsSearchBadge(), messageHitCount, font, l.badge, l.searchBadge);
    if (activeCall)
        l.call = lane.take(14, 14);
    if (muted)
        l.mute = lane.take(12, 12);
    l.avatar = QRectF(rect.left() + 10, rect.center().y() - kAvatarSize / 2.0, kAvatarSize, kAvatarSize);
    const qreal nameLeft = l.avatar.right() + kRowsGap;
    l.name = QRectF(nameLeft, rect.top(), std::max<qreal>(0, lane.right() - nameLeft), rect.height());
    return l;
}

void DirectConversationListItem::paint(
    QPainter &painter, const QRectF &rect, const RowPalette &palette, const RowPaintState &state) const
{
    const Layout l = layout(rect, palette.font);
    const qreal dpr = state.devicePixelRatio;
    rowsDrawBackground(painter, rect, selected, searchMatch, palette, false);
    const DirectChatCompanion &companion = chat.companion();
    // A deleted account gets a ready-made spec, and its picture, name, id and presence are not
    // copied in below.
    UserAvatarSpec spec = companion.isDeleted() ? user_avatar::deleted(kAvatarSize) : UserAvatarSpec {};
    if (!companion.isDeleted()) {
        spec.imageUrl = companion.avatarUrl().value_or(QString());
        spec.name = companion.displayName();
        spec.seedId = companion.id();
        spec.size = kAvatarSize;
        // Handed on as held, including the unset state.
        spec.online = online;
    }
    const user_avatar::Colors colors { palette.brightness, palette.background, palette.deletedFill,
        palette.deletedName };
    user_avatar::paint(painter, l.avatar, spec, QImage(), colors);
    const bool unread = chat.unreadCount() > 0;
    // Deletion outranks unread for the colour, while the bold weight still follows the unread
    // count.
    const QColor nameColor = companion.isDeleted() ? palette.deletedName
        : unread                                   ? palette.strongText
                                                   : palette.secondaryText;
    rowsDrawName(painter, l.name, shownName(), searchQuery,
        rowsFont(palette.font, 14, unread ? QFont::Bold : QFont::Normal), nameColor);
    if (muted)
        rowsDrawIcon(painter, l.mute, QStringLiteral("notifications_off"), palette.secondaryText, dpr);
    if (activeCall)
        rowsDrawIcon(painter, l.call, QStringLiteral("call"), QColor::fromRgb(kCallColor), dpr);
    rowsDrawPills(painter, combinedBadge(), showsSearchBadge(), messageHitCount, l.badge, l.searchBadge, palette);
}

// PinnedThreadListItem

QList<PinnedThreadListItem::MenuEntry> PinnedThreadListItem::menuEntries() const
{
    // Entries appear just for actions that are set. The third string of each is the token choose()
    // compares against, so the two methods must be changed together.
    QList<MenuEntry> entries;
    if (onRename)
        entries.append({ QStringLiteral("Переименовать"), QStringLiteral("edit"), QStringLiteral("rename") });
    if (onUnpin)
        entries.append({ QStringLiteral("Открепить"), QStringLiteral("push_pin"), QStringLiteral("unpin") });
    return entries;
}

// Tests the callback again, so a token whose action is not set does nothing, and neither does an
// unknown one.
void PinnedThreadListItem::choose(const QString &value) const
{
    if (value == QLatin1String("rename") && onRename)
        onRename();
    else if (value == QLatin1String("unpin") && onUnpin)
        onUnpin();
}

void PinnedThreadListItem::paint(
    QPainter &painter, const QRectF &rect, const RowPalette &palette, const RowPaintState &state) const
{
    if (state.hovered)
        painter.fillRect(rect, palette.hoverBackground);
    const qreal dpr = state.devicePixelRatio;
    painter.save();
    // ConnectorPainter draws from its own origin, so the painter is moved to the connector's
    // corner and restored before the icon is placed in row coordinates.
    painter.translate(rect.left() + 8, rect.top());
    ConnectorPainter { palette.outline, last }.paint(painter, QSizeF(kThreadRowHeight, rect.height()));
    painter.restore();
    const bool unread = thread.unreadCount() > 0;
    // The connector is 28 px wide and starts at 8, so its arm ends at 36 and the icon starts 2 px
    // further, at 38. The title then begins at 38 + 12 + 6 = 56.
    const qreal iconLeft = rect.left() + 8 + kThreadRowHeight + 2;
    rowsDrawIcon(painter, QRectF(iconLeft, rect.center().y() - 6, 12, 12), QStringLiteral("forum"),
        unread ? palette.primary : palette.secondaryText, dpr);
    RowsRightLane lane(rect);
    QRectF badgeBox;
    const QString count = capCount(thread.unreadCount());
    // The pill is 14 px high here, lower than in chat rows. Its width still comes from the bold
    // measurement, although the text is drawn demi-bold.
    if (unread)
        badgeBox = lane.take(rowsPillWidth(count, palette.font), 14);
    const qreal titleLeft = iconLeft + 12 + kRowsGap;
    const QRectF title(titleLeft, rect.top(), std::max<qreal>(0, lane.right() - titleLeft), rect.height());
    painter.save();
    // Must precede the drawText() call below, which reads the font back from the painter to
    // measure the ellipsis.
    painter.setFont(rowsFont(palette.font, 12, unread ? QFont::DemiBold : QFont::Normal));
    painter.setPen(unread ? palette.strongText : palette.secondaryText);
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetricsF(painter.font()).elidedText(thread.title(), Qt::ElideRight, title.width()));
    painter.restore();
    if (unread)
        rowsDrawPill(
            painter, badgeBox, count, QColor::fromRgb(kUnreadColor), Qt::white, palette.font, 1.0, QFont::DemiBold);
}

void ConnectorPainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    QPen pen(color);
    pen.setWidthF(1);
    painter.setPen(pen);
    const qreal h = size.height();
    // The trunk spans the full height, so that it meets the trunk of the row below; for the last
    // thread it stops at the arm. At 28 by 28 it runs from y 0 to 28, or to 14 when last, and the
    // arm goes from x 20 to 28 at y 14.
    painter.drawLine(QPointF(20, 0), QPointF(20, last ? h / 2 : h));
    painter.drawLine(QPointF(20, h / 2), QPointF(size.width(), h / 2));
    painter.restore();
}

// VoiceChannelListItem

namespace {

constexpr QRgb kVoiceLiveColor = 0xFF43B581;

} // namespace

bool VoiceChannelListItem::live() const
{
    // The order matters: the optional is tested before it is dereferenced. Callers rely on this
    // and read runtime directly once live() is true.
    return runtime && runtime->active() && runtime->participantsCount() > 0;
}

QList<VoiceRuntimePreview> VoiceChannelListItem::shownPreviews() const
{
    if (!runtime || !runtime->active())
        return {};
    // mid() returns what exists when there are fewer than three previews.
    return runtime->preview().mid(0, kShownPreviews);
}

int VoiceChannelListItem::moreCount() const
{
    // Also guards the line below: a non-empty preview list means that runtime holds a value.
    if (shownPreviews().isEmpty())
        return 0;
    // With 5 participants the result is 2; with 3 or fewer it is 0.
    return std::max(0, runtime->participantsCount() - kShownPreviews);
}

int VoiceChannelListItem::height() const
{
    // Must agree with the boxes made by layout(). Three previews and a "+N" line make 32 + 4 * 22
    // + 4 = 124, while a channel without lines is 32 high and gets no bottom gap.
    const qsizetype lines = shownPreviews().size() + (moreCount() > 0 ? 1 : 0);
    return kTopHeight + int(lines) * kLineHeight + (lines > 0 ? kBottomGap : 0);
}

VoiceChannelListItem::Layout VoiceChannelListItem::layout(const QRectF &rect, const QFont &font) const
{
    Layout l;
    l.top = QRectF(rect.left(), rect.top(), rect.width(), kTopHeight);
    // The lane covers just the top strip, so the gear and count are centred beside the name and
    // not over the full height of the row.
    RowsRightLane lane(l.top);
    // The place is reserved whenever the user may edit, hovered or not, so the name and count do
    // not jump when the gear fades in.
    if (canEdit)
        l.gear = lane.take(kRowsIcon, kRowsIcon);
    if (live()) {
        // paint() builds the same string in the same font; a change to one has to be made in the
        // other or the count will no longer fit its box.
        const QString count = QStringLiteral("● ") + QString::number(runtime->participantsCount());
        l.count = lane.take(QFontMetricsF(rowsFont(font, 11, QFont::DemiBold)).horizontalAdvance(count) + 2, 14);
    }
    l.icon = QRectF(rect.left() + 12, l.top.center().y() - kRowsIcon / 2, kRowsIcon, kRowsIcon);
    const qreal nameLeft = l.icon.right() + kRowsGap;
    l.name = QRectF(nameLeft, l.top.top(), std::max<qreal>(0, lane.right() - nameLeft), kTopHeight);
    // The lines sit under the name.
    qreal y = l.top.bottom();
    const qreal right = rect.right() - kRowsPadding;
    // Adds one box per preview in the same order, which lets paint() and tapAt() use a single
    // index for both lists. With the row's top at 0 the lines start at 32, 54 and 76, and "+N" at
    // 98.
    for (qsizetype i = 0; i < shownPreviews().size(); ++i) {
        l.participants.append(QRectF(nameLeft, y, std::max<qreal>(0, right - nameLeft), kLineHeight));
        y += kLineHeight;
    }
    if (moreCount() > 0)
        l.more = QRectF(nameLeft, y, std::max<qreal>(0, right - nameLeft), kLineHeight);
    return l;
}

void VoiceChannelListItem::paint(
    QPainter &painter, const QRectF &rect, const RowPalette &palette, const RowPaintState &state) const
{
    const Layout l = layout(rect, palette.font);
    const qreal dpr = state.devicePixelRatio;
    const QColor green = QColor::fromRgb(kVoiceLiveColor);
    // The user's own channel keeps its background under the pointer; hover shows on the other
    // channels.
    if (current) {
        painter.fillRect(rect, palette.currentBackground);
        painter.fillRect(QRectF(rect.left(), rect.top() + 4, 3, rect.height() - 8), green);
    } else if (state.hovered) {
        painter.fillRect(rect, palette.hoverBackground);
    }
    const bool active = runtime && runtime->active();
    // An active runtime turns the icon green even with nobody in it, while the count below needs
    // live().
    rowsDrawIcon(painter, l.icon, QStringLiteral("volume_up"), active || current ? green : palette.secondaryText, dpr);
    painter.save();
    const QFont nameFont = rowsFont(palette.font, 14, current ? QFont::Bold : QFont::Normal);
    painter.setFont(nameFont);
    painter.setPen(current ? palette.strongText : palette.secondaryText);
    painter.drawText(l.name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetricsF(nameFont).elidedText(conversation.name(), Qt::ElideRight, l.name.width()));
    if (live()) {
        painter.setFont(rowsFont(palette.font, 11, QFont::DemiBold));
        painter.setPen(green);
        painter.drawText(l.count, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
            QStringLiteral("● ") + QString::number(runtime->participantsCount()));
    }
    painter.restore();
    if (canEdit && state.hoverFade > 0) {
        painter.save();
        // Capped at 1 and set between save and restore, so the fade does not reach the participant
        // lines drawn next.
        painter.setOpacity(std::min<qreal>(1, state.hoverFade));
        rowsDrawIcon(painter, l.gear, QStringLiteral("settings"), palette.secondaryText, dpr);
        painter.restore();
    }
    const QList<VoiceRuntimePreview> previews = shownPreviews();
    const user_avatar::Colors colors { palette.brightness, palette.background, palette.deletedFill,
        palette.deletedName };
    const QFont small = rowsFont(palette.font, 12, QFont::Normal);
    for (qsizetype i = 0; i < previews.size(); ++i) {
        const VoiceRuntimePreview &who = previews[i];
        const QRectF line = l.participants[i];
        const QRectF avatar(
            line.left(), line.center().y() - kPreviewAvatarSize / 2.0, kPreviewAvatarSize, kPreviewAvatarSize);
        const QString name = who.displayName();
        user_avatar::paint(painter, avatar, previewAvatar(who), QImage(), colors);
        const QRectF text(avatar.right() + kRowsGap, line.top(),
            std::max<qreal>(0, line.right() - avatar.right() - kRowsGap), line.height());
        painter.save();
        painter.setFont(small);
        painter.setPen(palette.secondaryText);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            QFontMetricsF(small).elidedText(name, Qt::ElideRight, text.width()));
        painter.restore();
    }
    if (moreCount() > 0) {
        painter.save();
        painter.setFont(small);
        painter.setPen(palette.secondaryText);
        painter.drawText(l.more, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            QStringLiteral("+") + QString::number(moreCount()));
        painter.restore();
    }
}

UserAvatarSpec VoiceChannelListItem::previewAvatar(const VoiceRuntimePreview &who)
{
    const QString name = who.displayName();
    UserAvatarSpec spec;
    // The id prefix decides the look. The guest branch replaces the whole spec, which is why the
    // seed is set after both branches.
    if (who.userId().startsWith(QLatin1String("g_"))) {
        spec = user_avatar::guest(who.avatarUrl().value_or(QString()), name, kPreviewAvatarSize);
    } else {
        spec.imageUrl = who.avatarUrl().value_or(QString());
        spec.name = name;
        spec.size = kPreviewAvatarSize;
    }
    spec.seedId = who.userId();
    return spec;
}

// Needs the rectangle and font used for painting, or the boxes will not match what is on screen.
// The gear is tested first, then the participant lines; anything else, including the "+N" line,
// counts as a tap on the row.
void VoiceChannelListItem::tapAt(const QRectF &rect, const QPointF &pos, const QFont &font, bool hovered) const
{
    const Layout l = layout(rect, font);
    // The target is enlarged by 4 px on each side, from 16 to 24 px square, which still fits
    // inside the 32 px top strip.
    if (canEdit && hovered && l.gear.adjusted(-4, -4, 4, 4).contains(pos)) {
        if (onEdit)
            onEdit();
        // Returns even without an edit callback, so a tap on the visible gear does not fall
        // through to the row. A participant line swallows its tap in the same way.
        return;
    }
    const QList<VoiceRuntimePreview> previews = shownPreviews();
    for (qsizetype i = 0; i < previews.size(); ++i) {
        if (!l.participants[i].contains(pos))
            continue;
        if (onOpenProfile) {
            const VoiceRuntimePreview &who = previews[i];
            onOpenProfile(who.userId(), who.username(), who.displayName(), who.avatarUrl().value_or(QString()));
        }
        return;
    }
    if (onTap)
        onTap();
}

void VoiceChannelListItem::secondaryAction() const
{
    if (canEdit && onEdit)
        onEdit();
}
