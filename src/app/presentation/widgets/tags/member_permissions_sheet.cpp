#include "presentation/widgets/tags/member_permissions_sheet.h"

#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr qreal kInitialShare = 0.6;
constexpr qreal kLeastShare = 0.3;
constexpr qreal kGreatestShare = 0.9;
} // namespace

DraggableSheet *showMemberPermissionsSheet(QWidget *context, SpaceTagsProvider *tags, const SpaceMember &member)
{
    auto *sheet = new DraggableSheet(kInitialShare, kLeastShare, kGreatestShare);
    sheet->setObjectName(QStringLiteral("memberPermissionsSheet"));
    sheet->setTitle(member.displayName());

    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::small);
    auto *username = new QLabel(QStringLiteral("@") + member.username(), content);
    username->setProperty("textStyle", QString::fromLatin1(TextStyleName::bodySmall));
    layout->addWidget(username);

    const QList<SpaceTag> memberTags = tags ? tags->tagsForUser(member.userId()) : QList<SpaceTag>();
    if (memberTags.isEmpty()) {
        layout->addWidget(new QLabel(QStringLiteral("Нет назначенных тегов"), content));
    } else {
        auto *heading = new QLabel(QStringLiteral("ТЕГИ"), content);
        heading->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelSmall));
        layout->addWidget(heading);
        auto *row = new QHBoxLayout();
        row->setSpacing(Spacing::tiny);
        for (const SpaceTag &tag : memberTags)
            row->addWidget(new SpaceTagChip(tag, {}, true, content));
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    sheet->setContent(content);
    sheet->open(context);
    return sheet;
}
