/*
 * Turns a space's activity summary into small pills, then measures and paints them.
 * buildSpaceBadges() decides which pills exist, spaceBadgesWidth() tells a layout how much room
 * they take, and paintSpaceBadges() draws them. Measuring and painting share one font and one
 * width function, so the reserved room matches what is drawn; change them together.
 * SpaceBadgesView wraps the same functions for use as a widget.
 */
#include "presentation/widgets/spaces/space_badges.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/spacing.h"
#include "theme/text_theme.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>

namespace {
QFont spaceBadgeFont()
{
    return appFont(SpaceBadgeMetrics::fontPixels, QFont::Bold);
}

// The width is at least the height, so a short number gives a circle: text 5 pixels wide needs 5 +
// 2 * 6 = 17 and is raised to 18.
int spaceBadgeWidth(const SpaceBadge &badge, const QFontMetrics &metrics)
{
    int content = metrics.horizontalAdvance(badge.text);
    if (badge.kind == SpaceBadge::Kind::voice)
        content += SpaceBadgeMetrics::iconSize + Spacing::hairline;
    return qMax(SpaceBadgeMetrics::height, content + 2 * SpaceBadgeMetrics::padding);
}
// The white microphone of the voice pill, rendered once per pixel ratio.
const QPixmap &micPixmap(qreal devicePixelRatio)
{
    static QHash<qreal, QPixmap> rendered;
    auto found = rendered.find(devicePixelRatio);
    if (found == rendered.end()) {
        found = rendered.insert(devicePixelRatio,
            appIconPixmap(QStringLiteral("mic"), SpaceBadgeMetrics::iconSize, Qt::white, devicePixelRatio));
    }
    return *found;
}
} // namespace

QString spaceBadgeCount(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

// The voice pill comes first. It appears when a channel is active but shows the number of people,
// without the "99+" cap and without fading for a muted space.
QList<SpaceBadge> buildSpaceBadges(const SpaceActivitySummary &summary, bool muted)
{
    QList<SpaceBadge> badges;
    if (summary.activeVoiceChannels() > 0) {
        badges.append({ SpaceBadge::Kind::voice, QString::number(summary.activeVoiceParticipants()),
            SpaceBadgeColors::voice, 1.0 });
    }
    // Summed in 64 bits: the server's counters are taken as sent.
    const qint64 waiting = qint64(summary.unreadCount()) + summary.attentionCount();
    // Mentions alone make no pill: with nothing unread and no attention items the sum is 0.
    if (waiting > 0) {
        // The strongest reason picks the colour: 3 unread, 2 attention items and 1 mention show
        // "5" in the mention colour.
        QRgb color = SpaceBadgeColors::unread;
        if (summary.mentionCount() >= 1)
            color = SpaceBadgeColors::mention;
        else if (summary.attentionCount() >= 1)
            color = SpaceBadgeColors::attention;
        // Limiting to 100 before narrowing keeps huge sums within int and still yields "99+".
        badges.append({ SpaceBadge::Kind::count, spaceBadgeCount(int(qMin<qint64>(waiting, 100))), color,
            muted ? SpaceBadgeMetrics::mutedOpacity : 1.0 });
    }
    return badges;
}

std::optional<SpaceBadge> crossSpaceMentionBadge(int mentions)
{
    if (mentions < 1)
        return std::nullopt;
    return SpaceBadge { SpaceBadge::Kind::count, spaceBadgeCount(mentions), SpaceBadgeColors::mention, 1.0 };
}

int spaceBadgesWidth(const QList<SpaceBadge> &badges)
{
    if (badges.isEmpty())
        return 0;
    const QFontMetrics metrics(spaceBadgeFont());
    // Gaps lie between pills only: widths of 18 and 30 make 18 + 4 + 30 = 52.
    int width = SpaceBadgeMetrics::gap * int(badges.size() - 1);
    for (const SpaceBadge &badge : badges)
        width += spaceBadgeWidth(badge, metrics);
    return width;
}

void paintSpaceBadges(
    QPainter &painter, qreal left, qreal centerY, const QList<SpaceBadge> &badges, qreal devicePixelRatio)
{
    if (badges.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = spaceBadgeFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    qreal x = left;
    for (const SpaceBadge &badge : badges) {
        const int width = spaceBadgeWidth(badge, metrics);
        const QRectF pill(x, centerY - SpaceBadgeMetrics::height / 2.0, width, SpaceBadgeMetrics::height);
        // Opacity is set anew for each pill, so a faded one does not affect the next.
        painter.setOpacity(badge.opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(badge.color));
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        QRectF text = pill.adjusted(SpaceBadgeMetrics::padding, 0, -SpaceBadgeMetrics::padding, 0);
        if (badge.kind == SpaceBadge::Kind::voice) {
            const QPixmap &mic = micPixmap(devicePixelRatio);
            painter.drawPixmap(QPointF(text.left(), centerY - SpaceBadgeMetrics::iconSize / 2.0), mic);
            // The number is centred in what remains to the right of the microphone;
            // spaceBadgeWidth() added the same amount.
            text.setLeft(text.left() + SpaceBadgeMetrics::iconSize + Spacing::hairline);
        }
        painter.setPen(Qt::white);
        painter.drawText(text, Qt::AlignCenter, badge.text);
        x += width + SpaceBadgeMetrics::gap;
    }
    painter.restore();
}

// Starts hidden because there are no pills yet; setBadges() shows it once there are.
SpaceBadgesView::SpaceBadgesView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

// An equal list causes no layout or repaint. Otherwise updateGeometry() is needed because the
// fixed size policy takes its width from sizeHint(), which depends on the pills.
void SpaceBadgesView::setBadges(QList<SpaceBadge> badges)
{
    if (badges == _badges)
        return;
    _badges = std::move(badges);
    setVisible(!_badges.isEmpty());
    updateGeometry();
    update();
}

QSize SpaceBadgesView::sizeHint() const
{
    return QSize(spaceBadgesWidth(_badges), SpaceBadgeMetrics::height);
}

void SpaceBadgesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSpaceBadges(painter, 0, height() / 2.0, _badges, devicePixelRatioF());
}

#include "moc_space_badges.cpp"
