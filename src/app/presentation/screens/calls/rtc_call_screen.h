#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/message.h"
#include "presentation/widgets/calls/participant_tiles.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class CallControlsBar;
class CallTopBar;
class ConversationsProvider;
class NetworkImageCache;
class QLabel;
class RtcNotificationsMixin;
class RtcProvider;
class ScreenShareLayout;
class ServerEventStream;
class SoundboardProvider;
class SpaceMembersProvider;
class SpaceTagsProvider;
class SpacesProvider;
class ThreadProvider;
class VideoEffectsProvider;

// The full-window page of a private call: the tiles (or the shared screens
// beside them), the top bar and the controls. It reads the call state hub and
// changes the call only through it; closing the page never ends the call.
class RtcCallScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kNoticeMs = 3000;

    struct Dependencies
    {
        RtcProvider &rtc;
        SpaceMembersProvider &members;
        SpacesProvider &spaces;
        SpaceTagsProvider &tags;
        SoundboardProvider &soundboard;
        VideoEffectsProvider &effects;
        ConversationsProvider &conversations;
        ThreadProvider &threads;
        EventBus &bus;
        ServerEventStream &serverEvents;
        // Avatar pictures of the tiles and the participant card.
        NetworkImageCache &images;
        // The call chat's page.
        std::function<QWidget *(QString threadId, QString parentId, std::optional<Message> root)> threadPage {};
    };

    explicit RtcCallScreen(Dependencies deps, QWidget *parent = nullptr);
    ~RtcCallScreen() override;

    // Distances from the edges, for safe-area insets (none on the desktop).
    static int controlsBottomOffset(int bottomInset) { return std::max(bottomInset + 12, 16); }
    static int participantsTopInset(int topInset) { return std::max(topInset + 72, 88); }
    static int participantsBottomInset(int bottomInset) { return controlsBottomOffset(bottomInset) + 72 + 20; }
    // The error layer's lines for an error text.
    static QString errorText(const QString &error) { return QStringLiteral("Ошибка: ") + error; }
    // A microphone that cannot be used gets the steps to check it here.
    static inline const QString kMicrophoneInstruction
        = QStringLiteral("Инструкция: откройте настройки звука рабочего стола, проверьте, что микрофон подключён, "
                         "включён и выбран устройством ввода, закройте программы, которые могут его занимать, и "
                         "подключитесь снова.");
    static bool showsSettingsInstruction(const QString &error)
    {
        return error.contains(QStringLiteral("микрофон"), Qt::CaseInsensitive);
    }

    std::optional<QString> parentConversationId() const;
    std::optional<QString> resolveDisplayName() const;

    bool showsEnded() const;
    ParticipantsGrid *grid() const { return _grid; }
    ScreenShareLayout *shareLayout() const { return _share; }
    CallTopBar *topBar() const { return _top; }
    CallControlsBar *controlsBar() const { return _controls; }
    QWidget *errorLayer() const { return _errorLayer; }
    QLabel *errorLabel() const { return _errorText; }
    RtcNotificationsMixin *notifications() const { return _notifications; }
    // Builds since the page opened (for the cost checks).
    int refreshes() const { return _refreshes; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void relayout();
    void showEnded();
    void checkForNewLeaves();
    void requestMissingProfiles();
    void openChat();
    void onParticipantTileTap(const ParticipantTileData &tile);
    void openFullscreenScreenShare(const ScreenShareTileData &tile);
    void closeSelf();
    void notice(const QString &text);
    void rebuildAvatars();
    bool isShown() const;

    Dependencies _deps;
    QPointer<RtcProvider> _rtc;
    QSet<QString> _departed;
    QSet<QString> _profilesAsked;
    QHash<QString, QString> _avatars;
    QHash<QString, UserProfileChange> _profiles;
    std::vector<EventSubscription> _subscriptions;
    std::vector<EventSubscription> _profileSubscriptions;
    RtcNotificationsMixin *_notifications = nullptr;
    QWidget *_tilesArea = nullptr;
    ParticipantsGrid *_grid = nullptr;
    ScreenShareLayout *_share = nullptr;
    CallTopBar *_top = nullptr;
    CallControlsBar *_controls = nullptr;
    QWidget *_errorLayer = nullptr;
    QLabel *_errorText = nullptr;
    QLabel *_errorInstruction = nullptr;
    QLabel *_ended = nullptr;
    QList<ScreenShareTileData> _shareTiles;
    bool _closing = false;
    int _refreshes = 0;
};
