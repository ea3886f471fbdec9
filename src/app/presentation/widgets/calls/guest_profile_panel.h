#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class NetworkImageCache;
class ParticipantInfoContent;
class QLabel;
class QToolButton;
class RtcProvider;

// The right-hand panel of a guest without an account, in place of a member
// profile: a "Гость" header with its close button over the participant card
// of the call (with the moderator's actions when the viewer may moderate).
class GuestProfilePanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 56;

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

    // `rtc` carries out the moderator's actions on the current room.
    GuestProfilePanel(Guest guest, std::function<void()> onClose, RtcProvider &rtc,
        NetworkImageCache *images = nullptr, QWidget *parent = nullptr);

    const Guest &guest() const { return _guest; }
    QToolButton *closeButton() const { return _close; }
    ParticipantInfoContent *content() const { return _content; }

private:
    void refreshColors();

    Guest _guest;
    std::function<void()> _onClose;
    QToolButton *_close = nullptr;
    QLabel *_title = nullptr;
    QWidget *_divider = nullptr;
    ParticipantInfoContent *_content = nullptr;
};
