/*
 * Builds the body of a member's sheet: who the member is, their tags, and the permissions those
 * tags add up to. One call creates the sheet, gives it a MemberPermissionsContent and opens it.
 * The content reads the tags holder in rebuild(), once at construction and again on each changed
 * signal, and swaps in a fresh body instead of patching the old one. Name, username and avatar
 * come from the SpaceMember copied at construction, so those stay as they were when the sheet
 * opened.
 */
#include "presentation/widgets/tags/member_permissions_sheet.h"

#include "presentation/providers/space_tags_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/tags/permission_toggle_list.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr qreal kInitialShare = 0.6;
constexpr qreal kLeastShare = 0.3;
constexpr qreal kGreatestShare = 0.9;
constexpr int kSheetAvatarSize = 40;

QLabel *sheetLabel(const QString &text, const char *style, QWidget *parent)
{
    // Plain text is set before the text, so a display name containing markup shows as typed. The
    // style goes along as a dynamic property; no font is set here.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty("textStyle", QString::fromLatin1(style));
    return label;
}

// Recomputed whenever the holder changes.
class MemberPermissionsContent : public QWidget
{
public:
    MemberPermissionsContent(SpaceTagsProvider &tags, SpaceMember member, NetworkImageCache *images)
        : _tags(tags)
        , _member(std::move(member))
        , _images(images)
    {
        setObjectName(QStringLiteral("memberPermissionsContent"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        _scroll = new QScrollArea(this);
        _scroll->setWidgetResizable(true);
        _scroll->setFrameShape(QFrame::NoFrame);
        outer->addWidget(_scroll);
        // With `this` as context the connection ends with the content. The rebuild deletes the old
        // body on the spot, which works because that body is display only and does not itself
        // change the holder.
        connect(&_tags, &SpaceTagsProvider::changed, this, [this] { rebuild(); });
        rebuild();
    }

    void rebuild()
    {
        const QList<SpaceTag> memberTags = _tags.tagsForUser(_member.userId());
        // The union over the tags: one with {a, b} and another with {b, c} give {a, b, c}. A
        // member without tags gets an empty set.
        QSet<QString> granted;
        for (const SpaceTag &tag : memberTags)
            granted.unite(QSet<QString>(tag.permissions.begin(), tag.permissions.end()));
        QList<SpacePermissionItem> entries;
        // Taken by value, so marking an entry leaves the catalogue alone. Whatever `granted` held
        // there is replaced by what this member's tags give.
        for (SpacePermissionItem item : _tags.permissionCatalog()) {
            if (!item.assignableToTag)
                continue;
            item.granted = granted.contains(item.code);
            entries << item;
        }

        // Starts without a parent and is filled completely before setWidget() below hands it to
        // the scroll area.
        auto *body = new QWidget();
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(Spacing::regular, 0, Spacing::regular, Spacing::regular);
        column->setSpacing(Spacing::small);
        auto *who = new QHBoxLayout();
        UserAvatarSpec spec;
        spec.imageUrl = _member.avatarUrl();
        spec.name = _member.displayName();
        spec.seedId = _member.userId();
        spec.size = kSheetAvatarSize;
        who->addWidget(new UserAvatarWithStatus(_images, spec, body));
        auto *names = new QVBoxLayout();
        names->setSpacing(0);
        auto *name = sheetLabel(_member.displayName(), TextStyleName::labelLarge, body);
        name->setObjectName(QStringLiteral("memberName"));
        names->addWidget(name);
        names->addWidget(sheetLabel(QStringLiteral("@") + _member.username(), TextStyleName::bodySmall, body));
        who->addLayout(names, 1);
        column->addLayout(who);

        if (memberTags.isEmpty()) {
            column->addWidget(sheetLabel(QStringLiteral("Нет назначенных тегов"), TextStyleName::secondary, body));
        } else {
            auto *heading = sheetLabel(QStringLiteral("ТЕГИ"), TextStyleName::labelMedium, body);
            heading->setObjectName(QStringLiteral("tagsHeading"));
            column->addWidget(heading);
            auto *chips = new QWidget(body);
            auto *flow = new ChipFlowLayout(chips, Spacing::tiny);
            flow->setContentsMargins(0, 0, 0, 0);
            for (const SpaceTag &tag : memberTags)
                flow->addWidget(new SpaceTagChip(tag, {}, true, chips));
            column->addWidget(chips);
        }
        auto *divider = new QFrame(body);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        // Separate from the check for tags: a member whose tags carry no permissions sees the
        // chips above and this line below them.
        if (granted.isEmpty()) {
            auto *none = sheetLabel(QStringLiteral("Нет прав через теги"), TextStyleName::secondary, body);
            none->setObjectName(QStringLiteral("noGrantedPermissions"));
            none->setAlignment(Qt::AlignCenter);
            column->addWidget(none);
        } else {
            column->addWidget(new PermissionToggleList(entries, granted, {}, true, body));
        }
        // The scroll area stretches a short body to its viewport; this spacer takes the spare
        // height so the rows stay at the top.
        column->addStretch(1);
        // The scroll area takes ownership and deletes the body of the previous rebuild, so no
        // pointer into a body may be kept between rebuilds.
        _scroll->setWidget(body);
    }

private:
    SpaceTagsProvider &_tags;
    SpaceMember _member;
    QPointer<NetworkImageCache> _images;
    QScrollArea *_scroll = nullptr;
};
} // namespace

DraggableSheet *showMemberPermissionsSheet(
    QWidget *context, SpaceTagsProvider &tags, const SpaceMember &member, NetworkImageCache *images)
{
    auto *sheet = new DraggableSheet(kInitialShare, kLeastShare, kGreatestShare);
    sheet->setObjectName(QStringLiteral("memberPermissionsSheet"));
    sheet->setContent(new MemberPermissionsContent(tags, member, images));
    sheet->open(context);
    return sheet;
}
