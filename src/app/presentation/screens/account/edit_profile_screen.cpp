/*
 * Shows the profile form with its avatar, and below it the button that starts account deletion.
 * ProfileProvider holds the state: its changed signal and every text change in the name fields run
 * refresh, which derives visibility, counters, the error banner and the Save button from scratch.
 * The fields are filled by fillForm, first from a profile already at hand and again after loading,
 * when it spares what the user has touched. Saving, uploading and deleting run as coroutines
 * started with launchTask, and those that touch the page after a wait check that it still exists.
 */
#include "presentation/screens/account/edit_profile_screen.h"

#include "core/async/task_launcher.h"
#include "domain/entities/iana_timezones.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/spaces/avatar_crop_area.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr QRgb kAccent = 0xFF2BA9B3;

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(appFont(12, 500));
    return label;
}

QLabel *errorLine(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps QLabel from guessing the format and rendering markup found in a message.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #ED4245;"));
    label->hide();
    return label;
}
} // namespace

// The 96 circle: the cropped preview, else the profile's picture, else the
// first letter of the user name on the accent colour.
class EditProfileScreen::AvatarButton : public QWidget
{
public:
    AvatarButton(EditProfileScreen &page, QWidget *parent)
        : QWidget(parent)
        , _page(page)
    {
        setFixedSize(kAvatarSize, kAvatarSize);
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }

    // Copies what the circle needs from the provider into fields, so paintEvent works without it.
    // The page calls this from its own refresh, thus on every keystroke in a name field, which is
    // why decoding and loading below happen just on a change.
    void refresh()
    {
        const ProfileProvider *provider = _page.provider();
        const std::optional<QByteArray> preview = provider ? provider->avatarPreview() : std::nullopt;
        // The bytes are compared, not the decoded image. A preview that disappears resets _preview
        // to a null image, and paintEvent then falls back to the profile picture.
        if (preview != _previewBytes) {
            _previewBytes = preview;
            _preview = preview ? QImage::fromData(*preview) : QImage();
        }
        QString address;
        if (provider && provider->profile()) {
            const User &user = *provider->profile();
            // The large picture is preferred; the single avatarUrl serves when there is no set of
            // sizes or its large address is empty.
            if (user.avatarUrls())
                address = user.avatarUrls()->large();
            if (address.isEmpty())
                address = user.avatarUrl().value_or(QString());
            // A user name "anna" gives "A"; an empty name or a missing profile gives a question
            // mark.
            _initial = user.username().isEmpty() ? QStringLiteral("?") : user.username().left(1).toUpper();
        } else {
            _initial = QStringLiteral("?");
        }
        _uploading = provider && provider->isUploadingAvatar();
        setCursor(_uploading ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // The old picture is dropped at once, so the initial stands in until the new one arrives.
        // An empty or unloadable address leaves it that way, and the same address is not requested
        // again by later refreshes.
        if (address != _address) {
            _address = address;
            _image = QImage();
            const QUrl url(address);
            NetworkImageCache *images = _page._deps.images;
            if (images && !address.isEmpty() && NetworkImageCache::isLoadableAddress(url)) {
                // The request is in device pixels to stay sharp on dense screens: a side of 96 at
                // a ratio of 1.5 asks for 144.
                const int side = int(std::lround(devicePixelRatioF() * kAvatarSize));
                QPointer<QWidget> self(this);
                images->request(url, QSize(side, side), this, [this, address](const QImage &image) {
                    // Answers may arrive out of order. If the address has changed from A to B
                    // since the request, the picture of A is ignored and cannot replace that of B.
                    if (address == _address) {
                        _image = image;
                        update();
                    }
                });
            }
        }
        update();
    }

    bool uploading() const { return _uploading; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A press that is dragged off the widget before release does not count as a click. While
        // an upload runs, clicks are ignored, matching the arrow cursor.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !_uploading)
            _page.pickAvatar();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, kAvatarSize, kAvatarSize);
        // The freshly cropped preview goes before the downloaded picture, so the user sees the new
        // avatar without waiting for its address to change.
        const QImage &shown = !_preview.isNull() ? _preview : _image;
        if (!shown.isNull()) {
            paintImageInCircle(p, circle, shown);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(kAccent));
            p.drawEllipse(circle);
            p.setPen(Qt::white);
            p.setFont(appFont(36, 600));
            p.drawText(circle, Qt::AlignCenter, _initial);
        }
        if (_uploading) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 140));
            p.drawEllipse(circle);
            p.setPen(QPen(Qt::white, 3));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise.
            // This one starts at twelve o'clock and covers 270 degrees to nine o'clock, leaving
            // the upper left quarter open. The inset of 34 on each side makes it 28 wide in a
            // circle of 96.
            p.drawArc(circle.adjusted(34, 34, -34, -34), 90 * 16, -270 * 16);
            // The edit badge is left out during an upload, when the avatar cannot be picked
            // anyway.
            return;
        }
        // With a side of 96 the badge spans 68 to 94, so its outline, half of which falls outside
        // the shape, still fits in the widget. The outline has the page's background colour and
        // looks like a gap between badge and picture.
        const QRectF badge(kAvatarSize - 28, kAvatarSize - 28, 26, 26);
        p.setPen(QPen(appTheme(this).scaffoldBackground, 2));
        p.setBrush(QColor::fromRgba(kAccent));
        p.drawEllipse(badge);
        // Half of the 16 wide icon is taken off the centre on both axes: a centre of 81 puts its
        // corner at 73.
        p.drawPixmap(QPointF(badge.center().x() - 8, badge.center().y() - 8),
            appIconPixmap(QStringLiteral("edit"), 16, Qt::white, devicePixelRatioF()));
    }

private:
    EditProfileScreen &_page;
    std::optional<QByteArray> _previewBytes;
    QImage _preview;
    QImage _image;
    QString _address;
    QString _initial = QStringLiteral("?");
    bool _uploading = false;
};

// Offers the known time zones under a search field. Typing refills the list through filter; a
// click reports the zone and closes the sheet. The current zone serves just for the tick and is
// not changed here.
TimezonePickerSheet::TimezonePickerSheet(const QString &current, QWidget *parent)
    : DraggableSheet(kOpenShare, kLeastShare, kGreatestShare, parent)
    , _current(current)
{
    setObjectName(QStringLiteral("timezonePickerSheet"));
    setTitle(QStringLiteral("Выберите часовой пояс"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit(body);
    _search->setPlaceholderText(QStringLiteral("Поиск... (например, Moscow)"));
    _search->addAction(
        appIcon(QStringLiteral("search"), 18, appTheme(this).colorScheme.onSurfaceVariant, devicePixelRatioF()),
        QLineEdit::LeadingPosition);
    column->addWidget(_search);
    _list = new QListWidget(body);
    _list->setUniformItemSizes(true);
    column->addWidget(_list, 1);
    setContent(body);
    connect(_search, &QLineEdit::textChanged, this, &TimezonePickerSheet::filter);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString zone = item->text();
        // The zone is reported before the sheet closes, so a directly connected listener has
        // already handled it when the sheet ends as Accepted.
        emit zonePicked(zone);
        done(Accepted);
    });
    // The search field is still empty and has sent no textChanged, so the first full list has to
    // be asked for.
    filter(QString());
    _search->setFocus();
}

// Read back from the list widget, so the names come in the order shown and reflect the current
// search.
QStringList TimezonePickerSheet::shownNames() const
{
    QStringList names;
    for (int i = 0; i < _list->count(); ++i)
        names << _list->item(i)->text();
    return names;
}

// Rebuilds the whole list on each change of the search text. Both sides are lowercased and the
// match may lie anywhere in the name, so "MOSC" finds Europe/Moscow; an empty text keeps every
// zone.
void TimezonePickerSheet::filter(const QString &text)
{
    const QString needle = text.toLower();
    const QIcon tick = appIcon(QStringLiteral("check"), 18, appTheme(this).colorScheme.primary, devicePixelRatioF());
    // Painting is held back while the rows are removed and added, so the list repaints once with
    // the finished result.
    _list->setUpdatesEnabled(false);
    _list->clear();
    for (const QString &zone : IanaTimezones::all()) {
        if (!needle.isEmpty() && !zone.toLower().contains(needle))
            continue;
        // Passing the list as parent also appends the item to it, and the list then owns the item.
        auto *item = new QListWidgetItem(zone, _list);
        if (zone == _current)
            item->setIcon(tick);
    }
    _list->setUpdatesEnabled(true);
}

EditProfileScreen::EditProfileScreen(
    DeleteAccountFlowDependencies deletion, ProfileDependencies profile, QWidget *parent)
    : AppBarPage(QStringLiteral("Редактирование профиля"), parent)
    , _deletion(std::move(deletion))
    , _deps(std::move(profile))
{
    setObjectName(QStringLiteral("editProfileScreen"));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    // The profile form.
    {
        // Ownership moves from the dependencies to the page, so from here on the provider is
        // reached through _provider and not through _deps.holder.
        _provider = std::move(_deps.holder);
        connect(_provider.get(), &ProfileProvider::changed, this, &EditProfileScreen::refresh);

        _loadingIndicator = new QLabel(QStringLiteral("Загрузка..."), body);
        _loadingIndicator->hide();
        column->addWidget(_loadingIndicator, 0, Qt::AlignHCenter);
        _form = new QWidget(body);
        auto *form = new QVBoxLayout(_form);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(6);
        _avatarButton = new AvatarButton(*this, nullptr);
        _avatarArea = new AvatarCropArea(_avatarButton, _deps.picker, _form);
        // A finished crop is uploaded straight away, apart from Save. The file it leaves pending
        // counts as a change in hasChanges, so Save can then attach it to the profile.
        connect(_avatarArea, &AvatarCropArea::cropped, this,
            [this](QByteArray png) { launchTask(this, _provider->uploadAvatar(std::move(png)), "upload avatar"); });
        form->addWidget(_avatarArea, 0, Qt::AlignHCenter);

        const auto readOnly = [&](const QString &label) {
            form->addWidget(fieldLabel(label, _form));
            auto *edit = new QLineEdit(_form);
            edit->setReadOnly(true);
            form->addWidget(edit);
            return edit;
        };
        _username = readOnly(QStringLiteral("Никнейм"));
        _email = readOnly(QStringLiteral("Email"));

        // Builds one name field with its counter and error line. The widgets are handed out
        // through references to the page's members, as refresh and save need them later.
        const auto nameField
            = [&](const QString &label, const QString &hint, QLabel *&counter, QLabel *&error, bool &touched) {
                  form->addWidget(fieldLabel(label, _form));
                  auto *edit = new QLineEdit(_form);
                  edit->setPlaceholderText(hint);
                  form->addWidget(edit);
                  counter = new QLabel(_form);
                  counter->setAlignment(Qt::AlignRight);
                  counter->setFont(appFont(11));
                  error = errorLine(_form);
                  auto *row = new QHBoxLayout;
                  row->addWidget(error, 1);
                  row->addWidget(counter);
                  form->addLayout(row);
                  // textEdited fires for the user's typing but not for setText, so filling the
                  // form does not mark a field as touched. The captured reference leads to the
                  // page's own flag, which outlives this lambda's call.
                  connect(edit, &QLineEdit::textEdited, this, [&touched] { touched = true; });
                  // textChanged fires for setText too, so refresh can run in the middle of
                  // fillForm. Every widget that refresh uses must therefore exist before the first
                  // fill.
                  connect(edit, &QLineEdit::textChanged, this, &EditProfileScreen::refresh);
                  return edit;
              };
        _firstName = nameField(
            QStringLiteral("Имя"), QStringLiteral("Введите имя"), _firstCounter, _firstError, _firstTouched);
        _lastName = nameField(
            QStringLiteral("Фамилия"), QStringLiteral("Введите фамилию"), _lastCounter, _lastError, _lastTouched);

        form->addWidget(fieldLabel(QStringLiteral("Часовой пояс"), _form));
        _timeZone = new QLineEdit(_form);
        _timeZone->setReadOnly(true);
        _timeZone->setPlaceholderText(QStringLiteral("Выберите часовой пояс"));
        _timeZone->addAction(appIcon(QStringLiteral("arrow_drop_down"), 20, appTheme(this).colorScheme.onSurfaceVariant,
                                 devicePixelRatioF()),
            QLineEdit::TrailingPosition);
        _timeZone->setCursor(Qt::PointingHandCursor);
        // A read-only line edit has no clicked signal; eventFilter catches the mouse release and
        // opens the zone sheet.
        _timeZone->installEventFilter(this);
        form->addWidget(_timeZone);
        _zoneError = errorLine(_form);
        form->addWidget(_zoneError);

        _banner = new QFrame(_form);
        // The style sheet below selects by this name, so the border and background stay on the
        // frame and are not inherited by the labels inside. Renaming one without the other loses
        // the style.
        _banner->setObjectName(QStringLiteral("profileErrorBanner"));
        _banner->setStyleSheet(QStringLiteral("#profileErrorBanner { background: rgba(237, 66, 69, 0.12); border: 1px "
                                              "solid #ED4245; border-radius: 8px; }"));
        auto *bannerRow = new QHBoxLayout(_banner);
        bannerRow->setContentsMargins(12, 8, 8, 8);
        auto *bannerIcon = new QLabel(_banner);
        bannerIcon->setPixmap(
            appIconPixmap(QStringLiteral("error"), 20, QColor(0xED, 0x42, 0x45), devicePixelRatioF()));
        bannerRow->addWidget(bannerIcon);
        _bannerText = new QLabel(_banner);
        _bannerText->setTextFormat(Qt::PlainText);
        _bannerText->setWordWrap(true);
        bannerRow->addWidget(_bannerText, 1);
        auto *bannerClose = new QToolButton(_banner);
        bannerClose->setIcon(appIcon(QStringLiteral("close"), 16, QColor(0xED, 0x42, 0x45), devicePixelRatioF()));
        bannerClose->setToolTip(QStringLiteral("Закрыть"));
        // The click just clears the provider's error; hiding the banner is left to refresh, which
        // follows that error.
        connect(bannerClose, &QToolButton::clicked, this, [this] { _provider->clearError(); });
        bannerRow->addWidget(bannerClose);
        _banner->hide();
        form->addSpacing(6);
        form->addWidget(_banner);

        _save = new AppButton(kSaveText, AppButton::Variant::filled, _form);
        _save->setObjectName(QStringLiteral("saveProfileButton"));
        connect(_save, &QPushButton::clicked, this, &EditProfileScreen::save);
        _saveSpinner = new ButtonSpinner(_save, ButtonSpinner::Place::label);
        form->addSpacing(6);
        form->addWidget(_save);
        column->addWidget(_form);
    }

    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto *heading = new QLabel(kDangerHeading, body);
    heading->setObjectName(QStringLiteral("dangerZoneHeading"));
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto *text = new QLabel(kDangerText, body);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
    column->addWidget(text);
    _delete = new AppButton(kDeleteText, AppButton::Variant::outlined, body);
    _delete->setObjectName(QStringLiteral("deleteAccountButton"));
    _delete->setDestructive(true);
    _delete->setIconName(QStringLiteral("delete"));
    connect(_delete, &QPushButton::clicked, this,
        [this] { launchTask(this, openDeleteAccountFlow(), "open delete account flow"); });
    column->addWidget(_delete, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(body);
    setBody(scroll);

    // A profile the provider already holds is shown at once, before the load begins. Nothing can
    // have been typed yet, so all fields may be overwritten.
    fillForm(false);
    launchTask(this, runFirstLoad(), "load profile");
    // fillForm returns early without a profile, so this call makes sure that the loading text,
    // form and Save button get their first state.
    refresh();
}

EditProfileScreen::~EditProfileScreen() = default;

// AvatarButton is defined in this source file, so callers get it as a plain QWidget.
QWidget *EditProfileScreen::avatarButton() const
{
    return _avatarButton;
}

// Loads the profile, then fills in the fields the user has left alone. The page may be closed
// during the wait, so members are touched again only after the check of self.
QCoro::Task<> EditProfileScreen::runFirstLoad()
{
    QPointer<EditProfileScreen> self(this);
    QCoro::Task<> loading = _provider->loadProfile();
    co_await std::move(loading);
    // What the user typed meanwhile stays; the rest follows the server.
    if (self)
        fillForm(true);
}

// Copies the names and the zone from the profile into the form. With onlyUntouched, a first name
// typed during loading stays while an untouched last name takes the server's value. Missing values
// become empty text.
void EditProfileScreen::fillForm(bool onlyUntouched)
{
    const std::optional<User> &profile = _provider->profile();
    // _filled stays false here, which keeps Save disabled until a profile has reached the form.
    if (!profile)
        return;
    if (!onlyUntouched || !_firstTouched)
        _firstName->setText(profile->firstName().value_or(QString()));
    if (!onlyUntouched || !_lastTouched)
        _lastName->setText(profile->lastName().value_or(QString()));
    if (!onlyUntouched || !_zoneTouched)
        _timeZone->setText(profile->timezone().value_or(QString()));
    // Set before refresh, which reads it to decide on the Save button. The refreshes set off by
    // setText above may still have seen the old value.
    _filled = true;
    refresh();
}

// Compares the form with the stored profile; a missing value equals an empty field. Names are
// trimmed as they are when saved, so "Anna " against a stored "Anna" is no change. An uploaded
// avatar not yet saved is a change by itself.
bool EditProfileScreen::hasChanges() const
{
    if (!_provider->profile())
        return false;
    const User &profile = *_provider->profile();
    return _firstName->text().trimmed() != profile.firstName().value_or(QString())
        || _lastName->text().trimmed() != profile.lastName().value_or(QString())
        || _timeZone->text() != profile.timezone().value_or(QString()) || _provider->pendingAvatarFileId().has_value();
}

// Brings all widgets in line with the provider and the fields. It may run at any time after
// construction and as often as needed, but must not set the name fields: their textChanged leads
// back here.
void EditProfileScreen::refresh()
{
    const ProfileProvider &p = *_provider;
    _loadingIndicator->setVisible(p.isLoading());
    _form->setVisible(!p.isLoading());
    _username->setText(p.profile() ? p.profile()->username() : QString());
    _email->setText(p.profile() ? p.profile()->email() : QString());
    // Counts the text as typed, spaces included, which is the length save checks: "Anna " counts
    // as 5.
    _firstCounter->setText(QStringLiteral("%1/%2").arg(_firstName->text().size()).arg(kMaxNameLength));
    _lastCounter->setText(QStringLiteral("%1/%2").arg(_lastName->text().size()).arg(kMaxNameLength));
    _banner->setVisible(p.error().has_value());
    _bannerText->setText(p.error().value_or(QString()));
    // Save needs a filled form, a difference from the profile, and no save or upload in progress.
    // Waiting for the upload keeps a save from going out before the new avatar's file is known.
    _save->setEnabled(_filled && !p.isSaving() && !p.isUploadingAvatar() && hasChanges());
    // While saving the button shows that it works instead of its text.
    _saveSpinner->setBusy(p.isSaving());
    _avatarButton->refresh();
}

// Any mouse button released on the zone field opens the sheet. Returning true ends the event
// there; everything else goes on to the base class.
bool EditProfileScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _timeZone && event->type() == QEvent::MouseButtonRelease) {
        openTimeZoneSheet();
        return true;
    }
    return AppBarPage::eventFilter(watched, event);
}

// Opens the sheet with the field's current text, so a zone picked but not yet saved is the one
// ticked.
TimezonePickerSheet *EditProfileScreen::openTimeZoneSheet()
{
    auto *sheet = new TimezonePickerSheet(_timeZone->text());
    connect(sheet, &TimezonePickerSheet::zonePicked, this, &EditProfileScreen::chooseTimeZone);
    sheet->open(this);
    return sheet;
}

// The field is read-only and set from code, so no textEdited marks it as touched; the flag set
// here protects the choice from a profile load that ends later. Its textChanged is not connected
// either, hence the explicit refresh.
void EditProfileScreen::chooseTimeZone(const QString &zone)
{
    _zoneTouched = true;
    _timeZone->setText(zone);
    refresh();
}

// Ignored while an upload, a save or another crop is under way, so the avatar does not change
// beneath them.
void EditProfileScreen::pickAvatar()
{
    if (_provider->isUploadingAvatar() || _provider->isSaving() || _avatarArea->isCropping())
        return;
    launchTask(this, _avatarArea->pick(), "pick avatar");
}

// Checks the fields, shows or clears their error lines, and starts the save when all are valid.
// The errors are renewed here and not on typing, so a message stays until the next attempt.
void EditProfileScreen::save()
{
    if (_provider->isSaving())
        return;
    const auto check = [](QLineEdit *edit, QLabel *error, const QString &message) {
        const bool tooLong = edit->text().size() > kMaxNameLength;
        error->setText(tooLong ? message : QString());
        error->setVisible(tooLong);
        return !tooLong;
    };
    bool valid = check(_firstName, _firstError, QStringLiteral("Имя не может быть длиннее 100 символов"));
    // The check stands before && so that it runs even when the first name has failed; the other
    // way round, the last name's error would not be updated. The zone is checked before returning
    // for the same reason.
    valid = check(_lastName, _lastError, QStringLiteral("Фамилия не может быть длиннее 100 символов")) && valid;
    // An empty zone is allowed and means none is chosen; anything else must be a known zone name.
    const bool zoneValid = _timeZone->text().isEmpty() || IanaTimezones::isValid(_timeZone->text());
    _zoneError->setText(zoneValid ? QString() : QStringLiteral("Неверный часовой пояс"));
    _zoneError->setVisible(!zoneValid);
    if (!valid || !zoneValid)
        return;
    launchTask(
        this, runSave(_firstName->text().trimmed(), _lastName->text().trimmed(), _timeZone->text()), "save profile");
}

// Takes the strings by value, so they live in the coroutine and later edits to the fields do not
// alter what is being saved.
QCoro::Task<> EditProfileScreen::runSave(QString first, QString last, QString zone)
{
    QPointer<EditProfileScreen> self(this);
    QCoro::Task<bool> saving = _provider->saveProfile(std::move(first), std::move(last), std::move(zone));
    const bool saved = co_await std::move(saving);
    // The notice needs both a live page and a successful save. After a failure nothing is shown
    // here; an error the provider holds appears in the banner through refresh.
    if (self && saved)
        SnackBarHost::of(this)->show(kSavedNotice, SnackBarKind::success, kSavedNoticeMs);
}

// Runs one deletion flow at a time: the flag stops a second start, and the disabled button shows
// it. Both are undone when the flow ends, whatever its outcome, provided that the page still
// exists.
QCoro::Task<> EditProfileScreen::openDeleteAccountFlow()
{
    if (_deletionOpen)
        co_return;
    QPointer<EditProfileScreen> self(this);
    _deletionOpen = true;
    _delete->setEnabled(false);
    // The flow gets its own copy of the dependencies and does not rely on the page's member while
    // it waits.
    QCoro::Task<> flow = showDeleteAccountFlow(this, _deletion);
    co_await std::move(flow);
    if (!self)
        co_return;
    _deletionOpen = false;
    _delete->setEnabled(true);
}

#include "moc_edit_profile_screen.cpp"
