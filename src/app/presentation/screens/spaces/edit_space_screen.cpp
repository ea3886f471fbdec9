/*
 * Builds a space settings page from three stacked views (a spinner, an edit form and a read-only
 * summary) and keeps them in step with an EditSpaceProvider that the page creates for itself.
 * Provider signals and field edits all lead to rebuild(), which derives visibility, enabled state
 * and read-only texts from the current state instead of tracking single changes. User actions run
 * as coroutines started through launchTask, and those that touch the page after waiting check
 * first that it still exists. The constructor has to build every view before the first rebuild(),
 * because rebuild() uses their widgets without null checks.
 */
#include "presentation/screens/spaces/edit_space_screen.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "core/utils/validators.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/common/centred_form_column.h"
#include "presentation/widgets/spaces/avatar_crop_area.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/spaces/space_avatar_section.h"
#include "presentation/widgets/spaces/space_description_field.h"
#include "presentation/widgets/spaces/space_settings_form_actions.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/users/avatar_crop_widget.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns the error text to show, or nullopt for a valid name. A missing value and an empty one
// are treated alike. The length is QString::size(), which counts UTF-16 units, so an emoji outside
// the basic plane uses up two of them.
std::optional<QString> checkSettingsName(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return QStringLiteral("Название пространства обязательно");
    if (value->size() > 100)
        return QStringLiteral("Название пространства должно быть менее 100 символов");
    return std::nullopt;
}

std::optional<QString> checkSettingsDescription(const std::optional<QString> &value)
{
    // The description is optional, so neither a missing nor an empty value is an error; only the
    // length is checked.
    if (value && value->size() > 500)
        return QStringLiteral("Описание должно быть менее 500 символов");
    return std::nullopt;
}

// A scrolling page with its content in a centred column of the form's width.
QScrollArea *settingsColumn(QWidget *parent, QVBoxLayout *&column)
{
    const CentredFormColumn page = CentredFormColumn::make(parent, EditSpaceScreen::kFormWidth);
    // The caller needs both objects: the scroll area goes into the view stack, while the column
    // comes back through the reference to be filled.
    column = page.column;
    return page.scroll;
}

QLabel *settingsLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

EditSpaceScreen::EditSpaceScreen(Dependencies dependencies, Space space, QWidget *parent)
    : AppBarPage(kTitle, parent)
    , _deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("editSpaceScreen"));
    // The parameter is moved from here, so everything later reads the space through
    // _editor->space(), which also reflects what the provider currently holds.
    _editor = new EditSpaceProvider(_deps.editor, std::move(space), this);

    _reactionsAction = addAction(QStringLiteral("emoji"), QStringLiteral("Пресеты реакций"));
    // The factory is looked up at click time and may be empty; pushPage() then does nothing.
    connect(_reactionsAction, &QToolButton::clicked, this, [this] { pushPage(_deps.reactionPresetsPage); });
    _tagsAction = addAction(QStringLiteral("tag_label"), QStringLiteral("Теги и права"));
    connect(_tagsAction, &QToolButton::clicked, this, [this] { pushPage(_deps.tagsPage); });

    _views = new QStackedWidget(this);
    _loadingView = new QWidget(_views);
    auto *loadingLayout = new QVBoxLayout(_loadingView);
    loadingLayout->addWidget(new Spinner(_loadingView), 0, Qt::AlignCenter);
    _views->addWidget(_loadingView);
    // The form is built before the read-only view, so nothing in buildForm() may trigger
    // rebuild(), which also needs the read-only widgets.
    _formView = buildForm();
    _views->addWidget(_formView);
    _readOnlyView = buildReadOnly();
    _views->addWidget(_readOnlyView);
    setBody(_views);

    // Connected only now that all three views exist; the direct call below sets the initial state
    // without waiting for a signal.
    connect(_editor, &EditSpaceProvider::changed, this, &EditSpaceScreen::rebuild);
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, &EditSpaceScreen::rebuild);
    rebuild();

    // Without a signed-in user there is no id to ask a role or permissions for, so neither load is
    // started.
    std::optional<User> user = _deps.auth.user();
    if (user && !user->userId().isEmpty()) {
        launchTask(this, start(user->userId()), "load space settings");
    }
}

EditSpaceScreen::~EditSpaceScreen()
{
    // Done here, while the page is still whole: the editor is a child object and would otherwise
    // be deleted only later, by the base class destructor.
    _editor->dispose();
}

const Space &EditSpaceScreen::space() const
{
    return _editor->space();
}

QWidget *EditSpaceScreen::buildForm()
{
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = settingsColumn(_views, column);
    // The fields are parented to the widget that carries the column layout, not to the scroll area
    // returned at the end.
    QWidget *form = column->parentWidget();

    _avatarSection = new SpaceAvatarSection(
        _editor, &_deps.images, [this] { launchTask(this, pickAvatar(), "pick avatar"); },
        [this] { launchTask(this, confirmAvatarRemoval(), "confirm avatar removal"); });
    _avatarArea = new AvatarCropArea(_avatarSection, _deps.picker, form);
    connect(_avatarArea, &AvatarCropArea::cropped, this, [this](QByteArray png) {
        // Uploads at once; the image is attached by the next save.
        launchTask(this, _editor->uploadAvatar(std::move(png)), "upload avatar");
    });
    connect(_avatarArea, &AvatarCropArea::croppingChanged, this, &EditSpaceScreen::rebuild);
    column->addWidget(_avatarArea);
    column->addSpacing(Spacing::section);

    _name = new AuthTextField({ .label = QStringLiteral("Название пространства"),
                                  .hint = QStringLiteral("Введите название пространства"),
                                  .prefixIcon = QStringLiteral("workspaces"),
                                  .keyboardType = AuthKeyboardType::text,
                                  .validator = &checkSettingsName,
                                  .keyboardAction = AuthKeyboardAction::next },
        form);
    column->addWidget(_name);
    column->addSpacing(Spacing::regular);
    _slug = new AuthTextField({ .label = QStringLiteral("Короткое имя"),
                                  .hint = QStringLiteral("my_space (строчные латинские буквы, цифры, подчёркивания)"),
                                  .prefixIcon = QStringLiteral("link"),
                                  .keyboardType = AuthKeyboardType::text,
                                  .validator = &Validators::spaceSlug,
                                  .keyboardAction = AuthKeyboardAction::next,
                                  .helperText = QStringLiteral(
                                      "Используется в URL. Допустимы только строчные буквы, цифры и подчёркивания.") },
        form);
    column->addWidget(_slug);
    column->addSpacing(Spacing::regular);
    _description = new SpaceDescriptionField(&checkSettingsDescription, form);
    column->addWidget(_description);
    column->addSpacing(Spacing::section);
    _actions = new SpaceSettingsFormActions(
        [this] { launchTask(this, save(), "save space"); }, [this] { pushPage(_deps.soundboardPage); }, form);
    column->addWidget(_actions);
    column->addStretch(1);

    // The stored values go in before textChanged is connected. In the other order setText() could
    // call rebuild() while the read-only widgets are still null.
    const Space &stored = _editor->space();
    _name->setText(stored.name());
    _slug->setText(stored.slug());
    _description->setText(stored.description());
    // The save button follows every edit.
    connect(_name, &AuthFormField::textChanged, this, &EditSpaceScreen::rebuild);
    connect(_slug, &AuthFormField::textChanged, this, &EditSpaceScreen::rebuild);
    connect(_description, &SpaceDescriptionField::textChanged, this, &EditSpaceScreen::rebuild);
    return scroll;
}

// Creates the widgets only; the name, description, avatar and the visibility of the sounds entry
// are filled in by rebuild().
QWidget *EditSpaceScreen::buildReadOnly()
{
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = settingsColumn(_views, column);
    QWidget *content = column->parentWidget();

    _readOnlyAvatar = new SpaceAvatar(&_deps.images, kAvatarSize, content);
    column->addWidget(_readOnlyAvatar, 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::section);
    column->addWidget(settingsLabel(QStringLiteral("Название пространства"), content));
    column->addSpacing(Spacing::tiny);
    _readOnlyName = new QLabel(content);
    _readOnlyName->setWordWrap(true);
    _readOnlyName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Names and descriptions are typed by users. With QLabel's default automatic format, text that
    // looks like HTML would be rendered as rich text instead of shown literally.
    _readOnlyName->setTextFormat(Qt::PlainText);
    column->addWidget(_readOnlyName);
    column->addSpacing(Spacing::regular);
    column->addWidget(settingsLabel(QStringLiteral("Описание"), content));
    column->addSpacing(Spacing::tiny);
    _readOnlyDescription = new QLabel(content);
    _readOnlyDescription->setWordWrap(true);
    _readOnlyDescription->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _readOnlyDescription->setTextFormat(Qt::PlainText);
    column->addWidget(_readOnlyDescription);
    column->addSpacing(Spacing::section);
    _readOnlySounds = new SpaceSoundboardSettingsEntry([this] { pushPage(_deps.soundboardPage); }, content);
    column->addWidget(_readOnlySounds);
    column->addStretch(1);
    return scroll;
}

// Takes the id by value so that it lives in the coroutine frame; the constructor's local user is
// gone by the time the wait ends.
QCoro::Task<> EditSpaceScreen::start(QString userId)
{
    QPointer<EditSpaceScreen> self(this);
    // After the first frame, as the page is on screen.
    QCoro::Task<> frame = delay(Clock::of(this), 0);
    co_await std::move(frame);
    // The page may have been closed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    const QString spaceId = _editor->space().spaceId();
    // The two loads run side by side and neither is awaited. Their results reach the page through
    // the changed signals connected in the constructor.
    launchTask(this, _editor->loadRole(userId), "load role");
    launchTask(this, _deps.tags.ensurePermissionsLoaded(spaceId, userId), "load permissions");
}

bool EditSpaceScreen::canManageSounds() const
{
    // The held permissions count only when they are this space's.
    return _deps.tags.spaceId() == _editor->space().spaceId() && _deps.tags.permissions().canManageSoundboard();
}

bool EditSpaceScreen::hasChanges() const
{
    // Field texts are compared trimmed, the same form in which save() sends them, so typing a
    // space after "Team" does not count as a change. An uploaded but unattached avatar and a
    // pending removal do count, even when no text differs.
    const Space &stored = _editor->space();
    return _name->text().trimmed() != stored.name() || _slug->text().trimmed() != stored.slug()
        || _description->text().trimmed() != stored.description() || _editor->uploadedAvatarFileId().has_value()
        || _editor->avatarRemovalPending();
}

bool EditSpaceScreen::canSave() const
{
    // Validity is not part of this: a changed but invalid name still enables saving, and save()
    // then stops at the validators.
    return !_editor->isSaving() && !_editor->isUploadingAvatar() && hasChanges();
}

bool EditSpaceScreen::isCropping() const
{
    return _avatarArea->isCropping();
}

AvatarCropWidget *EditSpaceScreen::cropView() const
{
    return _avatarArea->cropView();
}

// Safe to call repeatedly, and called on each edit, so it only copies state into widgets and
// starts no work. Until the role is known the spinner stays in front, which keeps the form from
// flashing up for someone who may not edit.
void EditSpaceScreen::rebuild()
{
    const bool editable = _editor->canEdit();
    _reactionsAction->setVisible(editable);
    _tagsAction->setVisible(editable);
    if (_editor->isLoadingRole())
        _views->setCurrentWidget(_loadingView);
    else
        _views->setCurrentWidget(editable ? _formView : _readOnlyView);

    const bool sounds = canManageSounds();
    const bool saving = _editor->isSaving();
    // Inputs are locked while a save runs, so the shown texts stay those that were sent.
    _name->setInputEnabled(!saving);
    _slug->setInputEnabled(!saving);
    _description->setInputEnabled(!saving);
    _actions->setState(_editor->error(), canSave(), saving, sounds);

    const Space &stored = _editor->space();
    // Set only on a change: setting reloads the image.
    if (!_readOnlyAvatar->space() || !(*_readOnlyAvatar->space() == stored))
        _readOnlyAvatar->setSpace(stored);
    _readOnlyName->setText(stored.name());
    _readOnlyDescription->setText(
        stored.description().isEmpty() ? QStringLiteral("Нет описания") : stored.description());
    _readOnlySounds->setVisible(sounds);
}

void EditSpaceScreen::pushPage(const SpacePage &factory)
{
    if (!factory)
        return;
    // The navigator is looked up before the factory runs, so no page is created that nobody would
    // take over. A factory that returns null pushes nothing.
    AppNavigator *navigator = AppNavigator::of(this);
    if (!navigator)
        return;
    if (QWidget *page = factory(_editor->space().spaceId()))
        navigator->push(page);
}

QCoro::Task<> EditSpaceScreen::pickAvatar()
{
    // A click is ignored while an upload, a save or an earlier crop is in progress, so two images
    // never compete for the same avatar.
    if (_editor->isUploadingAvatar() || _editor->isSaving() || _avatarArea->isCropping())
        co_return;
    QCoro::Task<> picking = _avatarArea->pick();
    co_await std::move(picking);
}

QCoro::Task<> EditSpaceScreen::confirmAvatarRemoval()
{
    QPointer<EditSpaceScreen> self(this);
    QCoro::Task<bool> asking
        = AppDialog::ask({ .title = QStringLiteral("Удалить аватар?"),
                             .message = QStringLiteral("Аватар пространства будет удалён после нажатия «Сохранить»."),
                             .confirm = QStringLiteral("Удалить"),
                             .destructive = true },
            this);
    const bool confirmed = co_await std::move(asking);
    // The page can disappear while the dialog is open, so self is tested before anything else.
    if (!self || !confirmed)
        co_return;
    // An upload or a save that began meanwhile keeps the avatar as it is.
    if (_editor->isUploadingAvatar() || _editor->isSaving())
        co_return;
    // Only sets a mark. It turns up in hasChanges() through avatarRemovalPending(), and the
    // removal itself waits for the next save.
    _editor->markAvatarForRemoval();
}

QCoro::Task<> EditSpaceScreen::save()
{
    if (_editor->isSaving())
        co_return;
    // Each result is stored before they are combined; chaining the calls with || would skip the
    // later fields as soon as one failed.
    const bool nameValid = _name->validate();
    const bool slugValid = _slug->validate();
    const bool descriptionValid = _description->validate();
    if (!nameValid || !slugValid || !descriptionValid)
        co_return;
    QPointer<EditSpaceScreen> self(this);
    QPointer<EditSpaceProvider> editor(_editor);
    QCoro::Task<bool> saving
        = editor->saveSpace(_name->text().trimmed(), _slug->text().trimmed(), _description->text().trimmed());
    const bool saved = co_await std::move(saving);
    // After a failed save the page stays open with the texts as typed, and rebuild() hands the
    // provider's error to the form actions.
    if (!self || !saved)
        co_return;
    // Shown before the pop, while the page is still in place for finding the host.
    SnackBarHost::of(this)->show(kSavedNotice, SnackBarKind::success, kSavedNoticeMs);
    // The user may have opened another page, such as the tags, during the save. Popping without
    // this check would close that page instead of this one.
    if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop();
}

#include "moc_edit_space_screen.cpp"
