#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"
#include "domain/entities/notification_settings.h"
#include "domain/entities/thread_info.h"
#include "domain/entities/voice_runtime.h"
#include "theme/color_scheme.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QWidget;
struct UserAvatarSpec;

// The rows of the conversations side panel. Each row is a value the panel
// fills in full; it draws only what it holds and runs only the actions it
// holds. The panel's list paints them (no widget per row).
namespace conversation_rows {

inline constexpr int kRowHeight = 32;
inline constexpr int kThreadRowHeight = 28;
inline constexpr int kAvatarSize = 20;
inline constexpr QRgb kMentionColor = 0xFF5865F2;
inline constexpr QRgb kActivityColor = 0xFFFAA61A;
inline constexpr QRgb kUnreadColor = 0xFF3AB8A0;
inline constexpr QRgb kAccentColor = 0xFF2BA9B3;
inline constexpr QRgb kCallColor = 0xFF57F287;
inline constexpr QRgb kHighlightColor = 0xFFFFC107;
inline constexpr qreal kMutedBadgeOpacity = 0.4;
inline constexpr qreal kHighlightOpacity = 0.45;
inline const QString kDeletedAccountName = QStringLiteral("Удалённый аккаунт");

// The number as drawn: itself up to 99, "99+" from 100 on.
QString capCount(int count);

// The part of `name` that the trimmed query marks: the first occurrence,
// matched without regard to case on the name itself, so the range always
// lies within the name. None for an empty query or no match.
struct HighlightRange
{
    int start = 0;
    int length = 0;
    bool operator==(const HighlightRange &) const = default;
};
std::optional<HighlightRange> nameHighlight(const QString &name, const QString &query);

// The combined counter pill of a row.
struct RowBadge
{
    QString text;
    QRgb color = kUnreadColor;
    QString tooltip;
    qreal opacity = 1.0;
    bool operator==(const RowBadge &) const = default;
};

// What the painter needs of the theme.
struct RowPalette
{
    Brightness brightness = Brightness::light;
    QColor background;
    QColor strongText;
    QColor secondaryText;
    QColor selectedBackground;
    QColor searchMatchBackground;
    QColor hoverBackground;
    QColor outline;
    QColor primary;
    // A deleted companion's name, and its avatar's disc.
    QColor deletedName;
    QColor deletedFill;
    // The user's own voice channel.
    QColor currentBackground;
    QFont font;
};
RowPalette rowPalette(const QWidget *widget = nullptr);

struct RowPaintState
{
    bool hovered = false;
    // How far a hover-only control has faded in, 0 to 1.
    qreal hoverFade = 0;
    qreal devicePixelRatio = 1.0;
};

} // namespace conversation_rows

// A chat or channel.
struct ConversationListItem
{
    Conversation conversation;
    bool selected = false;
    std::function<void()> onTap;
    QString searchQuery;
    int messageHitCount = 0;
    bool searchMatch = false;
    bool canEdit = false;
    std::function<void()> onEdit;
    bool activeCall = false;
    bool muted = false;
    bool mentionsSuppressed = false;
    std::optional<QDateTime> mutedUntil;
    std::optional<NotificationLevel> notificationLevel;
    int unreadThreadCount = 0;

    std::optional<conversation_rows::RowBadge> combinedBadge() const;
    bool showsSearchBadge() const;

    struct Layout
    {
        QRectF icon, name, gear, threadChip, call, mute, searchBadge, badge;
    };
    Layout layout(const QRectF &rect, const QFont &font) const;
    void paint(QPainter &painter, const QRectF &rect, const conversation_rows::RowPalette &palette,
        const conversation_rows::RowPaintState &state) const;
    // A right click or a long press: the edit action, only for a user who may edit.
    void secondaryAction() const;
};

// A one-to-one chat.
struct DirectConversationListItem
{
    DirectChat chat;
    bool selected = false;
    std::function<void()> onTap;
    std::function<void()> onAvatarTap;
    QString searchQuery;
    int messageHitCount = 0;
    bool searchMatch = false;
    std::optional<bool> online;
    bool activeCall = false;
    bool muted = false;
    std::optional<QDateTime> mutedUntil;
    std::optional<NotificationLevel> notificationLevel;

    QString shownName() const;
    std::optional<conversation_rows::RowBadge> combinedBadge() const;
    bool showsSearchBadge() const;
    // A deleted companion's avatar takes no taps.
    bool avatarTappable() const { return !chat.companion().isDeleted(); }

    struct Layout
    {
        QRectF avatar, name, mute, call, searchBadge, badge;
    };
    Layout layout(const QRectF &rect, const QFont &font) const;
    void paint(QPainter &painter, const QRectF &rect, const conversation_rows::RowPalette &palette,
        const conversation_rows::RowPaintState &state) const;
};

// A pinned thread under its conversation.
struct PinnedThreadListItem
{
    ThreadInfo thread;
    bool last = false;
    std::function<void()> onTap;
    std::function<void()> onUnpin;
    std::function<void()> onRename;

    struct MenuEntry
    {
        QString text;
        QString icon;
        QString value;
        bool operator==(const MenuEntry &) const = default;
    };
    // Empty without a rename and an unpin action: no menu opens then.
    QList<MenuEntry> menuEntries() const;
    void choose(const QString &value) const;

    void paint(QPainter &painter, const QRectF &rect, const conversation_rows::RowPalette &palette,
        const conversation_rows::RowPaintState &state) const;
};

// The tee (or, for the last thread, the elbow) that joins the pinned threads
// of one conversation into a tree.
struct ConnectorPainter
{
    QColor color;
    bool last = false;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const ConnectorPainter &previous) const
    {
        return previous.color != color || previous.last != last;
    }
};

// A voice channel: its name and, while a room is live, how many are in it and
// the first three of them, one line each, with "+N" for the rest.
struct VoiceChannelListItem
{
    static constexpr int kTopHeight = conversation_rows::kRowHeight;
    static constexpr int kLineHeight = 22;
    static constexpr int kPreviewAvatarSize = 18;
    static constexpr int kShownPreviews = 3;
    static constexpr int kBottomGap = 4;
    static constexpr qint64 kGearFadeMs = 150;

    Conversation conversation;
    // The user's own channel, connected or connecting.
    bool current = false;
    std::optional<VoiceRuntime> runtime;
    std::function<void()> onTap;
    bool canEdit = false;
    std::function<void()> onEdit;
    std::function<void(QString userId, QString userName, QString displayName, QString avatarUrl)> onOpenProfile;

    // Live: active with someone in it; the count shows then.
    bool live() const;
    // The participant lines: the first three previews of an active runtime.
    QList<VoiceRuntimePreview> shownPreviews() const;
    // The "+N" under the lines, from the count rather than the previews; 0 for none.
    int moreCount() const;
    int height() const;
    // A participant line's avatar; a guest ("g_" id) has the guest look.
    static UserAvatarSpec previewAvatar(const VoiceRuntimePreview &who);

    struct Layout
    {
        QRectF top, icon, name, count, gear, more;
        QList<QRectF> participants;
    };
    Layout layout(const QRectF &rect, const QFont &font) const;
    void paint(QPainter &painter, const QRectF &rect, const conversation_rows::RowPalette &palette,
        const conversation_rows::RowPaintState &state) const;
    // A tap at `pos`: the gear (only while it shows), a participant line, else the row.
    void tapAt(const QRectF &rect, const QPointF &pos, const QFont &font, bool hovered) const;
    // A right click or a long press: the settings, only for a user who may edit.
    void secondaryAction() const;
};
