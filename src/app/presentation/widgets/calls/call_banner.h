#pragma once

#include "calls/call_session_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ConversationsProvider;
class ElidedLabel;
class EventBus;
class NetworkImageCache;
class QHBoxLayout;
class QLabel;
class QPushButton;
class RtcProvider;
class Timer;
class UserAvatarWithStatus;

// The bar over a conversation that has a call: the user's own call in it
// (ringing, connecting, running, ended), or a room running there that the
// user may join. Shows nothing while the user is in a voice channel.
class CallBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kAvatarSize = 40;
    static constexpr qint64 kTickMs = 1000;
    static constexpr QRgb kRed = 0xFFED4245;
    static constexpr QRgb kGreen = 0xFF57F287;

    enum class Look { none, incoming, outgoing, connecting, active, ended, join };

    struct Sources
    {
        RtcProvider &rtc;
        ConversationsProvider &conversations;
        // Where "open the call" is posted.
        EventBus &bus;
        QPointer<NetworkImageCache> images;
    };

    CallBanner(Sources sources, QString conversationId, QWidget *parent = nullptr);

    // Total minutes and the seconds within the minute: 61:05, 75:00.
    static QString durationText(qint64 ms);
    // The running call's name: the caller, else the first other participant
    // (the first one when all are the user), else "Звонок".
    static QString activeCallerName(const std::optional<QString> &callerName, const QList<RtcParticipant> &participants,
        const std::optional<QString> &currentUserId);
    static QString ringingText(RtcStatus status, const std::optional<QString> &name);

    Look look() const { return _look; }
    QString text() const;
    bool isTicking() const;
    QPushButton *declineButton() const { return _decline; }
    QPushButton *acceptButton() const { return _accept; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *micButton() const { return _mic; }
    QPushButton *cameraButton() const { return _camera; }
    QPushButton *openButton() const { return _open; }
    QPushButton *endButton() const { return _end; }
    QPushButton *joinButton() const { return _join; }
    // Whether the row starts with an avatar rather than a call icon.
    bool showsAvatar() const;
    UserAvatarWithStatus *avatar() const { return _avatar; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void tick();
    std::optional<QString> companionName() const;
    std::optional<QString> companionAvatar() const;

    Sources _s;
    QString _conversationId;
    Look _look = Look::none;
    Timer *_ticks = nullptr;

    UserAvatarWithStatus *_avatar = nullptr;
    QLabel *_callIcon = nullptr;
    ElidedLabel *_text = nullptr;
    QPushButton *_decline = nullptr;
    QPushButton *_accept = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_mic = nullptr;
    QPushButton *_camera = nullptr;
    QPushButton *_open = nullptr;
    QPushButton *_end = nullptr;
    QPushButton *_join = nullptr;
};

// Makes the banner of a conversation's call under `parent`: the pages beside
// the call hold it without holding the call holder itself.
using CallBannerFactory = std::function<CallBanner *(const QString &conversationId, QWidget *parent)>;

// The incoming call the engine holds back while the user is busy in another
// call or voice channel, at the top of the main screen.
class PendingInteractionBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit PendingInteractionBanner(RtcProvider &rtc, QWidget *parent = nullptr);

    static QString textFor(const std::optional<QString> &callerName);
    bool isShowing() const { return _showing; }
    QString text() const;
    bool showsAvatar() const;
    QPushButton *declineButton() const { return _decline; }
    QPushButton *acceptButton() const { return _accept; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    RtcProvider &_rtc;
    bool _showing = false;
    UserAvatarWithStatus *_avatar = nullptr;
    QLabel *_callIcon = nullptr;
    ElidedLabel *_text = nullptr;
    QPushButton *_decline = nullptr;
    QPushButton *_accept = nullptr;
};
