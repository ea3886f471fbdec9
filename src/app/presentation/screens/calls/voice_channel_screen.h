#pragma once

#include "core/events/event_bus.h"
#include "presentation/widgets/calls/participant_tiles.h"
#include "presentation/widgets/calls/voice_channel_side_chat.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>
#include <vector>

class AppButton;
class ConversationsProvider;
class ElidedLabel;
class GuestInviteProvider;
class GuestLobbyProvider;
class NetworkImageCache;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class RtcNotificationsMixin;
class RtcProvider;
class ScreenShareLayout;
class ServerEventStream;
class SoundboardProvider;
class SpaceMembersProvider;
class SpaceTagsProvider;
class SpacesProvider;

// A round control of the channel's bar with its label under it.
class VoiceControlButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { active, inactive, disabled, destructive };
    static constexpr int kDiameter = 52;

    explicit VoiceControlButton(QWidget *parent = nullptr);

    void setLook(Look look, const QString &iconName, const QString &label);
    Look look() const { return _look; }
    const QString &iconName() const { return _icon; }
    QString label() const { return text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look _look = Look::active;
    QString _icon;
};

// The full-window page of one voice channel: where the user stands towards it,
// the tiles while connected here, the controls and the side chat. Opening it
// never joins and closing it never leaves; "Выйти" does.
class VoiceChannelScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kNoticeMs = 3000;
    static constexpr int kDividerWidth = 1;

    enum class Connection { notConnected, connecting, connected };

    struct Dependencies
    {
        RtcProvider &rtc;
        ConversationsProvider &conversations;
        SoundboardProvider &soundboard;
        SpaceMembersProvider &members;
        SpacesProvider &spaces;
        SpaceTagsProvider &tags;
        GuestLobbyProvider &lobby;
        GuestInviteProvider &invites;
        EventBus &bus;
        ServerEventStream &serverEvents;
        // Avatar pictures of the tiles and cards.
        NetworkImageCache &images;
        VoiceChannelSideChat::Dependencies sideChat;
    };

    VoiceChannelScreen(QString conversationId, Dependencies deps, QWidget *parent = nullptr);
    ~VoiceChannelScreen() override;

    const QString &conversationId() const { return _conversationId; }
    // The call notices count the messages of this channel's call chat.
    std::optional<QString> parentConversationId() const { return _conversationId; }

    Connection connection() const { return _connection; }
    QString title() const;
    // Empty when nothing is shown under the title.
    QString subtitle() const;
    QString errorText() const;
    bool isCameraToggleInFlight() const { return _cameraToggling; }
    const std::optional<QString> &lobbyRoomId() const { return _lobbyRoomId; }
    // Rebuilds since the page opened (for the cost checks).
    int rebuilds() const { return _rebuilds; }

    QToolButton *backButton() const { return _back; }
    // The header's actions; hidden ones are not offered.
    QToolButton *chatButton() const { return _chat; }
    QToolButton *lobbyButton() const { return _lobby; }
    QToolButton *inviteButton() const { return _invite; }
    QLabel *chatBadge() const { return _chatBadge; }
    QLabel *lobbyBadge() const { return _lobbyBadge; }
    AppButton *joinButton() const { return _join; }
    ParticipantsGrid *grid() const { return _grid; }
    ScreenShareLayout *shareLayout() const { return _share; }
    QWidget *controlBar() const { return _controlBar; }
    // The bar's controls by object name ("micControl", ... "leaveControl").
    VoiceControlButton *control(const QString &name) const;
    // The shown controls, in order.
    QList<VoiceControlButton *> shownControls() const;
    VoiceChannelSideChat *sideChat() const { return _sideChat; }
    bool isSideChatShown() const;

    // The camera control: one toggle at a time.
    [[nodiscard]] QCoro::Task<> toggleCamera();
    // "Выйти": leaves without waiting and closes the page at once.
    void leave();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void rebuildHeader(bool roomKnown);
    void rebuildBody();
    void rebuildControls();
    void rebuildTiles();
    void refreshBadges();
    void checkWaitingGuests();
    void requestMissingProfiles();
    void rebuildAvatars();
    void onParticipantTileTap(const ParticipantTileData &tile);
    void openFullscreenScreenShare(const ScreenShareTileData &tile);
    void openChat();
    void openLobby();
    void openInvite();
    void showSideChat(bool open);
    void closeSelf();
    void notice(const QString &text);
    bool isShown() const { return !_closing; }
    bool canModerate() const;
    QString channelName() const;

    QString _conversationId;
    Dependencies _deps;
    QPointer<RtcProvider> _rtc;
    QPointer<GuestLobbyProvider> _guestLobby;
    std::vector<EventSubscription> _subscriptions;
    RtcNotificationsMixin *_notifications = nullptr;
    Connection _connection = Connection::notConnected;
    std::optional<QString> _lobbyRoomId;
    QHash<QString, QString> _avatars;
    QHash<QString, UserProfileChange> _profiles;
    std::vector<EventSubscription> _profileSubscriptions;
    QSet<QString> _profilesAsked;
    QList<ScreenShareTileData> _shareTiles;
    bool _cameraToggling = false;
    bool _rebuildQueued = false;
    bool _closing = false;
    int _rebuilds = 0;

    QWidget *_main = nullptr;
    QToolButton *_back = nullptr;
    ElidedLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QToolButton *_chat = nullptr;
    QToolButton *_lobby = nullptr;
    QToolButton *_invite = nullptr;
    QLabel *_chatBadge = nullptr;
    QLabel *_lobbyBadge = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_notConnectedPage = nullptr;
    QLabel *_notConnectedIcon = nullptr;
    QLabel *_error = nullptr;
    AppButton *_join = nullptr;
    QWidget *_connectingPage = nullptr;
    QWidget *_tilesPage = nullptr;
    ParticipantsGrid *_grid = nullptr;
    ScreenShareLayout *_share = nullptr;
    QWidget *_controlBar = nullptr;
    QScrollArea *_controlScroll = nullptr;
    QList<VoiceControlButton *> _controls;
    QWidget *_divider = nullptr;
    VoiceChannelSideChat *_sideChat = nullptr;
};
