/*
 * Shows one member's profile in a side panel, or a short notice when the account is deleted. New
 * data, new actions or a tags change make rebuild replace the whole scrolled body, while a
 * presence change only updates the avatar and the status line in place. rebuild clears its
 * pointers to the body's widgets first, and refreshPresence and the text accessors test them for
 * null. A left click on the avatar is caught by an event filter and opens the picture in a popup
 * that loads it through the image cache.
 */
#include "presentation/widgets/users/member_profile_panel.h"

#include "core/time/clock.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/linear_progress_bar.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kProfileMargin = 24;
constexpr int kProfileBadgeRadius = 4;
constexpr double kProfileBadgeTint = 0.15;
constexpr double kProfileAvatarBarrier = 0.87;
constexpr int kProfileBrokenIcon = 64;

// Returns the colour as a name, which the caller parses back into a QColor. A key other than owner
// or admin takes the theme's muted text colour.
QString profileRoleColor(const QString &key, const ThemeController &theme)
{
    if (key == QLatin1String("owner"))
        return QColor::fromRgb(MemberProfilePanel::kOwnerColor).name();
    if (key == QLatin1String("admin"))
        return QColor::fromRgb(MemberProfilePanel::kAccent).name();
    return theme.current().colorScheme.onSurfaceVariant.name();
}

// The picture over the whole window; any click closes it.
class AvatarFullScreenDialog : public ModalPopup
{
public:
    AvatarFullScreenDialog(NetworkImageCache *images, const QString &imageUrl)
        : _images(images)
        , _url(imageUrl)
    {
        setObjectName(QStringLiteral("avatarFullScreen"));
        _spinner = new Spinner(this);
    }

    void start()
    {
        // Asks for device pixels, so a side of 600 on a screen with ratio 2 requests 1200 and the
        // picture stays sharp.
        const QSize pixels = targetSize() * devicePixelRatioF();
        // A missing cache or a refused request counts as a failure at once. Otherwise the spinner
        // stays until the callback runs, where a null image means the same failure.
        if (!_images || !_images->request(QUrl(_url), pixels, this, [this](const QImage &image) {
                _image = image;
                _failed = image.isNull();
                _spinner->hide();
                update();
            })) {
            _failed = true;
            _spinner->hide();
        }
    }

    bool hasFailed() const { return _failed; }

protected:
    // Takes the whole area it is offered, so the dark backdrop fills it.
    QRect placement(const QRect &area) const override { return area; }

    void resizeEvent(QResizeEvent *) override
    {
        _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), withAlpha(Qt::black, kProfileAvatarBarrier));
        if (!_image.isNull()) {
            // Fits the picture into a square as wide as the window's shorter side, enlarging small
            // ones too. In a popup filling a 1200 x 800 window, a 400 x 200 picture is shown at
            // 800 x 400 with its corner at (200, 200).
            const QSize shown = _image.size().scaled(targetSize(), Qt::KeepAspectRatio);
            const QRect box(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(box, _image);
        } else if (_failed) {
            painter.drawPixmap((width() - kProfileBrokenIcon) / 2, (height() - kProfileBrokenIcon) / 2,
                appIconPixmap(QStringLiteral("broken_image"), kProfileBrokenIcon, withAlpha(Qt::white, 0.54),
                    devicePixelRatioF()));
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on the release of the left button; the other buttons leave the popup open.
        if (event->button() == Qt::LeftButton)
            done(Rejected);
    }

private:
    QSize targetSize() const
    {
        const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
        const QSize area = window ? window->size() : QSize(800, 600);
        // At least 1, so a window without a size does not lead to an empty request.
        const int side = std::max(1, std::min(area.width(), area.height()));
        return QSize(side, side);
    }

    // Not owned: the pointer turns null if the cache is destroyed first, and start checks it.
    QPointer<NetworkImageCache> _images;
    QString _url;
    QImage _image;
    bool _failed = false;
    Spinner *_spinner = nullptr;
};

QLabel *profileCentredLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The format is set before the text, so a name containing markup is shown literally and not
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
} // namespace

MemberProfilePanel::MemberProfilePanel(
    Dependencies deps, MemberProfileData profile, bool loading, Actions actions, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _profile(std::move(profile))
    , _loading(loading)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("memberProfilePanel"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // selector by object name below keeps the rule from spreading to child widgets.
    setAttribute(Qt::WA_StyledBackground);
    const AppThemeData &theme = ThemeController::of(this).current();
    setStyleSheet(QStringLiteral("#memberProfilePanel { background: %1; }").arg(theme.colorScheme.surface.name()));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const SidePanelHeader look { QStringLiteral("memberProfileHeader"), QStringLiteral("memberProfileClose"),
        QStringLiteral("person_outline"), QColor::fromRgb(kAccent), kTitle };
    // The callback is looked up when the button is pressed, so actions replaced later through
    // setActions apply without connecting again.
    const SidePanelTop top = addSidePanelTop(root, this, look, [this] {
        if (_actions.onClose)
            _actions.onClose();
    });
    _close = top.close;
    _progress = top.progress;

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    root->addWidget(_scroll, 1);

    // Presence has its own slot, so a status change does not recreate the body. Tags decide which
    // widgets exist, namely the badge and the chips, so they need a full rebuild.
    connect(&_deps.presence, &PresenceProvider::changed, this, &MemberProfilePanel::refreshPresence);
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, &MemberProfilePanel::rebuild);
    rebuild();
}

void MemberProfilePanel::setProfile(MemberProfileData profile, bool loading)
{
    // Equal data keeps the current widgets, so a caller may pass the same profile repeatedly at
    // little cost.
    if (profile == _profile && loading == _loading)
        return;
    _profile = std::move(profile);
    _loading = loading;
    rebuild();
}

void MemberProfilePanel::setActions(Actions actions)
{
    _actions = std::move(actions);
    // Whether onWrite and onCall are set decides which buttons exist, so the body has to be built
    // again.
    rebuild();
}

bool MemberProfilePanel::isLoadingShown() const
{
    // Asks whether the bar would be visible if the panel were shown, so the answer also holds
    // while the panel itself is hidden.
    return _progress->isVisibleTo(this);
}

void MemberProfilePanel::rebuild()
{
    _progress->setVisible(_loading);
    // These point into the old body, which is deleted further down. Clearing them first leaves
    // null, not a dangling pointer, for each part that is not built this time: a deleted account
    // has no _avatar, and a member without ordinary tags has no _tagsBlock.
    _avatar = nullptr;
    _deletedAvatar = nullptr;
    _presenceLine = nullptr;
    _roleBadge = nullptr;
    _tagsBlock = nullptr;
    _infoBlock = nullptr;
    _write = nullptr;
    _call = nullptr;
    auto *body = new QWidget(_scroll);
    body->setObjectName(QStringLiteral("memberProfileBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(kProfileMargin, kProfileMargin, kProfileMargin, kProfileMargin);
    column->setSpacing(8);
    if (_profile.isDeleted)
        buildDeletedNotice(column);
    else
        buildBody(column);
    // Takes up the spare height, so short content stays at the top.
    column->addStretch(1);
    // The old body goes with setWidget.
    _scroll->setWidget(body);
}

void MemberProfilePanel::buildBody(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    UserAvatarSpec spec;
    // The set's address for the size, else the plain one; a tap shows the plain one.
    spec.imageUrl = _profile.imageUrl.value_or(QString());
    spec.avatarUrls = _profile.avatarUrls;
    spec.name = _profile.displayName;
    spec.seedId = _profile.userId;
    spec.size = kAvatarSize;
    _avatar = new UserAvatarWithStatus(&_deps.images, spec, body);
    _avatar->setObjectName(QStringLiteral("memberProfileAvatar"));
    // The full-screen view needs the plain address, so an avatar that has only the set of
    // addresses gets neither the hand cursor nor the click filter.
    if (!spec.imageUrl.isEmpty()) {
        _avatar->setCursor(Qt::PointingHandCursor);
        _avatar->installEventFilter(this);
    }
    column->addWidget(_avatar, 0, Qt::AlignHCenter);

    auto *name = profileCentredLabel(_profile.displayName, body);
    name->setObjectName(QStringLiteral("memberProfileName"));
    QFont large = name->font();
    large.setPixelSize(20);
    large.setWeight(QFont::Bold);
    name->setFont(large);
    column->addWidget(name);
    // The handle is left out when it would only repeat the name above it.
    if (_profile.username != _profile.displayName) {
        auto *handle = profileCentredLabel(QStringLiteral("@") + _profile.username, body);
        handle->setObjectName(QStringLiteral("memberProfileUsername"));
        handle->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
        column->addWidget(handle);
    }
    _presenceLine = profileCentredLabel(QString(), body);
    _presenceLine->setObjectName(QStringLiteral("memberProfilePresence"));
    column->addWidget(_presenceLine);
    // Has to follow the creation of both the avatar and the line, since refreshPresence returns at
    // once when either is null.
    refreshPresence();

    const QList<SpaceTag> userTags = _deps.tags.tagsForUser(_profile.userId);
    if (const std::optional<QString> key = roleKey(userTags, _profile.role)) {
        _roleBadge = new QLabel(roleLabel(*key), body);
        _roleBadge->setObjectName(QStringLiteral("memberProfileRole"));
        _roleBadge->setTextFormat(Qt::PlainText);
        const QColor color(profileRoleColor(*key, ThemeController::of(this)));
        // The HexArgb form keeps the alpha of the tinted background; the plain name() would drop
        // it and paint the badge in the solid text colour. The two-argument arg fills %1 and %2
        // together, and the next one fills %3.
        _roleBadge->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: 2px 8px;"
                           " font-size: 12px; font-weight: 500; }")
                .arg(color.name(), withAlpha(color, kProfileBadgeTint).name(QColor::HexArgb))
                .arg(kProfileBadgeRadius));
        column->addWidget(_roleBadge, 0, Qt::AlignHCenter);
    }
    // Tags with a system key do not become chips; roleKey looks at those for the badge. A user
    // with system tags alone therefore gets no tags block.
    QList<SpaceTag> ordinary;
    for (const SpaceTag &tag : userTags) {
        if (tag.systemKey.isEmpty())
            ordinary << tag;
    }
    if (!ordinary.isEmpty()) {
        _tagsBlock = new QWidget(body);
        _tagsBlock->setObjectName(QStringLiteral("memberProfileTags"));
        auto *flow = new ChipFlowLayout(_tagsBlock, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const SpaceTag &tag : ordinary)
            flow->addWidget(new SpaceTagChip(tag, {}, true, _tagsBlock));
        column->addWidget(_tagsBlock);
    }

    _infoBlock = new QWidget(body);
    _infoBlock->setObjectName(QStringLiteral("memberProfileInfo"));
    auto *info = new QVBoxLayout(_infoBlock);
    info->setContentsMargins(0, 8, 0, 8);
    info->setSpacing(8);
    const QColor muted = appColors(this).textSecondary;
    // The object names given here are what infoRows searches for, so each row needs exactly one
    // label and one value. The value takes the remaining width and is aligned right.
    const auto addRow = [&](const QString &iconName, const QString &label, const QString &value) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        auto *icon = new QLabel(_infoBlock);
        icon->setPixmap(appIconPixmap(iconName, 18, muted, devicePixelRatioF()));
        line->addWidget(icon);
        auto *labelText = new QLabel(label, _infoBlock);
        labelText->setObjectName(QStringLiteral("infoLabel"));
        labelText->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
        line->addWidget(labelText);
        auto *valueText = new QLabel(_infoBlock);
        valueText->setObjectName(QStringLiteral("infoValue"));
        valueText->setTextFormat(Qt::PlainText);
        valueText->setText(value);
        valueText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(valueText, 1);
        info->addLayout(line);
    };
    if (_profile.hasFullName()) {
        // Joining a list of the non-empty parts avoids a stray space when only one of the two
        // names is set.
        QStringList parts;
        if (_profile.firstName && !_profile.firstName->isEmpty())
            parts << *_profile.firstName;
        if (_profile.lastName && !_profile.lastName->isEmpty())
            parts << *_profile.lastName;
        addRow(QStringLiteral("badge"), QStringLiteral("Имя"), parts.join(QLatin1Char(' ')));
    }
    // The text is worked out during the build from the Clock's current time, so it changes with
    // the next rebuild.
    if (_profile.timezone)
        addRow(QStringLiteral("schedule"), QStringLiteral("Местное время"),
            localTimeText(*_profile.timezone, Clock::of(this).now()));
    if (_profile.joinedAt)
        addRow(QStringLiteral("calendar"), QStringLiteral("Присоединился"), joinDateText(*_profile.joinedAt));
    column->addWidget(_infoBlock);

    // Without either action the row is left out. Both buttons have the same stretch, so two share
    // the width and a single one takes all of it.
    if (_actions.onWrite || _actions.onCall) {
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        if (_actions.onWrite) {
            _write = new AppButton(kWriteText, AppButton::Variant::outlined, body);
            _write->setIconName(QStringLiteral("chat_bubble"));
            connect(_write, &QPushButton::clicked, this, [this] {
                // Tested again because the lambda reads the current _actions at the click, not a
                // copy from the build.
                if (_actions.onWrite)
                    _actions.onWrite();
            });
            buttons->addWidget(_write, 1);
        }
        if (_actions.onCall) {
            _call = new AppButton(kCallText, AppButton::Variant::outlined, body);
            _call->setIconName(QStringLiteral("call"));
            connect(_call, &QPushButton::clicked, this, [this] {
                if (_actions.onCall)
                    _actions.onCall();
            });
            buttons->addWidget(_call, 1);
        }
        column->addLayout(buttons);
    }
}

// Builds into the same column as buildBody but leaves _avatar and _presenceLine null, so a
// presence change that arrives while the notice is shown does nothing.
void MemberProfilePanel::buildDeletedNotice(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    _deletedAvatar = new UserAvatarWithStatus(&_deps.images, user_avatar::deleted(kAvatarSize), body);
    _deletedAvatar->setObjectName(QStringLiteral("deletedAccountAvatar"));
    column->addWidget(_deletedAvatar, 0, Qt::AlignHCenter);
    auto *title = profileCentredLabel(kDeletedTitle, body);
    title->setObjectName(QStringLiteral("memberProfileName"));
    QFont large = title->font();
    large.setPixelSize(20);
    large.setWeight(QFont::Bold);
    title->setFont(large);
    column->addWidget(title);
    auto *text = profileCentredLabel(kDeletedText, body);
    text->setObjectName(QStringLiteral("memberProfileDeletedText"));
    // Names of deleted accounts are written in this colour everywhere.
    text->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(user_avatar::deletedNameColor(ThemeController::of(this).current().colorScheme).name()));
    column->addWidget(text);
    auto *close = new AppButton(QStringLiteral("Закрыть"), AppButton::Variant::outlined, body);
    close->setObjectName(QStringLiteral("memberProfileDeletedClose"));
    close->setFixedHeight(40);
    // Runs the same onClose action as the button in the panel's header.
    connect(close, &QPushButton::clicked, this, [this] {
        if (_actions.onClose)
            _actions.onClose();
    });
    column->addWidget(close);
}

// Updates the existing widgets in place, so it can run at any time, including when no body with a
// presence line is shown.
void MemberProfilePanel::refreshPresence()
{
    if (!_avatar || !_presenceLine)
        return;
    const std::optional<UserPresence> presence = _deps.presence.getPresence(_profile.userId);
    // Starts from the avatar's current spec, so the picture, name and size stay as they are and
    // only the status differs. No presence record gives an empty optional, which is distinct from
    // being offline.
    UserAvatarSpec spec = _avatar->spec();
    spec.online = presence ? std::optional<bool>(presence->online()) : std::nullopt;
    _avatar->setSpec(spec);
    const QString text = presence ? presence->lastSeenText() : QString();
    // With no text the line is hidden, so it takes no space in the column.
    _presenceLine->setVisible(!text.isEmpty());
    _presenceLine->setText(text);
    const QColor color = presence && presence->online() ? QColor::fromRgb(kOnlineColor) : appColors(this).textSecondary;
    _presenceLine->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

// Tags take precedence over the stored role. As soon as the user has one tag, role is ignored:
// ordinary tags together with the role "admin" give no badge. Without tags a non-empty role is
// returned as it is, even if it is neither owner nor admin.
std::optional<QString> MemberProfilePanel::roleKey(const QList<SpaceTag> &userTags, const std::optional<QString> &role)
{
    if (userTags.isEmpty())
        return role && !role->isEmpty() ? role : std::nullopt;
    const auto has = [&](QLatin1String key) {
        return std::any_of(
            userTags.begin(), userTags.end(), [key](const SpaceTag &tag) { return tag.systemKey == key; });
    };
    // Owner is tested first, so a user with both system tags is shown as owner whatever the order
    // of the list.
    if (has(QLatin1String("owner")))
        return QStringLiteral("owner");
    if (has(QLatin1String("admin")))
        return QStringLiteral("admin");
    return std::nullopt;
}

QString MemberProfilePanel::roleLabel(const QString &key)
{
    if (key == QLatin1String("owner"))
        return QStringLiteral("Владелец");
    if (key == QLatin1String("admin"))
        return QStringLiteral("Администратор");
    // Reached for a role string other than the two above, which roleKey passes through when the
    // user has no tags.
    return QStringLiteral("Участник");
}

QString MemberProfilePanel::localTimeText(const QString &zone, const QDateTime &now)
{
    const QTimeZone timeZone(zone.toUtf8());
    // An id that Qt does not know is returned unchanged, so the row shows the id itself in place
    // of a time. For a known zone three hours ahead of UTC, 12:00 UTC gives 15:00.
    if (!timeZone.isValid())
        return zone;
    return now.toTimeZone(timeZone).toString(QStringLiteral("HH:mm"));
}

QString MemberProfilePanel::joinDateText(const QDateTime &joinedAt)
{
    // Converted to local time before the date is taken, since the day can differ: 22:30 UTC is
    // already the next day at UTC+3. The quoted part of the pattern is literal text.
    return QLocale(QLocale::Russian).toString(joinedAt.toLocalTime().date(), QStringLiteral("d MMM yyyy 'г.'"));
}

QString MemberProfilePanel::roleBadgeText() const
{
    return _roleBadge ? _roleBadge->text() : QString();
}

QStringList MemberProfilePanel::infoRows() const
{
    QStringList rows;
    if (!_infoBlock)
        return rows;
    // Rows are paired by position. addRow creates a label and its value together under the same
    // parent, so entry i of one list belongs to entry i of the other.
    const QList<QLabel *> labels = _infoBlock->findChildren<QLabel *>(QStringLiteral("infoLabel"));
    const QList<QLabel *> values = _infoBlock->findChildren<QLabel *>(QStringLiteral("infoValue"));
    for (qsizetype i = 0; i < labels.size() && i < values.size(); ++i)
        rows << labels[i]->text() + QStringLiteral(": ") + values[i]->text();
    return rows;
}

QStringList MemberProfilePanel::tagNames() const
{
    QStringList names;
    if (_tagsBlock) {
        // Reads the names from the chips, not from the provider, so the result is what the panel
        // displays.
        for (const SpaceTagChip *chip : _tagsBlock->findChildren<SpaceTagChip *>())
            names << chip->tag().name;
    }
    return names;
}

bool MemberProfilePanel::hasTagsBlock() const
{
    return _tagsBlock != nullptr;
}

bool MemberProfilePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _avatar && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Qt sends the release to the widget that took the press, even if the pointer has left it
        // by then. The bounds test makes dragging off the avatar cancel the click.
        if (mouse->button() == Qt::LeftButton && _avatar->rect().contains(mouse->position().toPoint())) {
            showAvatarFullScreen(this, &_deps.images, _avatar->spec().imageUrl);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MemberProfilePanel::showAvatarFullScreen(QWidget *anchor, NetworkImageCache *images, const QString &imageUrl)
{
    if (imageUrl.isEmpty())
        return;
    auto *dialog = new AvatarFullScreenDialog(images, imageUrl);
    // Opened before start, which sizes its request from the parent window; the dialog is created
    // without a parent, and in that state the size falls back to 800 x 600.
    dialog->open(anchor);
    dialog->start();
}

#include "moc_member_profile_panel.cpp"
