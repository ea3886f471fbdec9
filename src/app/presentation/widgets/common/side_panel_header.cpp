/*
 * Builds the top of a side panel from plain Qt widgets: an optional header bar and a thin progress
 * line. addSidePanelTop calls buildSidePanelHeader when a header is given, then puts the bar and
 * the line into the caller's layout in that order. Both functions return raw pointers to widgets
 * that the panel's widget tree owns.
 */
#include "presentation/widgets/common/side_panel_header.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/linear_progress_bar.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kSideHeaderRightPadding = 8;
} // namespace

SidePanelHeaderBar buildSidePanelHeader(QWidget *panel, const SidePanelHeader &header, std::function<void()> onClose)
{
    // Colours and pixel ratio are read once here and fixed into the style sheet and the pixmaps.
    const AppThemeData &theme = ThemeController::of(panel).current();
    const qreal ratio = panel->devicePixelRatioF();
    auto *bar = new QWidget(panel);
    bar->setObjectName(header.barName);
    bar->setFixedHeight(SidePanelHeader::kHeight);
    // Without this attribute a plain QWidget would not paint the border its style sheet asks for.
    bar->setAttribute(Qt::WA_StyledBackground);
    // The #name selector keeps the line on the bar itself, off the labels and button inside it, so
    // barName must be usable as a style sheet id.
    bar->setStyleSheet(QStringLiteral("#%1 { border-bottom: 1px solid %2; }")
                           .arg(header.barName, theme.colorScheme.outlineVariant.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(SidePanelHeader::kLeftPadding, 0, kSideHeaderRightPadding, 0);
    auto *icon = new QLabel(bar);
    icon->setPixmap(appIconPixmap(header.icon, SidePanelHeader::kIconSize, header.accent, ratio));
    row->addWidget(icon);
    auto *title = new QLabel(header.title, bar);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    // The stretch gives the title all spare width, which pushes the close button to the right
    // edge.
    row->addWidget(title, 1);
    auto *close = new QToolButton(bar);
    close->setObjectName(header.closeName);
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Закрыть"));
    close->setIcon(appIcon(QStringLiteral("close"), SidePanelHeader::kIconSize, theme.colorScheme.onSurface, ratio));
    // With the bar as context, the connection ends when the bar is destroyed.
    QObject::connect(close, &QToolButton::clicked, bar, std::move(onClose));
    row->addWidget(close);
    return { bar, close };
}

SidePanelTop addSidePanelTop(
    QVBoxLayout *root, QWidget *panel, const std::optional<SidePanelHeader> &header, std::function<void()> onClose)
{
    SidePanelTop top;
    // Without a header onClose is dropped and close stays null, so callers must test it before
    // use.
    if (header) {
        const SidePanelHeaderBar bar = buildSidePanelHeader(panel, *header, std::move(onClose));
        top.close = bar.close;
        root->addWidget(bar.bar);
    }
    top.progress = new LinearProgressBar(panel);
    top.progress->setFixedHeight(2);
    root->addWidget(top.progress);
    return top;
}
