#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class NetworkImageCache;
class QLabel;
class QToolButton;
class UserAvatarWithStatus;

// The right-hand panel of a guest without an account, in place of a member
// profile: a "Гость" header with its close button, then who the guest is and,
// when the join time is known, how long they have been in the call.
class GuestProfilePanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 56;
    static constexpr int kAvatarSize = 64;

    struct Guest
    {
        QString userId;
        QString displayName;
        std::optional<QString> avatarUrl;
        // When the guest joined the call; none outside the current call.
        std::optional<QDateTime> joinedAt;
        // The viewer holds "voice:moderate" (only ever for a guest of the current call).
        bool canModerate = false;
    };

    GuestProfilePanel(
        Guest guest, std::function<void()> onClose, NetworkImageCache *images = nullptr, QWidget *parent = nullptr);

    const Guest &guest() const { return _guest; }
    QToolButton *closeButton() const { return _close; }
    UserAvatarWithStatus *avatar() const { return _avatar; }
    QLabel *nameLabel() const { return _name; }
    QLabel *badgeLabel() const { return _badge; }
    QLabel *noteLabel() const { return _note; }
    // "В звонке …", none without a join time.
    QLabel *inCallLabel() const { return _inCall; }

    // "только что" within the first minute, then "N мин", "N ч" and "N ч M мин".
    static QString timeInCall(const QDateTime &joinedAt, const QDateTime &now);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshColors();
    void elideName();

    Guest _guest;
    std::function<void()> _onClose;
    QToolButton *_close = nullptr;
    QLabel *_title = nullptr;
    QWidget *_divider = nullptr;
    UserAvatarWithStatus *_avatar = nullptr;
    QLabel *_name = nullptr;
    QLabel *_badge = nullptr;
    QLabel *_note = nullptr;
    QLabel *_inCall = nullptr;
};
