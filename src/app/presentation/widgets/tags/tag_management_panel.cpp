#include "presentation/widgets/tags/tag_management_panel.h"

#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kHeaderIconSize = 18;
} // namespace

TagManagementPanel::TagManagementPanel(
    SpaceTagsProvider *tags, QString spaceId, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , _tags(tags)
    , _spaceId(std::move(spaceId))
    , _onClose(std::move(onClose))
    , _title(new QLabel(QStringLiteral("Управление тегами"), this))
    , _close(new QToolButton(this))
{
    setObjectName(QStringLiteral("tagManagementPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    layout->setSpacing(Spacing::compact);

    auto *header = new QHBoxLayout();
    header->setSpacing(Spacing::small);
    auto *glyph = new QLabel(this);
    glyph->setPixmap(appIconPixmap(
        QStringLiteral("tag_label"), kHeaderIconSize, SpaceTagChip::defaultTagColor(), devicePixelRatioF()));
    header->addWidget(glyph);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    header->addWidget(_title, 1);
    _close->setObjectName(QStringLiteral("tagPanelClose"));
    _close->setToolTip(QStringLiteral("Закрыть"));
    _close->setAutoRaise(true);
    _close->setIcon(appIcon(
        QStringLiteral("close"), kHeaderIconSize, appTheme(this).colorScheme.onSurfaceVariant, devicePixelRatioF()));
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_onClose)
            _onClose();
    });
    header->addWidget(_close);
    layout->addLayout(header);
    layout->addStretch(1);
}
