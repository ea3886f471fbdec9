/*
 * Paints a fixed notice with an icon and a line along its top edge, in the colours of the current
 * theme. Icon and text get their colour when refreshColors() runs, at construction and on theme
 * changes, while the line reads the theme at each paint.
 */
#include "presentation/widgets/messages/deleted_companion_banner.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
constexpr int kDeletedBannerIconSize = 18;
constexpr int kDeletedBannerTextPx = 14;
} // namespace

DeletedCompanionBanner::DeletedCompanionBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("deletedCompanionBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    _icon = new QLabel(this);
    _icon->setFixedSize(kDeletedBannerIconSize, kDeletedBannerIconSize);
    // Top alignment keeps the icon beside the first line when the text wraps.
    row->addWidget(_icon, 0, Qt::AlignTop);
    _text = new QLabel(kText, this);
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    QFont font = _text->font();
    font.setPixelSize(kDeletedBannerTextPx);
    _text->setFont(font);
    row->addWidget(_text, 1);
    ThemeController::follow(this, [this] { refreshColors(); });
    refreshColors();
}

void DeletedCompanionBanner::refreshColors()
{
    const QColor muted = ThemeController::of(this).current().colorScheme.onSurfaceVariant;
    _icon->setPixmap(appIconPixmap(QStringLiteral("info"), kDeletedBannerIconSize, muted, devicePixelRatioF()));
    _text->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    // The line has no stored colour, so a repaint is what brings it to the new theme.
    update();
}

void DeletedCompanionBanner::paintEvent(QPaintEvent *)
{
    // The top border.
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), ThemeController::of(this).current().colorScheme.outlineVariant);
}

#include "moc_deleted_companion_banner.cpp"
