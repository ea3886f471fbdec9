/*
 * Edits the look, rights and members of one space tag, or makes a new tag, and sends the result to
 * the tags provider on save. Two sets of values drive it: _initial, as it was on opening, and
 * _current, as chosen now. Input handlers write to _current and call refresh(), which compares the
 * two and brings the bar, preview and controls in line. Saving, deleting and leaving are
 * coroutines started through startTask(); after a wait they check that the screen still exists
 * before touching it. The ways out meet in finish(), which takes effect once and hands the result
 * to the closed action.
 */
#include "presentation/screens/tags/tag_editor_screen.h"

#include "core/async/task_launcher.h"
#include "core/utils/russian_plural.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/utils/space_refusal_text.h"
#include "presentation/widgets/common/check_list_selector.h"
#include "presentation/widgets/tags/permission_toggle_list.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/tags/tag_color_palette.h"
#include "presentation/widgets/tags/tag_icon_selector.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kEditorHeaderHeight = 56;
constexpr int kEditorToolIconSize = 22;
constexpr int kEditorAvatarSize = 32;
constexpr int kEditorMemberRowHeight = 48;
constexpr int kEditorSpinnerSize = 16;

QLabel *editorLabel(const QString &text, const char *style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Tag and member names are free text; as plain text, a name like "<b>x</b>" is shown as typed
    // instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty("textStyle", QString::fromLatin1(style));
    return label;
}

QStringList sortedIds(const QSet<QString> &set)
{
    // A QSet has no fixed order, so sorting gives the same list for the same set each time.
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}
} // namespace

// Null means the editor may not open, so callers must check for it. A provider that holds another
// space would give carriers and rights that do not belong to this tag.
TagEditorScreen *TagEditorScreen::build(
    Dependencies deps, QString spaceId, std::optional<SpaceTag> tag, ClosedAction onClosed, QWidget *parent)
{
    // Only for a manager of the space the holder holds.
    if (!deps.tags.canManageTags() || deps.tags.spaceId() != spaceId)
        return nullptr;
    return new TagEditorScreen(std::move(deps), std::move(spaceId), std::move(tag), std::move(onClosed), parent);
}

TagEditorScreen::TagEditorScreen(
    Dependencies deps, QString spaceId, std::optional<SpaceTag> tag, ClosedAction onClosed, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _spaceId(std::move(spaceId))
    , _tag(std::move(tag))
    , _onClosed(std::move(onClosed))
{
    setObjectName(QStringLiteral("tagEditorScreen"));
    // A new tag starts from the default values, a saved one from its stored fields. The name is
    // trimmed just as the field's handler trims it, so a stored "VIP " does not count as a change
    // on opening.
    if (_tag) {
        _initial.name = _tag->name.trimmed();
        _initial.color = _tag->color;
        _initial.icon = _tag->icon;
        _initial.mentionable = _tag->isMentionable;
        _initial.codes = QSet<QString>(_tag->permissions.begin(), _tag->permissions.end());
        const QStringList carriers = _deps.tags.userIdsForTag(_tag->id);
        _initial.memberIds = QSet<QString>(carriers.begin(), carriers.end());
    }
    _current = _initial;
    buildUi();
    // Must follow buildUi(): setText() fires textChanged and through it refresh(), which uses the
    // bar, the preview and the selectors.
    if (_tag)
        _name->setText(_tag->name);
    // A new tag sets no text and so fires no signal; its first state is brought to the widgets
    // here.
    refresh();
    // The catalogue may still be on its way when the editor opens: the rights
    // tab fills in once it arrives, keeping what was chosen meanwhile.
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, [this] {
        if (_catalogueMissing && !_deps.tags.permissionCatalog().isEmpty())
            rebuildPermissions();
    });
}

QString TagEditorScreen::deleteQuestion(const QString &name, int carriers)
{
    // With carriers the question also tells how many members lose the tag. The noun is in the
    // dative, whose plural is the same after 2 and after 5, so the last two forms are equal.
    if (carriers == 0)
        return QStringLiteral("Тег \"") + name + QStringLiteral("\" будет удалён.");
    return QStringLiteral("Тег \"") + name + QStringLiteral("\" назначен ")
        + russian_plural::countWith(
            carriers, QStringLiteral("участнику"), QStringLiteral("участникам"), QStringLiteral("участникам"))
        + QStringLiteral(". Удаление снимет тег и связанные права.");
}

bool TagEditorScreen::hasUnsavedChanges() const
{
    // Compares values, not edits: switching a right on and off again leaves nothing unsaved, and
    // the order in the sets does not matter. Members count only while editing, as a new tag has no
    // members tab and createTag() takes no members.
    return _current.name != _initial.name || _current.color != _initial.color || _current.icon != _initial.icon
        || _current.mentionable != _initial.mentionable || _current.codes != _initial.codes
        || (isEditing() && _current.memberIds != _initial.memberIds);
}

void TagEditorScreen::buildUi()
{
    const AppThemeData &theme = appTheme(this);
    const qreal ratio = devicePixelRatioF();
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(kEditorHeaderHeight);
    auto *headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(Spacing::small, 0, Spacing::regular, 0);
    _back = new QToolButton(header);
    _back->setObjectName(QStringLiteral("tagEditorBack"));
    _back->setAutoRaise(true);
    _back->setToolTip(QStringLiteral("Назад"));
    _back->setIconSize(QSize(kEditorToolIconSize, kEditorToolIconSize));
    _back->setIcon(appIcon(QStringLiteral("arrow_back"), kEditorToolIconSize, theme.colorScheme.onSurface, ratio));
    // Back goes through requestLeave(), so the user is asked about unsaved changes; a direct
    // finish() would drop them.
    connect(_back, &QToolButton::clicked, this, [this] { startTask(requestLeave()); });
    headerLine->addWidget(_back);
    // Shows the stored name. refresh() does not touch it, so typing changes the preview and not
    // the title.
    _title = editorLabel(
        _tag ? SpaceTagChip::oneLine(_tag->name) : QStringLiteral("Новый тег"), TextStyleName::appBarTitle, header);
    _title->setObjectName(QStringLiteral("tagEditorTitle"));
    headerLine->addWidget(_title, 1);
    // A protected tag gets no delete button, and a new one has nothing to delete yet.
    if (_tag && !_tag->isProtected) {
        _delete = new QToolButton(header);
        _delete->setObjectName(QStringLiteral("tagEditorDelete"));
        _delete->setAutoRaise(true);
        _delete->setToolTip(QStringLiteral("Удалить тег"));
        _delete->setIconSize(QSize(kEditorToolIconSize, kEditorToolIconSize));
        _delete->setIcon(appIcon(QStringLiteral("delete"), kEditorToolIconSize, theme.colorScheme.error, ratio));
        connect(_delete, &QToolButton::clicked, this, [this] { startTask(deleteTag()); });
        headerLine->addWidget(_delete);
    }
    root->addWidget(header);

    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("tagEditorTabs"));
    _tabs->setDocumentMode(true);
    _tabs->addTab(buildLookTab(), QStringLiteral("Отображение"));
    _tabs->addTab(buildPermissionsTab(), QStringLiteral("Права"));
    // Giving a tag to members needs its id, so a new tag has two tabs and gets its members once it
    // is saved.
    if (_tag)
        _tabs->addTab(buildMembersTab(), QStringLiteral("Участники"));
    root->addWidget(_tabs, 1);

    // refresh() shows this bar while hasUnsavedChanges() holds and hides it otherwise.
    _bar = new QWidget(this);
    _bar->setObjectName(QStringLiteral("unsavedBar"));
    _bar->setAutoFillBackground(true);
    QPalette barPalette = _bar->palette();
    barPalette.setColor(QPalette::Window, theme.colorScheme.surfaceContainerHigh);
    _bar->setPalette(barPalette);
    auto *barLine = new QHBoxLayout(_bar);
    barLine->setContentsMargins(Spacing::regular, Spacing::small, Spacing::regular, Spacing::small);
    auto *warning = new QLabel(_bar);
    warning->setPixmap(
        appIconPixmap(QStringLiteral("warning"), kEditorToolIconSize - 4, QColor(0xF5, 0x9E, 0x0B), ratio));
    barLine->addWidget(warning);
    barLine->addWidget(editorLabel(QStringLiteral("Есть несохранённые изменения"), TextStyleName::bodyMedium, _bar), 1);
    _reset = new AppButton(QStringLiteral("Сбросить"), AppButton::Variant::text, _bar);
    _reset->setObjectName(QStringLiteral("tagEditorReset"));
    connect(_reset, &AppButton::clicked, this, &TagEditorScreen::reset);
    barLine->addWidget(_reset);
    _save = new AppButton(QStringLiteral("Сохранить"), AppButton::Variant::filled, _bar);
    _save->setObjectName(QStringLiteral("tagEditorSave"));
    // The spinner sits in the middle of the button; refresh() clears the button's text while it is
    // visible, so the two do not overlap.
    auto *saveLine = new QHBoxLayout(_save);
    saveLine->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new Spinner(_save);
    spinner->setObjectName(QStringLiteral("saveSpinner"));
    spinner->setDiameter(kEditorSpinnerSize);
    spinner->hide();
    saveLine->addWidget(spinner, 0, Qt::AlignCenter);
    connect(_save, &AppButton::clicked, this, [this] { startTask(save()); });
    barLine->addWidget(_save);
    root->addWidget(_bar);
}

QWidget *TagEditorScreen::buildLookTab()
{
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    column->setSpacing(Spacing::small);

    column->addWidget(editorLabel(QStringLiteral("Название тега"), TextStyleName::labelMedium, body));
    _name = new QLineEdit(body);
    _name->setObjectName(QStringLiteral("tagNameField"));
    // One line: a pasted line break must not reach the name.
    connect(_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The trimmed text is the value while the field keeps what was typed, so a space added at
        // the end is no change.
        _current.name = text.trimmed();
        refresh();
    });
    column->addWidget(_name);

    _previewHeading = editorLabel(QStringLiteral("Предпросмотр"), TextStyleName::labelMedium, body);
    column->addWidget(_previewHeading);
    // An empty layout that holds the preview's place above the colours, since refresh() deletes
    // the chip and adds a new one on each call.
    _previewSlot = new QVBoxLayout();
    column->addLayout(_previewSlot);

    column->addWidget(editorLabel(QStringLiteral("Цвет"), TextStyleName::labelMedium, body));
    _palette = new TagColorPalette(
        _current.color,
        [this](const QString &color) {
            _current.color = color;
            refresh();
        },
        body);
    column->addWidget(_palette);

    column->addWidget(editorLabel(QStringLiteral("Иконка"), TextStyleName::labelMedium, body));
    _icons = new TagIconSelector(
        _current.icon, _current.color,
        [this](const QString &key) {
            _current.icon = key;
            refresh();
        },
        body);
    column->addWidget(_icons);

    auto *mentionRow = new QHBoxLayout();
    mentionRow->addWidget(editorLabel(QStringLiteral("Можно упоминать тег"), TextStyleName::bodyMedium, body), 1);
    _mentionable = new AppSwitch(body);
    _mentionable->setObjectName(QStringLiteral("mentionSwitch"));
    _mentionable->setCheckable(true);
    // Set before the signal is connected: a toggled signal here would run refresh() while the bar
    // and its buttons do not exist yet.
    _mentionable->setChecked(_current.mentionable);
    connect(_mentionable, &AppSwitch::toggled, this, [this](bool on) {
        _current.mentionable = on;
        refresh();
    });
    mentionRow->addWidget(_mentionable);
    column->addLayout(mentionRow);

    _errorLabel = editorLabel(QString(), TextStyleName::bodySmall, body);
    _errorLabel->setObjectName(QStringLiteral("tagEditorError"));
    _errorLabel->setWordWrap(true);
    _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme(this).colorScheme.error.name()));
    column->addWidget(_errorLabel);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

QWidget *TagEditorScreen::buildPermissionsTab()
{
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    _permissionsColumn = new QVBoxLayout(body);
    _permissionsColumn->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    scroll->setWidget(body);
    rebuildPermissions();
    return scroll;
}

void TagEditorScreen::rebuildPermissions()
{
    // A layout item does not own its widget, so the two are deleted apart. The stretch has no
    // widget, and deleting null does nothing.
    while (QLayoutItem *item = _permissionsColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Both widgets are gone by now. _catalogueMissing is also what the constructor's handler
    // tests, so it must stay null once the list is shown, or each provider change would build the
    // list again.
    _permissionList = nullptr;
    _catalogueMissing = nullptr;
    const QList<SpacePermissionItem> catalogue = _deps.tags.permissionCatalog();
    QWidget *body = _permissionsColumn->parentWidget();
    if (catalogue.isEmpty()) {
        _catalogueMissing = editorLabel(QStringLiteral("Каталог прав не загружен"), TextStyleName::secondary, body);
        _catalogueMissing->setAlignment(Qt::AlignCenter);
        _permissionsColumn->addWidget(_catalogueMissing, 1);
        return;
    }
    // Built from _current, so rights chosen but not yet saved survive a rebuild.
    _permissionList = new PermissionToggleList(
        catalogue, _current.codes,
        [this](const QSet<QString> &codes) {
            _current.codes = codes;
            refresh();
        },
        false, body);
    _permissionsColumn->addWidget(_permissionList);
    _permissionsColumn->addStretch(1);
}

QWidget *TagEditorScreen::buildMembersTab()
{
    auto *page = new QWidget();
    _membersColumn = new QVBoxLayout(page);
    _membersColumn->setContentsMargins(Spacing::regular, Spacing::small, Spacing::regular, 0);
    QList<SpaceMember> members = _deps.members.members();
    // With no members loaded the page is just this notice. _memberList is not made, and refresh()
    // and rebuildMembers() skip their list work by testing it.
    if (members.isEmpty()) {
        _noMembers = editorLabel(QStringLiteral("Нет участников"), TextStyleName::secondary, page);
        _noMembers->setAlignment(Qt::AlignCenter);
        _membersColumn->addWidget(_noMembers, 1);
        return page;
    }
    CheckListSelector::Options options;
    options.rowHeight = kEditorMemberRowHeight;
    options.tickPlace = CheckListSelector::TickPlace::start;
    options.selectedIds = sortedIds(_current.memberIds);
    // The ids are the whole selection, so they replace the set instead of being merged into it.
    options.onSelectionChanged = [this](QStringList ids) {
        _current.memberIds = QSet<QString>(ids.begin(), ids.end());
        refresh();
    };
    _memberList = new CheckListSelector(std::move(options), page);
    _memberList->setObjectName(QStringLiteral("tagMemberList"));
    // The loaded members only: no search here.
    _memberList->searchField()->hide();
    _assignedCount = editorLabel(QString(), TextStyleName::labelMedium, _memberList);
    _assignedCount->setObjectName(QStringLiteral("assignedCount"));
    _memberList->addBelowSearch(_assignedCount);
    _membersColumn->addWidget(_memberList, 1);
    rebuildMembers();
    return page;
}

void TagEditorScreen::rebuildMembers()
{
    if (!_memberList)
        return;
    QList<SpaceMember> members = _deps.members.members();
    // Sorted by display name without regard to case; members with equal names keep the provider's
    // order.
    std::stable_sort(members.begin(), members.end(), [](const SpaceMember &a, const SpaceMember &b) {
        return a.displayName().toLower() < b.displayName().toLower();
    });
    QList<CheckListSelector::Row> rows;
    rows.reserve(members.size());
    for (const SpaceMember &member : std::as_const(members)) {
        CheckListSelector::Row row;
        row.id = member.userId();
        // The member is captured by value, as the callback may run after this loop and its list
        // are gone. The image cache is held by address and must outlive the selector.
        row.fill = [member, images = &_deps.images](QWidget *parent, QHBoxLayout *line) {
            UserAvatarSpec spec;
            spec.imageUrl = member.avatarUrl();
            spec.name = member.displayName();
            spec.seedId = member.userId();
            spec.size = kEditorAvatarSize;
            line->addWidget(new UserAvatarWithStatus(images, spec, parent));
            auto *texts = new QVBoxLayout();
            texts->setSpacing(0);
            texts->addWidget(editorLabel(member.displayName(), TextStyleName::bodyMedium, parent));
            texts->addWidget(editorLabel(QStringLiteral("@") + member.username(), TextStyleName::bodySmall, parent));
            line->addLayout(texts, 1);
        };
        rows << row;
    }
    _memberList->showRows(rows);
}

// A handler that changes _current, _saving or _error must call this afterwards, or the widgets
// keep showing the old state. It can be called repeatedly, but only once buildUi() has made the
// widgets.
void TagEditorScreen::refresh()
{
    const bool dirty = hasUnsavedChanges();
    _bar->setVisible(dirty);
    _save->setEnabled(!_saving);
    _reset->setEnabled(!_saving);
    _save->setText(_saving ? QString() : QStringLiteral("Сохранить"));
    if (auto *spinner = _save->findChild<Spinner *>(QStringLiteral("saveSpinner")))
        spinner->setVisible(_saving);

    // The preview: the edited tag as a full-size chip.
    delete _preview;
    // With an empty name no new chip follows, so the pointer must not keep the deleted one.
    _preview = nullptr;
    _previewHeading->setVisible(!_current.name.isEmpty());
    if (!_current.name.isEmpty()) {
        SpaceTag shown;
        shown.id = _tag ? _tag->id : QString();
        shown.name = _current.name;
        shown.color = _current.color;
        shown.icon = _current.icon;
        // Fixed, so the mention switch does not alter the preview.
        shown.isMentionable = true;
        _preview = new SpaceTagChip(shown, {}, false, _previewHeading->parentWidget());
        _preview->setObjectName(QStringLiteral("tagPreview"));
        _previewSlot->addWidget(_preview, 0, Qt::AlignLeft);
    }
    _palette->setSelected(_current.color);
    _icons->setSelection(_current.icon, _current.color);
    // Needed after reset(), when the switch still shows the old value. setChecked() fires toggled
    // and so runs refresh() once more, but by then both values agree and it goes no deeper.
    if (_mentionable->isChecked() != _current.mentionable)
        _mentionable->setChecked(_current.mentionable);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    if (_memberList) {
        _memberList->setSelectedIds(sortedIds(_current.memberIds));
        _memberList->setEnabled(!_saving);
        // Counts the chosen set, saved or not: three chosen members read "3 назначено".
        _assignedCount->setText(QString::number(_current.memberIds.size()) + QStringLiteral(" назначено"));
    }
    _name->setEnabled(!_saving);
}

void TagEditorScreen::reset()
{
    // Must come first, since rebuildPermissions() and refresh() both read _current. The rights
    // list is built anew here, while the other selectors get their values from refresh().
    _current = _initial;
    _error.reset();
    // Without the blocker setText() would run the field's handler, and with it a refresh() before
    // the rights list is rebuilt.
    const QSignalBlocker blocker(_name);
    _name->setText(_tag ? _tag->name : QString());
    rebuildPermissions();
    refresh();
}

QCoro::Task<> TagEditorScreen::save()
{
    // A second press while a save runs must not send another request.
    if (_saving)
        co_return;
    const QString name = _name->text().trimmed();
    // An empty or blank name stops here, before _saving is set, so the editor stays usable and
    // shows the error.
    if (name.isEmpty()) {
        _error = QStringLiteral("Введите название тега");
        refresh();
        co_return;
    }
    QPointer<SpaceTagsProvider> tags = &_deps.tags; // watched across the save
    _saving = true;
    _error.reset();
    refresh();

    // The screen may be closed and deleted during a wait. What is needed afterwards is therefore
    // copied into locals, and self tells whether the screen is still there.
    QPointer<TagEditorScreen> self(this);
    const QString spaceId = _spaceId;
    const QStringList codes = sortedIds(_current.codes);
    // A snapshot, so the members compared after the first wait are those chosen when the save
    // began.
    const Values values = _current;
    bool ok = false;
    std::optional<SpaceTag> returned;
    if (!_tag) {
        QCoro::Task<SpaceTagsProvider::Change> creating
            = tags->createTag(spaceId, name, values.color, values.icon, values.mentionable, codes);
        const SpaceTagsProvider::Change change = co_await std::move(creating);
        ok = change.accepted;
        returned = change.tag;
    } else {
        const QString tagId = _tag->id;
        const QSet<QString> initialMembers = _initial.memberIds;
        QCoro::Task<SpaceTagsProvider::Change> updating
            = tags->updateTag(spaceId, tagId, name, values.color, values.icon, values.mentionable, codes);
        const SpaceTagsProvider::Change change = co_await std::move(updating);
        ok = change.accepted;
        // Members go in a second step, only when the update was accepted and the selection
        // differs. Opening with a and b and saving b and c adds c and removes a; b is in neither
        // list. From here on ok is the result of this batch.
        if (ok && tags && values.memberIds != initialMembers) {
            QList<SpaceTagManageRequest> requests;
            const QStringList added = sortedIds(values.memberIds - initialMembers);
            const QStringList removed = sortedIds(initialMembers - values.memberIds);
            // A side without changes gets no request, so adding alone sends one and a swap sends
            // two.
            if (!added.isEmpty())
                requests << SpaceTagManageRequest { SpaceTagAction::addMember, tagId, {}, {}, {}, {}, {}, added };
            if (!removed.isEmpty())
                requests << SpaceTagManageRequest { SpaceTagAction::removeMember, tagId, {}, {}, {}, {}, {}, removed };
            QCoro::Task<bool> members = tags->batchMutate(spaceId, requests);
            ok = co_await std::move(members);
        }
    }
    // self is tested first, as _closed lives in the object it guards. The user may also have left
    // during the save; then finish() has already run and its result stands.
    if (!self || _closed)
        co_return;
    if (ok) {
        std::optional<SpaceTag> saved;
        const QList<SpaceTag> held = tags ? tags->tags() : QList<SpaceTag>();
        // The server's own record decides which tag this was; the name only
        // when it sent none, since the server may store another name.
        const QString savedId = _tag ? _tag->id : (returned ? returned->id : QString());
        // For example, a tag typed as "VIP" but stored as "vip" is still found by its id. When the
        // name has to decide, the first match is taken.
        for (const SpaceTag &tag : held) {
            if (!savedId.isEmpty() ? tag.id == savedId : tag.name == name) {
                saved = tag;
                break;
            }
        }
        // A new tag may not be in the held list; then the record that createTag() gave is handed
        // back instead.
        if (!saved && !_tag && returned && !returned->id.isEmpty())
            saved = returned;
        finish(saved);
        co_return;
    }
    // After a failure the controls open again with _current kept, so the user can correct it and
    // save once more. The provider's error is shown if it has one, else a general text.
    _saving = false;
    _error = tags && tags->error() ? spaceRefusalText(*tags->error()) : QStringLiteral("Не удалось сохранить тег");
    refresh();
}

QCoro::Task<> TagEditorScreen::deleteTag()
{
    if (!_tag || _saving)
        co_return;
    QPointer<TagEditorScreen> self(this);
    // Counted before asking, because the question names the number of members who carry the tag.
    const int carriers = _deps.tags.usersCountForTag(_tag->id);
    QCoro::Task<bool> asking
        = AppDialog::ask({ .objectName = QStringLiteral("deleteTagDialog"),
                             .title = QStringLiteral("Удалить тег?"),
                             .message = deleteQuestion(SpaceTagChip::oneLine(_tag->name), carriers),
                             .confirm = QStringLiteral("Удалить"),
                             .destructive = true,
                             .plainText = true },
            this);
    const bool confirmed = co_await std::move(asking);
    // The screen may be gone or closed by the time the answer comes; a yes then no longer counts.
    if (!self || !confirmed || _closed)
        co_return;
    QPointer<SpaceTagsProvider> tags = &_deps.tags;
    QCoro::Task<bool> deleting = tags->deleteTag(_spaceId, _tag->id);
    const bool ok = co_await std::move(deleting);
    if (!self || _closed)
        co_return;
    if (ok) {
        // Hands over no tag, the same result as leaving without a save.
        finish(std::nullopt);
        co_return;
    }
    // A refused delete leaves the screen and its edits as they were. The reason goes to the snack
    // bar, since the label for _error sits on the first tab and may be out of sight.
    SnackBarHost::of(this)->show(
        tags && tags->error() ? spaceRefusalText(*tags->error()) : QStringLiteral("Не удалось удалить тег"),
        SnackBarKind::error);
}

QCoro::Task<> TagEditorScreen::requestLeave()
{
    if (_closed)
        co_return;
    // With nothing to lose the screen closes at once, without a question.
    if (!hasUnsavedChanges()) {
        finish(std::nullopt);
        co_return;
    }
    QPointer<TagEditorScreen> self(this);
    QCoro::Task<bool> asking = AppDialog::ask({ .objectName = QStringLiteral("leaveTagEditorDialog"),
                                                  .title = QStringLiteral("Несохранённые изменения"),
                                                  .message = QStringLiteral("Отменить изменения и выйти?"),
                                                  .confirm = QStringLiteral("Выйти"),
                                                  .cancel = QStringLiteral("Остаться") },
        this);
    const bool confirmed = co_await std::move(asking);
    // _closed is not tested here because finish() does so itself.
    if (self && confirmed)
        finish(std::nullopt);
}

void TagEditorScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape takes the same way as the back button. It is not passed on to the base class, so a
    // parent widget does not act on it as well.
    if (event->key() == Qt::Key_Escape) {
        startTask(requestLeave());
        return;
    }
    QWidget::keyPressEvent(event);
}

void TagEditorScreen::finish(std::optional<SpaceTag> result)
{
    if (_closed)
        return;
    // Set before the pop and the action, so a call to finish() from within either returns at once
    // and the action runs one time at most.
    _closed = true;
    // Pops just when this page is on top, as pop() would otherwise take away another page. The
    // screen must outlive pop(), since _onClosed is read after it.
    if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop();
    if (_onClosed) {
        // Called through a copy, so the callable stays alive even if the action deletes this
        // screen and _onClosed with it.
        const ClosedAction action = _onClosed;
        action(std::move(result));
    }
}

// The buttons and Escape start their coroutines here, because a slot or event handler cannot wait
// for a task itself.
void TagEditorScreen::startTask(QCoro::Task<> task)
{
    launchTask(this, std::move(task), "tag editor action");
}

#include "moc_tag_editor_screen.cpp"
