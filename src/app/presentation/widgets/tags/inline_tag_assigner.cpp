#include "presentation/widgets/tags/inline_tag_assigner.h"

#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"

namespace {
constexpr int kGlyphSize = 12;
constexpr int kControlSize = 20;
} // namespace

InlineTagAssigner::InlineTagAssigner(SpaceTagsProvider *tags, QString spaceId, QString userId, QWidget *parent)
    : QToolButton(parent)
    , _tags(tags)
    , _spaceId(std::move(spaceId))
    , _userId(std::move(userId))
{
    setObjectName(QStringLiteral("inlineTagAssigner"));
    setFixedSize(kControlSize, kControlSize);
    setIcon(appIcon(QStringLiteral("tag_add"), kGlyphSize, appColors(this).textSecondary, devicePixelRatioF()));
    setIconSize(QSize(kGlyphSize, kGlyphSize));
}
