#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class AppUpdateProvider;
class NotificationProvider;
class AuthProvider;
class ConnectionStatusProvider;
class ConversationsProvider;
class ElidedLabel;
class MessagesProvider;
class QLabel;
class NetworkImageCache;
class QMenu;
class QToolButton;
class SpaceMembersProvider;
class SpaceTagsProvider;
class SpacesProvider;
class UserAvatarWithStatus;

// The signed-in user's row at the foot of the side panel: avatar, name and
// "В сети" (or "Не в сети" while the link is down), and a settings button whose menu leads to the account's pages,
// the update check, the logs, the support chat and sign-out.
class ProfileMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kAvatarSize = 32;
    static inline const QString kSignOutText = QStringLiteral("Выход");
    // Where the support chat's address is kept in the settings.
    static inline const QString kSupportChatUrlKey = QStringLiteral("support/chat_url");

    // The holders it reads and clears at sign-out.
    struct Dependencies
    {
        AuthProvider &auth;
        // The status line follows the connection banner.
        ConnectionStatusProvider &connection;
        SpacesProvider &spaces;
        ConversationsProvider &conversations;
        MessagesProvider &messages; // the main message store
        SpaceMembersProvider &members;
        SpaceTagsProvider &tags;
        NetworkImageCache &images;
        AppUpdateProvider &updates;
        // Drops this device's push endpoint while the link is still up.
        NotificationProvider &notifications;
        // The support chat; empty opens nothing.
        QString supportChatUrl = configuredSupportChatUrl();
        // Opens a web address outside the application; empty uses the desktop's handler.
        std::function<void(const QUrl &)> openExternal {};
    };

    struct Entry
    {
        QString value; // empty for a divider
        QString label;
        QString icon;
    };
    // The menu's entries in their order.
    static const QList<Entry> &entries();

    explicit ProfileMenu(Dependencies deps, QWidget *parent = nullptr);

    // The support chat's address from the settings; empty when not set.
    static QString configuredSupportChatUrl();
    // Only web addresses leave for the browser.
    static bool isOpenableSupportUrl(const QString &address);

    QString shownName() const;
    // The status line's text and dot colour.
    QString statusText() const;
    QColor statusDotColor() const;
    QMenu *menu() const { return _menu; }
    QToolButton *settingsButton() const { return _settings; }
    void openMenu();
    // What choosing an entry does; the task ends with the entry's work.
    QCoro::Task<> select(QString value);

private:
    void refresh();
    void refreshStatus();
    QCoro::Task<> signOut();
    void openRoute(const QString &route);

    Dependencies _deps;
    UserAvatarWithStatus *_avatar = nullptr;
    ElidedLabel *_name = nullptr;
    QWidget *_status = nullptr;
    QLabel *_statusDot = nullptr;
    QLabel *_statusText = nullptr;
    bool _online = true;
    QToolButton *_settings = nullptr;
    QMenu *_menu = nullptr;
    bool _signingOut = false;
};
