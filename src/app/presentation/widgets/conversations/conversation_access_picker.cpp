/*
 * Builds the picking body and holds the chosen user and tag ids, while the picker of the open tab
 * only reports changes. Those reports and the chips' close buttons both lead to
 * setSelectedUserIds() or setSelectedTagIds(), which store the ids, hand them to the open picker,
 * rebuild the chips and emit selectionChanged(). Members and tags that a picker resolves are
 * cached here by id and outlive it, since showPicker() destroys the picker on a change of tab. A
 * chip can be drawn only for an id found in those caches.
 */
#include "presentation/widgets/conversations/conversation_access_picker.h"
#include "presentation/providers/space_tags_provider.h"

#include "core/time/clock.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/tags/conversation_tag_selector.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kPickerChipAvatar = 20;
constexpr int kPickerHeaderIcon = 20;
constexpr int kPickerTabIcon = 18;

// The object name "chipLabel" is how chipLabels() finds the text again. An empty `onRemove` leaves
// out the close button.
QWidget *pickerMemberChip(const SpaceMember *member, const QString &seed, const QString &label,
    std::function<void()> onRemove, QWidget *parent)
{
    auto *chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("memberChip"));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    auto *avatar = new AppAvatar(chip);
    avatar->setDiameter(kPickerChipAvatar);
    // Named after the member rather than the label, because the label may be "Вы".
    avatar->setName(member ? member->displayName() : label);
    avatar->setSeed(seed);
    row->addWidget(avatar);
    auto *text = new QLabel(chip);
    text->setObjectName(QStringLiteral("chipLabel"));
    // Plain text keeps a name that looks like markup from being rendered as such.
    text->setTextFormat(Qt::PlainText);
    text->setText(label);
    row->addWidget(text);
    if (onRemove) {
        auto *remove = new QToolButton(chip);
        remove->setAutoRaise(true);
        remove->setIcon(appIcon(QStringLiteral("close"), 14, appTheme(parent).colorScheme.onSurfaceVariant));
        QObject::connect(remove, &QToolButton::clicked, chip, [onRemove] { onRemove(); });
        row->addWidget(remove);
    }
    return chip;
}
} // namespace

ConversationAccessPicker::ConversationAccessPicker(
    ConversationMemberSelector::MembersFactory makeMembers, SpaceTagsProvider &tags, Options options, QWidget *parent)
    : QWidget(parent)
    , _makeMembers(std::move(makeMembers))
    , _tags(tags)
    , _options(std::move(options))
    , _tab(_options.initialTab)
{
    // Has to precede showPicker(), which hands `_userIds` to the first picker.
    if (_options.currentUserId)
        _userIds << *_options.currentUserId;
    const AppThemeData &theme = appTheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(Spacing::regular, Spacing::small, Spacing::regular, Spacing::small);
    column->setSpacing(Spacing::small);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(
        appIconPixmap(_options.type == ConversationType::voice ? QStringLiteral("mic") : QStringLiteral("lock"),
            kPickerHeaderIcon, theme.colorScheme.onSurfaceVariant, devicePixelRatioF()));
    header->addWidget(icon);
    _headerName = new QLabel(this);
    _headerName->setTextFormat(Qt::PlainText);
    _headerName->setText(_options.conversationName);
    // The label's width hint is ignored, so a long name cannot widen the picker; the tooltip has
    // it in full.
    _headerName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _headerName->setToolTip(_options.conversationName);
    header->addWidget(_headerName, 1);
    column->addLayout(header);

    _selection = new QWidget(this);
    auto *selectionColumn = new QVBoxLayout(_selection);
    selectionColumn->setContentsMargins(0, 0, 0, 0);
    _count = new QLabel(_selection);
    selectionColumn->addWidget(_count);
    _chips = new QWidget(_selection);
    // The layout installs itself on `_chips`, and rebuildSelection() relies on its being of this
    // type.
    new ChipFlowLayout(_chips);
    selectionColumn->addWidget(_chips);
    column->addWidget(_selection);

    auto *tabs = new QHBoxLayout;
    _membersButton = new QPushButton(appIcon(QStringLiteral("group"), kPickerTabIcon, theme.colorScheme.onSurface),
        QStringLiteral("Участники"), this);
    _tagsButton = new QPushButton(appIcon(QStringLiteral("tag_label"), kPickerTabIcon, theme.colorScheme.onSurface),
        QStringLiteral("Теги"), this);
    for (QPushButton *button : { _membersButton, _tagsButton }) {
        button->setCheckable(true);
        button->setFlat(true);
        tabs->addWidget(button, 1);
    }
    column->addLayout(tabs);
    connect(_membersButton, &QPushButton::clicked, this, [this] { setActiveTab(membersTab); });
    connect(_tagsButton, &QPushButton::clicked, this, [this] { setActiveTab(tagsTab); });

    _banner = new ErrorMessageBanner(QString(), this);
    _banner->setVisible(false);
    column->addWidget(_banner);
    // Keeps the place between banner and hint, so that a picker created later still lands there.
    _pickerSlot = new QVBoxLayout;
    column->addLayout(_pickerSlot, 1);
    _hint = new QLabel(_options.hint, this);
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    column->addWidget(_hint);

    // The picker comes first, so a selected entry it resolves while being built already gets its
    // chip in the rebuild.
    showPicker();
    rebuildSelection();
}

std::optional<SpaceMember> ConversationAccessPicker::resolvedMember(const QString &userId) const
{
    // Empty until a picker has reported this member; deselecting the member does not remove the
    // entry.
    const auto it = _members.constFind(userId);
    return it == _members.constEnd() ? std::nullopt : std::optional<SpaceMember>(*it);
}

std::optional<SpaceTag> ConversationAccessPicker::resolvedTag(const QString &tagId) const
{
    const auto it = _tagsById.constFind(tagId);
    return it == _tagsById.constEnd() ? std::nullopt : std::optional<SpaceTag>(*it);
}

void ConversationAccessPicker::setActiveTab(Tab tab)
{
    // The open picker keeps its state, but the chips are redrawn, which picks up tags resolved
    // since the last rebuild.
    if (tab == _tab && (_memberSelector || _tagSelector)) {
        rebuildSelection();
        return;
    }
    _tab = tab;
    showPicker();
    rebuildSelection();
}

void ConversationAccessPicker::setError(const std::optional<QString> &error)
{
    _banner->setMessage(error.value_or(QString()));
    // Visibility follows the presence of an error, not its text, so an empty message still shows
    // the box.
    _banner->setVisible(error.has_value());
}

void ConversationAccessPicker::showPicker()
{
    // The member picker starts afresh (empty search, new load) each time.
    delete _memberSelector;
    // Cleared at once because setSelectedUserIds() and setSelectedTagIds() test these pointers; at
    // most one of the two is set at a time.
    _memberSelector = nullptr;
    delete _tagSelector;
    _tagSelector = nullptr;
    if (_tab == membersTab) {
        ConversationMemberSelector::Options options;
        options.spaceId = _options.spaceId;
        options.currentUserId = _options.currentUserId;
        // The new picker starts from the stored ids, which is how a selection survives a change of
        // tab.
        options.selectedUserIds = _userIds;
        options.excludedUserIds = _options.excludedUserIds;
        // setSelectedUserIds() passes the ids back to the picker, so the picker must not report
        // that as another change, or the two would call each other without end.
        options.onSelectionChanged = [this](QStringList ids) { setSelectedUserIds(ids); };
        // Resolving keeps the names for the chips without a rebuild; a
        // selected member seen for the first time gets its chip.
        options.onMemberResolved = [this](const SpaceMember &member) {
            // Read before the insert, after which it would be false for everyone.
            const bool fresh = !_members.contains(member.userId());
            _members.insert(member.userId(), member);
            if (fresh && _userIds.contains(member.userId()))
                Timer::singleShot(0, this, [this] { rebuildSelection(); });
        };
        _memberSelector = new ConversationMemberSelector(_makeMembers, std::move(options), this);
        _pickerSlot->addWidget(_memberSelector);
    } else {
        ConversationTagSelector::Options options;
        options.spaceId = _options.spaceId;
        options.selectedTagIds = _tagIds;
        options.onSelectionChanged = [this](QStringList ids) { setSelectedTagIds(ids); };
        // Only stored: the tag's chip appears with the next rebuild, such as the one that follows
        // a pick.
        options.onTagResolved = [this](const SpaceTag &tag) { _tagsById.insert(tag.id, tag); };
        _tagSelector = new ConversationTagSelector(_tags, std::move(options), this);
        _pickerSlot->addWidget(_tagSelector);
    }
    _membersButton->setChecked(_tab == membersTab);
    _tagsButton->setChecked(_tab == tagsTab);
}

// The order of the ids is the order of the chips. The signal goes out last, so a listener reads
// the new ids and chips, and it goes out even when the ids are the same as before.
void ConversationAccessPicker::setSelectedUserIds(const QStringList &ids)
{
    _userIds = ids;
    if (_memberSelector)
        _memberSelector->setSelectedUserIds(ids);
    rebuildSelection();
    emit selectionChanged();
}

void ConversationAccessPicker::setSelectedTagIds(const QStringList &ids)
{
    _tagIds = ids;
    if (_tagSelector)
        _tagSelector->setSelectedTagIds(ids);
    rebuildSelection();
    emit selectionChanged();
}

void ConversationAccessPicker::removeMember(const QString &userId)
{
    // The current user's chip has no close button; this covers direct calls as well.
    if (_options.currentUserId && userId == *_options.currentUserId)
        return;
    QStringList next = _userIds;
    next.removeAll(userId);
    setSelectedUserIds(next);
}

void ConversationAccessPicker::removeTag(const QString &tagId)
{
    QStringList next = _tagIds;
    next.removeAll(tagId);
    setSelectedTagIds(next);
}

QStringList ConversationAccessPicker::chipLabels() const
{
    QStringList labels;
    // rebuildSelection() recreates the chips in order, so child order is display order.
    for (QWidget *chip : _chips->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (auto *tag = qobject_cast<SpaceTagChip *>(chip))
            labels << tag->tag().name;
        else if (auto *label = chip->findChild<QLabel *>(QStringLiteral("chipLabel")))
            labels << label->text();
    }
    return labels;
}

void ConversationAccessPicker::rebuildSelection()
{
    auto *flow = static_cast<ChipFlowLayout *>(_chips->layout());
    // takeAt() hands over the item and leaves its widget alone, so both are deleted here, the
    // widget first because it is reached through the item.
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    bool anyResolved = false;
    for (const QString &userId : std::as_const(_userIds)) {
        // An id not resolved yet gets no chip but stays selected and counted.
        const auto member = _members.constFind(userId);
        if (member == _members.constEnd())
            continue;
        anyResolved = true;
        if (_options.currentUserId && userId == *_options.currentUserId) {
            flow->addWidget(pickerMemberChip(&*member, userId, QStringLiteral("Вы"), {}, _chips));
        } else {
            flow->addWidget(pickerMemberChip(
                &*member, userId, member->displayName(),
                [this, userId] {
                    // After the click: the chip is rebuilt by the removal.
                    QMetaObject::invokeMethod(
                        this, [this, userId] { removeMember(userId); }, Qt::QueuedConnection);
                },
                _chips));
        }
    }
    for (const QString &tagId : std::as_const(_tagIds)) {
        const auto tag = _tagsById.constFind(tagId);
        if (tag == _tagsById.constEnd())
            continue;
        anyResolved = true;
        flow->addWidget(new SpaceTagChip(
            *tag,
            [this, tagId] {
                // Queued because removeTag() leads to the deletion of this very chip, which is
                // still handling its click.
                QMetaObject::invokeMethod(
                    this, [this, tagId] { removeTag(tagId); }, Qt::QueuedConnection);
            },
            true, _chips));
    }
    // Counts ids, not chips: 3 users, 2 of them resolved, and 1 resolved tag give "Выбрано (4):"
    // above 3 chips.
    _count->setText(QStringLiteral("Выбрано (%1):").arg(_userIds.size() + _tagIds.size()));
    _selection->setVisible(anyResolved);

    _hint->setVisible(!hasSelection());
}

bool ConversationAccessPicker::hasSelection() const
{
    // The current user counts too: with a minimum of 2 the creator alone is not enough, but one
    // more user or a single tag is.
    return _userIds.size() >= _options.minimumUsers || !_tagIds.isEmpty();
}

#include "moc_conversation_access_picker.cpp"
