/*
 * Draws the two side-by-side cards for choosing a public or a private conversation. The cards
 * paint their own icon, title and description, so heightForWidth has to add up the same paddings,
 * gaps and line heights that paintEvent steps through. A tap runs from mouseReleaseEvent through
 * the tapped signal to the onChanged callback; the highlighted card changes only when setPublic is
 * called.
 */
#include "presentation/widgets/conversations/conversation_type_selector.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {
constexpr int kTypeCardPadding = 12;
constexpr int kTypeCardIconSize = 24;
constexpr int kTypeCardGap = 6;
constexpr int kTypeCardRadius = 12;
constexpr int kTypeCardsSpacing = 12;
constexpr double kTypeCardTint = 0.10;
} // namespace

ConversationTypeCard::ConversationTypeCard(QString title, QString description, QString iconName, QWidget *parent)
    : QWidget(parent)
    , _title(std::move(title))
    , _description(std::move(description))
    , _iconName(std::move(iconName))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Colours are looked up while painting, so a repaint is enough to pick up new ones.
    ThemeController::follow(this, [this] { update(); });
}

void ConversationTypeCard::setSelected(bool selected)
{
    if (_selected == selected)
        return;
    _selected = selected;
    // A repaint is enough, since the card's height does not depend on whether it is selected.
    update();
}

QColor ConversationTypeCard::borderColor() const
{
    return _selected ? ConversationTypeSelector::kAccent : appTheme(this).colorScheme.outline;
}

QFont ConversationTypeCard::titleFont() const
{
    QFont f = font();
    f.setBold(true);
    return f;
}

QFont ConversationTypeCard::descriptionFont() const
{
    // QFont reports a point size of -1 when its size was set in pixels, which picks the second
    // branch. A 10 pt font becomes 8.5 pt and a 14 px font becomes 12 px (11.9 rounded); the pixel
    // size never drops below 1.
    QFont f = font();
    // Small type, whether the theme sizes fonts in points or in pixels.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 0.85);
    else
        f.setPixelSize(qMax(1, qRound(f.pixelSize() * 0.85)));
    return f;
}

QStringList ConversationTypeCard::descriptionLines(int width) const
{
    QStringList lines;
    const QFontMetrics metrics(descriptionFont());
    QTextLayout layout(_description, descriptionFont());
    layout.beginLayout();
    while (lines.size() < 2) {
        // The line is invalid once the text is used up, so a short description gives one line and
        // the card becomes lower.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textLength is read, because it decides how many characters
        // fit on this line and so where the next one starts.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The last line takes the rest of the text, cut to fit.
            lines << metrics.elidedText(_description.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << _description.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ConversationTypeCard::heightForWidth(int width) const
{
    // For a width of 200 the text gets 200 - 24 = 176 pixels. The fixed parts add up to 24 + 24 +
    // 6 + 6 = 60, to which the title height and one or two description lines are added. Very
    // narrow widths still lay out with 1 pixel.
    const int inner = qMax(1, width - 2 * kTypeCardPadding);
    const int lines = int(descriptionLines(inner).size());
    return 2 * kTypeCardPadding + kTypeCardIconSize + kTypeCardGap + QFontMetrics(titleFont()).height() + kTypeCardGap
        + lines * QFontMetrics(descriptionFont()).lineSpacing();
}

QSize ConversationTypeCard::sizeHint() const
{
    return QSize(200, heightForWidth(200));
}

QSize ConversationTypeCard::minimumSizeHint() const
{
    return QSize(120, heightForWidth(120));
}

void ConversationTypeCard::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so the rectangle is inset by half its width: 0.5 for the
    // normal border and 1 for the selected one. Otherwise the outer half of the stroke would be
    // clipped.
    const qreal half = borderWidth() / 2.0;
    p.setPen(QPen(borderColor(), borderWidth()));
    p.setBrush(_selected ? withAlpha(ConversationTypeSelector::kAccent, kTypeCardTint) : theme.colorScheme.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kTypeCardRadius, kTypeCardRadius);

    const QColor iconColor = _selected ? ConversationTypeSelector::kAccent : theme.colorScheme.onSurfaceVariant;
    const QColor titleColor = _selected ? ConversationTypeSelector::kAccent : theme.colorScheme.onSurface;
    // y walks down the card: the icon starts at 12, the title at 12 + 24 + 6 = 42, and the
    // description 6 pixels below the title. A change to these steps needs the same change in
    // heightForWidth.
    int y = kTypeCardPadding;
    p.drawPixmap(kTypeCardPadding, y, appIconPixmap(_iconName, kTypeCardIconSize, iconColor, devicePixelRatioF()));
    y += kTypeCardIconSize + kTypeCardGap;
    const int inner = width() - 2 * kTypeCardPadding;
    p.setFont(titleFont());
    p.setPen(titleColor);
    const QFontMetrics titleMetrics(titleFont());
    p.drawText(QRect(kTypeCardPadding, y, inner, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(_title, Qt::ElideRight, inner));
    y += titleMetrics.height() + kTypeCardGap;
    p.setFont(descriptionFont());
    p.setPen(theme.colorScheme.onSurfaceVariant);
    const QFontMetrics descriptionMetrics(descriptionFont());
    for (const QString &line : descriptionLines(inner)) {
        p.drawText(QRect(kTypeCardPadding, y, inner, descriptionMetrics.lineSpacing()),
            Qt::AlignLeft | Qt::AlignVCenter, line);
        y += descriptionMetrics.lineSpacing();
    }
}

void ConversationTypeCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the card before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

ConversationTypeSelector::ConversationTypeSelector(bool isPublic, std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent)
    , _onChanged(std::move(onChanged))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);
    _heading = new QLabel(QStringLiteral("Тип беседы"), this);
    QFont bold = _heading->font();
    bold.setBold(true);
    _heading->setFont(bold);
    column->addWidget(_heading);

    auto *row = new QHBoxLayout;
    row->setSpacing(kTypeCardsSpacing);
    _public = new ConversationTypeCard(QStringLiteral("Публичная"),
        QStringLiteral("Любой участник пространства может присоединиться и видеть сообщения"), QStringLiteral("tag"),
        this);
    _private = new ConversationTypeCard(QStringLiteral("Приватная"),
        QStringLiteral("Только приглашённые участники видят сообщения"), QStringLiteral("lock"), this);
    row->addWidget(_public, 1);
    row->addWidget(_private, 1);
    column->addLayout(row);

    // The handler only reports the value. The highlight stays as it was until the owner calls
    // setPublic.
    connect(_public, &ConversationTypeCard::tapped, this, [this] {
        if (_onChanged)
            _onChanged(true);
    });
    connect(_private, &ConversationTypeCard::tapped, this, [this] {
        if (_onChanged)
            _onChanged(false);
    });
    // Sets the first highlight without calling _onChanged.
    setPublic(isPublic);
}

void ConversationTypeSelector::setPublic(bool isPublic)
{
    _public->setSelected(isPublic);
    _private->setSelected(!isPublic);
}

bool ConversationTypeSelector::isPublicShown() const
{
    // Asking one card is enough, because setPublic gives the two cards opposite states.
    return _public->isSelected();
}

#include "moc_conversation_type_selector.cpp"
