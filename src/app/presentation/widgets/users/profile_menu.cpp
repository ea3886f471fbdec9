/*
 * Builds a fixed-height row for the signed-in user and the popup menu behind its settings button,
 * then carries out the chosen entry. The constructor turns the static entry list into actions
 * whose trigger runs select(), which opens a route, an outside address, the update check or the
 * sign-out coroutine. Name and avatar are redrawn from the auth provider and the status line from
 * the connection provider, once at construction and again on their change signals. Sign-out asks
 * first, then empties the local stores, then deactivates notifications and last logs out; that
 * order matters, and the sequence runs to its end even if the widget is destroyed on the way.
 */
#include "presentation/widgets/users/profile_menu.h"

#include "core/async/task_launcher.h"
#include "presentation/navigation/account_routes.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/update/app_update_dialog.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {
constexpr int kMenuIconSize = 18;
constexpr int kMenuDotSize = 8;

// The danger-coloured "Выход" row: a plain action cannot colour its text.
class MenuDangerRow : public QWidget
{
public:
    // The row is built once with fixed colours; onClick is set afterwards by the owner, and until
    // then a click does nothing.
    MenuDangerRow(const QString &icon, const QString &label, const QColor &color, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("profileMenuDangerRow"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 16, 6);
        row->setSpacing(10);
        auto *iconLabel = new QLabel(this);
        iconLabel->setPixmap(appIconPixmap(icon, kMenuIconSize, color, devicePixelRatioF()));
        row->addWidget(iconLabel);
        auto *text = new QLabel(label, this);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        row->addWidget(text, 1);
    }
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget that got the press even when the pointer has left it,
        // so the position check lets a user cancel by dragging off the row before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};
} // namespace

const QList<ProfileMenu::Entry> &ProfileMenu::entries()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. The value is what select() compares and the label is only shown; an entry with
    // an empty value becomes a separator.
    static const QList<Entry> list {
        { QStringLiteral("profile"), QStringLiteral("Профиль"), QStringLiteral("person_outline") },
        { QStringLiteral("security"), QStringLiteral("Безопасность"), QStringLiteral("security") },
        { QStringLiteral("appearance"), QStringLiteral("Внешний вид"), QStringLiteral("palette") },
        { QStringLiteral("notifications"), QStringLiteral("Уведомления"), QStringLiteral("notifications") },
        { QStringLiteral("updates"), QStringLiteral("Обновления"), QStringLiteral("system_update") },
        { QStringLiteral("debug_logs"), QStringLiteral("Отладочные логи"), QStringLiteral("bug_report") },
        { QStringLiteral("support"), QStringLiteral("Связаться с поддержкой"), QStringLiteral("support") },
        { QString(), QString(), QString() },
        { QStringLiteral("logout"), kSignOutText, QStringLiteral("logout") },
        { QString(), QString(), QString() },
        { QStringLiteral("close"), QStringLiteral("Закрыть меню"), QStringLiteral("close") },
    };
    return list;
}

QString ProfileMenu::configuredSupportChatUrl()
{
    // A missing key gives an invalid QVariant, which turns into an empty string. This is the
    // default for Dependencies::supportChatUrl, so the setting is read when the dependencies are
    // put together and not again when the menu opens.
    return QSettings().value(kSupportChatUrlKey).toString();
}

bool ProfileMenu::isOpenableSupportUrl(const QString &address)
{
    // Strict parsing rejects malformed text instead of repairing it. The host check matters as
    // well: a bare host name without a scheme parses as a relative path, and a mailto address has
    // a scheme but no host, so both are refused.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

ProfileMenu::ProfileMenu(Dependencies deps, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
{
    setObjectName(QStringLiteral("profileMenu"));
    setFixedHeight(kHeight);
    const AppThemeData &theme = ThemeController::of(this).current();
    const qreal ratio = devicePixelRatioF();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    // Starts with an empty spec; refresh() at the end of the constructor fills in the person. The
    // address taken is that of the cache itself, since _deps.images is a reference.
    _avatar = new UserAvatarWithStatus(&_deps.images, UserAvatarSpec {}, this);
    row->addWidget(_avatar);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    _name = new ElidedLabel(this);
    // The display name is shown literally: with automatic format detection, a name containing
    // markup would be rendered as rich text.
    _name->setTextFormat(Qt::PlainText);
    names->addWidget(_name);
    _status = new QWidget(this);
    auto *statusRow = new QHBoxLayout(_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(4);
    _statusDot = new QLabel(_status);
    _statusDot->setFixedSize(kMenuDotSize, kMenuDotSize);
    statusRow->addWidget(_statusDot);
    _statusText = new QLabel(_status);
    _statusText->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(appColors(this).textSecondary.name()));
    statusRow->addWidget(_statusText, 1);
    names->addWidget(_status);
    row->addLayout(names, 1);
    _settings = new QToolButton(this);
    _settings->setObjectName(QStringLiteral("profileMenuSettings"));
    _settings->setAutoRaise(true);
    _settings->setToolTip(QStringLiteral("Настройки"));
    _settings->setIcon(appIcon(QStringLiteral("settings"), 20, theme.colorScheme.onSurfaceVariant, ratio));
    connect(_settings, &QToolButton::clicked, this, &ProfileMenu::openMenu);
    row->addWidget(_settings);

    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("profileMenuPopup"));
    const QColor iconColor = theme.colorScheme.onSurfaceVariant;
    for (const Entry &entry : entries()) {
        if (entry.value.isEmpty()) {
            _menu->addSeparator();
            continue;
        }
        const QString value = entry.value;
        // The value is captured by copy because the action fires long after this loop has ended.
        // Plain actions and the danger row share this one path into select().
        const auto choose = [this, value] { launchTask(this, select(value), "choose menu entry"); };
        if (value == QLatin1String("logout")) {
            auto *action = new QWidgetAction(_menu);
            // The custom widget draws the row, but the action still carries text and data, so it
            // can be looked up among the menu's actions in the same way as the plain ones.
            action->setText(entry.label);
            action->setData(value);
            auto *dangerRow = new MenuDangerRow(entry.icon, entry.label, theme.colorScheme.error, _menu);
            // A click handled inside the custom widget neither closes the menu nor triggers its
            // action, so both are done by hand. Closing comes first, so the popup is gone before
            // the sign-out question opens.
            dangerRow->onClick = [this, action] {
                _menu->close();
                action->trigger();
            };
            // The action takes ownership of the widget here.
            action->setDefaultWidget(dangerRow);
            connect(action, &QAction::triggered, this, choose);
            _menu->addAction(action);
            continue;
        }
        QAction *action = _menu->addAction(appIcon(entry.icon, kMenuIconSize, iconColor, ratio), entry.label);
        action->setData(value);
        // Without an address that opens, the entry would do nothing: it is not offered.
        if (value == QLatin1String("support"))
            action->setVisible(isOpenableSupportUrl(_deps.supportChatUrl));
        connect(action, &QAction::triggered, this, choose);
    }
    connect(&_deps.auth, &AuthProvider::changed, this, &ProfileMenu::refresh);
    connect(&_deps.connection, &ConnectionStatusProvider::changed, this, &ProfileMenu::refreshStatus);
    // The signals report only later changes, so the present state is read once by hand.
    refresh();
    refreshStatus();
}

QString ProfileMenu::statusText() const
{
    return _statusText->text();
}

QColor ProfileMenu::statusDotColor() const
{
    return _online ? QColor::fromRgb(user_avatar::kOnlineGreen) : appColors(this).textSecondary;
}

void ProfileMenu::refreshStatus()
{
    // The user's own presence is not looked up, but while the banner tells
    // of a lost link nobody sees the user online, so the line does not say so.
    const ConnectionStatusProvider &connection = _deps.connection;
    // A fresh reconnection wins over the other two conditions. Otherwise the line says online only
    // when the reconnecting banner is hidden and the state is not an error; a connection still
    // being set up, with no banner showing, therefore counts as online.
    _online = connection.justReconnected()
        || (!connection.reconnectingVisible() && connection.info().state() != ConnectionState::error);
    _statusText->setText(_online ? QStringLiteral("В сети") : QStringLiteral("Не в сети"));
    // The colour comes from statusDotColor(), which reads _online, so the flag has to be updated
    // first. A radius of half the side, 8 / 2 = 4, turns the square label into a circle.
    _statusDot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(statusDotColor().name()).arg(kMenuDotSize / 2));
}

QString ProfileMenu::shownName() const
{
    return _name->text();
}

void ProfileMenu::refresh()
{
    // Runs on each change of the auth provider, sign-out included: without a user the parts are
    // hidden and the name and spec are emptied, so nothing of the last user stays in the widgets.
    const std::optional<User> user = _deps.auth.user();
    // Nothing to show without a signed-in user.
    for (QWidget *part :
        { static_cast<QWidget *>(_avatar), static_cast<QWidget *>(_name), _status, static_cast<QWidget *>(_settings) })
        part->setVisible(user.has_value());
    UserAvatarSpec spec;
    spec.size = kAvatarSize;
    if (user) {
        spec.name = user->displayName();
        spec.seedId = user->userId();
        // The address made for this size is preferred; when the set is absent or has none for it,
        // the single avatar address is used. If that is missing too, the empty address leaves the
        // avatar with initials.
        spec.imageUrl = user->avatarUrls() ? user->avatarUrls()->forSize(kAvatarSize) : QString();
        if (spec.imageUrl.isEmpty())
            spec.imageUrl = user->avatarUrl().value_or(QString());
    }
    // An equal spec is ignored by setSpec(), so auth changes that leave the avatar alone cause no
    // reload.
    _avatar->setSpec(spec);
    _name->setText(user ? user->displayName() : QString());
}

// The popup's top left corner is placed its own height above the row, so a menu 300 pixels high
// starts 300 pixels up and its lower edge meets the row's upper edge.
void ProfileMenu::openMenu()
{
    // Shown without waiting: the menu runs no event loop of its own.
    _menu->popup(mapToGlobal(QPoint(0, -_menu->sizeHint().height())));
}

void ProfileMenu::openRoute(const QString &route)
{
    // Looked up on each call; a null result, when no navigator is found for this widget, is
    // treated like an unknown route.
    AppNavigator *navigator = AppNavigator::of(this);
    // A page that is not there yet opens nothing.
    if (navigator && navigator->hasRoute(route))
        navigator->pushNamed(route);
}

// The value is taken by copy because a coroutine may still need it after the caller's string is
// gone. An unknown value falls through the chain and does nothing.
QCoro::Task<> ProfileMenu::select(QString value)
{
    if (value == QLatin1String("profile"))
        openRoute(AccountRoutes::profile);
    else if (value == QLatin1String("security"))
        openRoute(AccountRoutes::security);
    else if (value == QLatin1String("appearance"))
        openRoute(AccountRoutes::appearance);
    else if (value == QLatin1String("notifications"))
        openRoute(AccountRoutes::notifications);
    else if (value == QLatin1String("debug_logs"))
        openRoute(AccountRoutes::debugLogs);
    else if (value == QLatin1String("support")) {
        // Checked again although the menu hides the entry for such an address: select() is public
        // and can be called without the menu.
        const QString address = _deps.supportChatUrl.trimmed();
        if (!isOpenableSupportUrl(address))
            co_return;
        if (_deps.openExternal)
            _deps.openExternal(QUrl(address));
        else
            QDesktopServices::openUrl(QUrl(address));
    } else if (value == QLatin1String("updates")) {
        // Awaited, so the returned task ends only when the update check does; signing out below
        // works the same way.
        QCoro::Task<> check = runUpdateMenuEntry(this, _deps.updates);
        co_await std::move(check);
    } else if (value == QLatin1String("logout")) {
        QCoro::Task<> leaving = signOut();
        co_await std::move(leaving);
    }
    // "close" only closes the menu.
}

QCoro::Task<> ProfileMenu::signOut()
{
    if (_signingOut)
        co_return;
    // The widget can be destroyed while the question is open, so it is tracked here and tested
    // before any member is touched after the wait.
    QPointer<ProfileMenu> self(this);
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("signOutDialog"),
        .title = QStringLiteral("Выход"),
        .message = QStringLiteral("Вы действительно хотите выйти из аккаунта?"),
        .confirm = QStringLiteral("Выйти"),
        .destructive = true });
    // Dismissing answers neither.
    dialog->setDismissResult(-1);
    dialog->open(this);
    QCoro::Task<int> asking = dialog->result();
    const int answer = co_await std::move(asking);
    // The flag is tested a second time because it is set only after a yes: two questions can be
    // open at once, and the second yes must not start another sign-out.
    if (!self || answer != ModalPopup::Accepted || _signingOut)
        co_return;

    // From here the steps use a copy of the dependencies held in the coroutine's frame, so they do
    // not need the widget. The copy still holds references, so the providers themselves must
    // outlive the sign-out.
    _signingOut = true;
    // The user's data goes before the server is told, so nothing of it shows afterwards.
    const Dependencies deps = _deps;
    QCoro::Task<> clearing = deps.spaces.clear();
    co_await std::move(clearing);
    deps.conversations.clear();
    deps.messages.clear();
    deps.members.reset();
    deps.tags.clear();
    // The wait makes logout start only once the deactivation has finished.
    QCoro::Task<> deactivating = deps.notifications.deactivateBeforeSignOut();
    co_await std::move(deactivating);
    QCoro::Task<> leaving = deps.auth.logout();
    co_await std::move(leaving);
    // Allows a later sign-out from the same widget, for instance after another user has signed in.
    if (self)
        _signingOut = false;
}

#include "moc_profile_menu.cpp"
