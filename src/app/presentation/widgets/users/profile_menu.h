#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AuthProvider;
class NetworkImageCache;
class QMenu;
class UserAvatarWithStatus;
class ElidedLabel;

// The signed-in user's row at the foot of the side panel: avatar and name;
// a click opens the account menu with sign-out.
class ProfileMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static inline const QString kSignOutText = QStringLiteral("Выход");

    ProfileMenu(
        AuthProvider *auth, NetworkImageCache *images, std::function<void()> signOut, QWidget *parent = nullptr);

    QString shownName() const;
    QMenu *menu() const { return _menu; }
    void openMenu();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    QPointer<AuthProvider> _auth;
    std::function<void()> _signOut;
    UserAvatarWithStatus *_avatar = nullptr;
    ElidedLabel *_name = nullptr;
    QMenu *_menu = nullptr;
};
