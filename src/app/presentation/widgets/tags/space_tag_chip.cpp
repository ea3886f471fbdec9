/*
 * Paints one tag as a rounded chip: an optional glyph, the name on a single line, and an optional
 * close glyph. The size hints reserve the same paddings, gaps and icon sizes that the rect methods
 * later divide up at the actual width, so a change to one side needs the other. When the chip is
 * narrower than its hint, the name alone gives way and is elided. Colour, name and icon key each
 * pass through a static helper that maps unusual input to something paintable.
 */
#include "presentation/widgets/tags/space_tag_chip.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/spacing.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QtMath>

namespace {
constexpr qreal kCornerRadius = 4;
constexpr qreal kFillOpacity = 0.14;
constexpr qreal kBorderOpacity = 0.35;
constexpr int kNamePixelSize = 12;
constexpr int kVerticalPadding = Spacing::hairline;

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(opacity);
    return color;
}
} // namespace

SpaceTagChip::SpaceTagChip(SpaceTag tag, RemoveAction onRemove, bool compact, QWidget *parent)
    : QWidget(parent)
    , _tag(std::move(tag))
    , _onRemove(std::move(onRemove))
    , _compact(compact)
{
    setObjectName(QStringLiteral("spaceTagChip"));
    // The chip may shrink below its hint but not grow past it, and its height is fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Rich text on purpose, so a name like "<b>x</b>" shows as typed.
    setToolTip(QStringLiteral("<p>") + oneLine(_tag.name).toHtmlEscaped() + QStringLiteral("</p>"));
    repaintOnThemeChange(this);
}

QColor SpaceTagChip::tagColor(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return defaultTagColor();
    // The pattern has already ensured six hex digits, so the conversion can't fail. " #1E90FF " is
    // trimmed and gives 30, 144, 255; "#FFF" or "red" got the default colour above.
    return QColor::fromRgb(trimmed.mid(1).toUInt(nullptr, 16));
}

QString SpaceTagChip::oneLine(const QString &name)
{
    QString line = name;
    // Replaces one character by one space, so the length stays the same: "a", line feed, "b"
    // becomes "a b".
    for (QChar &c : line) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return line;
}

QString SpaceTagChip::iconName(const QString &key)
{
    // An empty key means no icon and no space kept for one. "Star" gives "tag_star", while any
    // other unknown key gets the general "tag_label".
    if (key.isEmpty())
        return {};
    const QString lower = key.toLower();
    for (const char *known : { "shield", "star", "bolt", "megaphone" }) {
        if (lower == QLatin1String(known))
            return QStringLiteral("tag_") + lower;
    }
    return QStringLiteral("tag_label");
}

int SpaceTagChip::horizontalPadding() const
{
    return _compact ? Spacing::tiny + Spacing::hairline : Spacing::compact;
}

int SpaceTagChip::gap() const
{
    return _compact ? Spacing::hairline : Spacing::tiny;
}

QFont SpaceTagChip::nameFont() const
{
    // The size follows the user's text scale: 12 at a scale of 1.5 is 18. Compact chips use the
    // lighter weight.
    return appFont(kNamePixelSize * ThemeController::of(this).textScale(), _compact ? 400 : 500);
}

QSize SpaceTagChip::sizeHint() const
{
    const QFontMetricsF metrics(nameFont());
    // Fractional advances round up, so the whole name fits at this width.
    int width = 2 * horizontalPadding() + qCeil(metrics.horizontalAdvance(oneLine(_tag.name))) + 1;
    if (!iconName(_tag.icon).isEmpty())
        width += iconSize() + gap();
    if (hasRemoveControl())
        width += iconSize() + gap();
    // The taller of text line and icon sets the height, so a chip is equally high with and without
    // an icon.
    const int height = qMax(qCeil(metrics.height()), iconSize()) + 2 * kVerticalPadding;
    return QSize(width, height);
}

QSize SpaceTagChip::minimumSizeHint() const
{
    // Never narrower than its glyphs and the ellipsis.
    const QFontMetrics metrics(nameFont());
    int width = 2 * horizontalPadding() + metrics.horizontalAdvance(QStringLiteral("…"));
    if (!iconName(_tag.icon).isEmpty())
        width += iconSize() + gap();
    if (hasRemoveControl())
        width += iconSize() + gap();
    return QSize(width, sizeHint().height());
}

QRect SpaceTagChip::iconRect() const
{
    // A null rect stands for "no icon"; nameRect() tests for it to decide where the name starts.
    if (iconName(_tag.icon).isEmpty())
        return {};
    return QRect(horizontalPadding(), (height() - iconSize()) / 2, iconSize(), iconSize());
}

QRect SpaceTagChip::removeRect() const
{
    if (!hasRemoveControl())
        return {};
    return QRect(width() - horizontalPadding() - iconSize(), (height() - iconSize()) / 2, iconSize(), iconSize());
}

QRect SpaceTagChip::nameRect() const
{
    int left = horizontalPadding();
    // QRect::right() is the last pixel inside, hence the 1: an icon at 8, 14 wide, has right() 21,
    // and the name starts at 22 plus the gap.
    if (!iconRect().isNull())
        left = iconRect().right() + 1 + gap();
    int right = width() - horizontalPadding();
    if (!removeRect().isNull())
        right = removeRect().left() - gap();
    // Clamped at zero, for a chip squeezed to less than its paddings and glyphs.
    return QRect(left, 0, qMax(0, right - left), height());
}

QString SpaceTagChip::displayedName() const
{
    return QFontMetrics(nameFont()).elidedText(oneLine(_tag.name), Qt::ElideRight, nameRect().width());
}

void SpaceTagChip::paintEvent(QPaintEvent *)
{
    const QColor color = tagColor(_tag.color);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(color, kBorderOpacity), 1));
    p.setBrush(withOpacity(color, kFillOpacity));
    // Half a pixel inward puts the 1-wide border on pixel centres: a chip 80 wide is outlined from
    // 0.5 to 79.5, so the line is neither clipped nor smeared over two pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);

    const qreal ratio = devicePixelRatioF();
    if (const QString icon = iconName(_tag.icon); !icon.isEmpty())
        p.drawPixmap(iconRect().topLeft(), appIconPixmap(icon, iconSize(), color, ratio));
    p.setFont(nameFont());
    p.setPen(color);
    p.drawText(nameRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayedName());
    if (hasRemoveControl())
        p.drawPixmap(removeRect().topLeft(), appIconPixmap(QStringLiteral("close"), iconSize(), color, ratio));
}

void SpaceTagChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && hasRemoveControl() && removeRect().contains(event->position().toPoint())) {
        // The action may remove the chip itself.
        const RemoveAction action = _onRemove;
        action();
        // Returns without touching a member or the base class, as the chip may no longer exist
        // after the action.
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

#include "moc_space_tag_chip.cpp"
