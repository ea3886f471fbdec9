#include "presentation/widgets/users/profile_menu.h"

#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/users/user_avatar_with_status.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>

ProfileMenu::ProfileMenu(AuthProvider *auth, NetworkImageCache *images, std::function<void()> signOut, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
    , _signOut(std::move(signOut))
{
    setObjectName(QStringLiteral("profileMenu"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    _avatar = new UserAvatarWithStatus(images, UserAvatarSpec {}, this);
    row->addWidget(_avatar);
    _name = new ElidedLabel(this);
    _name->setTextFormat(Qt::PlainText);
    row->addWidget(_name, 1);

    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("profileMenuPopup"));
    connect(_menu->addAction(kSignOutText), &QAction::triggered, this, [this] {
        if (_signOut)
            _signOut();
    });
    if (_auth)
        connect(_auth, &AuthProvider::changed, this, &ProfileMenu::refresh);
    refresh();
}

QString ProfileMenu::shownName() const
{
    return _name->text();
}

void ProfileMenu::refresh()
{
    const std::optional<User> user = _auth ? _auth->user() : std::nullopt;
    UserAvatarSpec spec;
    spec.size = 28;
    if (user) {
        spec.name = user->displayName();
        spec.seedId = user->userId();
        spec.imageUrl = user->avatarUrl().value_or(QString());
    }
    _avatar->setSpec(spec);
    _name->setText(user ? user->displayName() : QString());
}

void ProfileMenu::openMenu()
{
    // Shown without waiting: the menu runs no event loop of its own.
    _menu->popup(mapToGlobal(QPoint(0, -_menu->sizeHint().height())));
}

void ProfileMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openMenu();
    QWidget::mouseReleaseEvent(event);
}
