#pragma once

#include "domain/entities/rtc_room.h"
#include "presentation/widgets/calls/call_sheets.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppButton;
class AppDialog;
class ModalPopup;
class NetworkImageCache;
class QLabel;
class QPushButton;
class UserAvatarWithStatus;

namespace participant_sheet {
inline constexpr int kMaxWidth = 360;
inline constexpr qint64 kNoticeMs = 3000;

// "В звонке " and the time since joining: "только что", "12 мин", "1 ч", "1 ч 5 мин".
QString inCallText(const QDateTime &joinedAt, const QDateTime &now);
// The body of the removal confirmation.
QString kickMessage(const QString &name, bool isGuest);
// The notice after a mute that went through.
QString muteDoneText(ModerationAction action, const QString &name);
// The notice after a refused mute, by the error's text form.
QString muteFailedText(const QString &errorText);
// The notice after a removal, by its outcome.
QString kickDoneText(const QString &name);
QString kickFailedText(const QString &errorText);
} // namespace participant_sheet

// The moderator's four rows; busy while one request runs.
class ParticipantModeratorActions : public QWidget
{
    Q_OBJECT
public:
    ParticipantModeratorActions(RtcProvider &rtc, ParticipantSheetInfo info, QWidget *parent = nullptr);

    QPushButton *micRow() const { return _mic; }
    QPushButton *cameraRow() const { return _camera; }
    QPushButton *screenRow() const { return _screen; }
    QPushButton *kickRow() const { return _kick; }
    bool isBusy() const { return _busy; }

    // Sends one moderation request unless one runs; closes the sheet on success.
    [[nodiscard]] QCoro::Task<> applyModeration(ModerationAction action);
    // Opens the removal confirmation; returns it.
    AppDialog *confirmKick();

private:
    void setBusy(bool busy);

    RtcProvider &_rtc;
    ParticipantSheetInfo _info;
    bool _busy = false;
    QPushButton *_mic = nullptr;
    QPushButton *_camera = nullptr;
    QPushButton *_screen = nullptr;
    QPushButton *_kick = nullptr;
};

// A participant's card: avatar, name, the guest badge, the time in the call
// and, for a moderator, the actions. The sheet shows it with a close button;
// the guest profile panel shows it without.
class ParticipantInfoContent : public QWidget
{
    Q_OBJECT
public:
    ParticipantInfoContent(RtcProvider &rtc, const ParticipantSheetInfo &info, bool showCloseButton,
        NetworkImageCache *images = nullptr, QWidget *parent = nullptr);

    UserAvatarWithStatus *avatar() const { return _avatar; }
    QLabel *nameLabel() const { return _name; }
    QLabel *inCallLabel() const { return _inCall; }
    // "Гость" and "Временный участник без аккаунта"; none for a member.
    QLabel *guestBadge() const { return _guestBadge; }
    QLabel *guestNote() const { return _guestNote; }
    QPushButton *closeButton() const { return _close; }
    ParticipantModeratorActions *actions() const { return _actions; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideName();

    QString _fullName;
    UserAvatarWithStatus *_avatar = nullptr;
    QLabel *_name = nullptr;
    QLabel *_inCall = nullptr;
    QLabel *_guestBadge = nullptr;
    QLabel *_guestNote = nullptr;
    QPushButton *_close = nullptr;
    ParticipantModeratorActions *_actions = nullptr;
};

// The guest form of the sheet: media flags left at their defaults.
void showGuestInfoSheet(QWidget *context, RtcProvider &rtc, const QString &avatarUrl, bool canModerate,
    const QString &name, std::optional<QDateTime> joinedAt, const QString &userId);
