/*
 * Builds the form that creates a space with an optional avatar and runs its submission. User
 * actions and provider signals change a few members (the avatar bytes, the error, the creating
 * flag), and one method, rebuild(), copies them to the widgets, so a change to them needs a
 * rebuild to become visible. Submission runs in a fixed order: validate, create the space, attach
 * the avatar by the new id, then report success. A failure to create keeps the form open with an
 * error, while a failed avatar does not undo the space. After each wait for a request the screen
 * checks that it still exists.
 */
#include "presentation/screens/spaces/create_space_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/new_space_avatar_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/verification_banner.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/common/centred_form_column.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/spaces/avatar_crop_area.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/spaces/space_avatar_section.h"
#include "presentation/widgets/spaces/space_description_field.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/users/avatar_crop_widget.h"
#include "presentation/widgets/users/image_picker.h"
#include "theme/spacing.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns the message to show, or nothing when the value is accepted. The length is
// QString::size(), which counts UTF-16 units: 100 pass and 101 fail, and an emoji outside the
// basic plane counts as two.
std::optional<QString> checkName(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return QStringLiteral("Название пространства обязательно");
    if (value->size() > 100)
        return QStringLiteral("Название пространства должно быть не более 100 символов");
    return std::nullopt;
}

// The description is optional, so a missing or empty value passes; 500 units are accepted and 501
// are not.
std::optional<QString> checkDescription(const std::optional<QString> &value)
{
    if (value && value->size() > 500)
        return QStringLiteral("Описание должно быть не более 500 символов");
    return std::nullopt;
}

} // namespace

// Creates all the widgets first, then connects the fields and providers, and ends with a
// rebuild(), which needs every widget it touches to exist.
CreateSpaceScreen::CreateSpaceScreen(Dependencies dependencies, bool closeOnSuccess, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
    , _closeOnSuccess(closeOnSuccess)
{
    setObjectName(QStringLiteral("createSpaceScreen"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AppBarPage(QStringLiteral("Создать пространство"), this);
    // Shown in place of the main layout there is nothing to go back to.
    _page->backButton()->setVisible(_closeOnSuccess);
    root->addWidget(_page);

    auto *body = new QWidget(_page);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    // It is placed in the outer column ahead of the scroll area, so it stays in view while the
    // form scrolls.
    _verification = new VerificationBanner(body);
    bodyColumn->addWidget(_verification);

    const CentredFormColumn page = CentredFormColumn::make(body, kFormWidth);
    QWidget *form = page.form;
    QVBoxLayout *column = page.column;

    page.addHeading(QStringLiteral("Новое пространство"), QStringLiteral("Настройте рабочее пространство"));

    // The avatar area: the preview, or the crop view in its place.
    auto *preview = new QWidget(form);
    auto *previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(Spacing::small);
    _circle = new EditableAvatarCircle(&_deps.images, preview);
    previewColumn->addWidget(_circle, 0, Qt::AlignHCenter);
    connect(_circle, &EditableAvatarCircle::clicked, this, [this] { launchTask(this, pickAvatar(), "pick avatar"); });
    _caption = new QLabel(QStringLiteral("Аватар (необязательно)"), preview);
    _caption->setProperty("textStyle", QStringLiteral("secondary"));
    previewColumn->addWidget(_caption, 0, Qt::AlignHCenter);
    _clearAvatar = new AppButton(QStringLiteral("Убрать"), AppButton::Variant::text, preview);
    _clearAvatar->setIconName(QStringLiteral("close"));
    previewColumn->addWidget(_clearAvatar, 0, Qt::AlignHCenter);
    // Resetting the bytes sends no signal of its own, so the preview, caption and this button
    // change only through the rebuild().
    connect(_clearAvatar, &QPushButton::clicked, this, [this] {
        _avatarBytes.reset();
        rebuild();
    });
    _avatarArea = new AvatarCropArea(preview, _deps.picker, form);
    // The cropped PNG is kept in memory only; it is sent after the space exists, since the upload
    // needs the space's id.
    connect(_avatarArea, &AvatarCropArea::cropped, this, [this](QByteArray png) {
        _avatarBytes = std::move(png);
        rebuild();
    });
    connect(_avatarArea, &AvatarCropArea::croppingChanged, this, &CreateSpaceScreen::rebuild);
    column->addWidget(_avatarArea);
    column->addSpacing(Spacing::section);

    // The validator runs when validate() is called from create() or validateIfSubmitted(), and its
    // text is the message for this field.
    _name = new AuthTextField({ .label = QStringLiteral("Название пространства"),
                                  .hint = QStringLiteral("Введите название пространства"),
                                  .prefixIcon = QStringLiteral("workspaces"),
                                  .keyboardType = AuthKeyboardType::text,
                                  .validator = &checkName,
                                  .keyboardAction = AuthKeyboardAction::next },
        form);
    column->addWidget(_name);
    column->addSpacing(Spacing::regular);
    _description = new SpaceDescriptionField(&checkDescription, form);
    column->addWidget(_description);
    column->addSpacing(Spacing::section);
    _errorBanner = new ErrorMessageBanner(QString(), form);
    column->addWidget(_errorBanner);
    _create = new AuthButton(QStringLiteral("Создать пространство"), form);
    _create->setOnPressed([this] { launchTask(this, create(), "create space"); });
    column->addWidget(_create);
    column->addStretch(1);

    bodyColumn->addWidget(page.scroll, 1);
    _page->setBody(body);

    // Both fields share one slot, so an edit in either checks the two together.
    connect(_name, &AuthFormField::textChanged, this, &CreateSpaceScreen::validateIfSubmitted);
    connect(_description, &SpaceDescriptionField::textChanged, this, &CreateSpaceScreen::validateIfSubmitted);
    // The user decides whether the verification banner shows, and the store's loading flag feeds
    // the create button; both can change without any action on this screen.
    connect(&_deps.auth, &AuthProvider::changed, this, &CreateSpaceScreen::rebuild);
    connect(&_deps.spaces, &SpacesProvider::changed, this, &CreateSpaceScreen::rebuild);
    rebuild();
}

CreateSpaceScreen::~CreateSpaceScreen() = default;

bool CreateSpaceScreen::isCropping() const
{
    return _avatarArea->isCropping();
}

AvatarCropWidget *CreateSpaceScreen::cropView() const
{
    return _avatarArea->cropView();
}

// Does nothing until the first attempt to create, so a user still filling in the form is not met
// with errors. After that each edit updates or clears the messages.
void CreateSpaceScreen::validateIfSubmitted()
{
    if (!_submitted)
        return;
    _name->validate();
    _description->validate();
}

// Sets every dependent widget from the current state and can be called at any time after
// construction. It starts no requests and changes none of the state members.
void CreateSpaceScreen::rebuild()
{
    const std::optional<User> user = _deps.auth.user();
    // With no user loaded the banner stays hidden, the same as for a verified address.
    _verification->setVisible(user && !user->emailVerified());

    // Without bytes a null image is passed, which replaces the previous picture after the avatar
    // is removed.
    _circle->setPreview(_avatarBytes ? QImage::fromData(*_avatarBytes) : QImage());
    _circle->avatar()->setName(_name->text());
    // The inputs are locked while a space is being created, so the form keeps showing what was
    // sent.
    _circle->setInteractive(!_isCreating);
    _caption->setVisible(!_avatarBytes);
    _clearAvatar->setVisible(_avatarBytes.has_value());
    _clearAvatar->setEnabled(!_isCreating);

    _name->setInputEnabled(!_isCreating);
    _description->setInputEnabled(!_isCreating);
    _errorBanner->setMessage(_error.value_or(QString()));
    _errorBanner->setVisible(_error.has_value());
    const bool storeLoading = _deps.spaces.isLoading();
    // The button also shows loading when the store is busy with work that this screen did not
    // start, such as a list load.
    _create->setLoading(_isCreating || storeLoading);
}

// Ignores the click while a space is being created or a crop is already open. The picture does not
// come back through this task: it arrives later by the cropped signal. No member is used after the
// wait, so no check for a destroyed screen is needed here.
QCoro::Task<> CreateSpaceScreen::pickAvatar()
{
    if (_isCreating || _avatarArea->isCropping())
        co_return;
    QCoro::Task<> picking = _avatarArea->pick();
    co_await std::move(picking);
}

QCoro::Task<> CreateSpaceScreen::create()
{
    // The flag is set below before the first suspension, so a second press during the request ends
    // here and cannot create a second space.
    if (_isCreating)
        co_return;
    // Set before validation, so that a rejected attempt also switches on checking while the user
    // types.
    _submitted = true;
    // Both results are stored before they are tested; joining the calls with && would skip the
    // description when the name fails and hide its message.
    const bool nameValid = _name->validate();
    const bool descriptionValid = _description->validate();
    if (!nameValid || !descriptionValid)
        co_return;
    QPointer<CreateSpaceScreen> self(this);
    _isCreating = true;
    // Clears the error of the previous attempt, so the banner is hidden while the new request
    // runs.
    _error.reset();
    rebuild();

    QPointer<SpacesProvider> spaces = &_deps.spaces; // watched across the request
    const QString name = _name->text().trimmed();
    const QString description = _description->text().trimmed();
    std::optional<Space> created;
    if (spaces) {
        QCoro::Task<std::optional<Space>> creating = spaces->createSpace(name, description);
        created = co_await std::move(creating);
    }
    if (!self)
        co_return;
    // The store's error is tested before the result, so its specific text wins over the general
    // one below. Unlocking the form lets the user try again with the same text.
    if (spaces && spaces->error()) {
        _isCreating = false;
        _error = *spaces->error();
        rebuild();
        co_return;
    }
    // Reached when there is no error to show but no space came back either; the avatar step needs
    // an id, so the work stops here.
    if (!created) {
        _isCreating = false;
        _error = QStringLiteral("Не удалось получить созданное пространство");
        rebuild();
        co_return;
    }

    // The avatar goes to the space just created, by its id: a list load that
    // lands meanwhile may change which space is current.
    std::optional<QString> avatarMessage;
    if (_avatarBytes) {
        // A copy held by the coroutine, so the data being sent does not depend on the member
        // during the upload.
        const QByteArray bytes = *_avatarBytes;
        const QString spaceId = created->spaceId();
        QCoro::Task<std::optional<QString>> attaching = _deps.avatar->attachAvatar(spaceId, bytes);
        avatarMessage = co_await std::move(attaching);
    }
    // The upload is another suspension in which the screen may be closed, and everything below
    // touches it.
    if (!self)
        co_return;
    _isCreating = false;
    rebuild();
    // The space exists by now, so a failed avatar is only reported and the flow goes on to the
    // success steps.
    if (avatarMessage)
        SnackBarHost::of(this)->show(
            QStringLiteral("Пространство создано, но не удалось загрузить аватар: ") + *avatarMessage,
            SnackBarKind::error);
    if (_closeOnSuccess) {
        if (AppNavigator *navigator = AppNavigator::of(this))
            navigator->pop();
    }
    // Emitted in both modes, and after a failed avatar too, because the space itself was created.
    emit succeeded();
}

#include "moc_create_space_screen.cpp"
