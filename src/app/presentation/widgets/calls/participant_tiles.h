#pragma once

#include "domain/entities/rtc_call_state.h"
#include "domain/entities/user_profile_change.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppAvatar;
class NetworkImageCache;
class QLabel;
class QPainter;
class QScrollArea;
class Timer;
class RtcMediaStream;
class RtcProvider;
class RtcStreamRenderer;
class SoundboardBurstOverlay;
struct SoundboardBurst;

// One person of a call as a tile shows them.
struct ParticipantTileData
{
    QString userId;
    QString displayName;
    std::optional<QString> avatarUrl;
    bool isLocal = false;
    std::shared_ptr<RtcMediaStream> videoStream;
    std::shared_ptr<RtcMediaStream> audioStream;
    bool isMicMuted = false;
    bool isCameraPaused = false;
    bool isConnecting = false;
    // Their sound and picture could not be received, even after a retry.
    bool isMediaUnreachable = false;
    std::optional<MediaQualityLevel> networkQuality {};
    int rotation = 0;
    bool isGuest = false;
    double audioLevel = 0;
};

// One shared screen.
struct ScreenShareTileData
{
    QString displayName;
    std::shared_ptr<RtcMediaStream> stream;
    bool isLocal = false;
};

// `profiles`: the newest names and avatar of people who changed them since
// the roster was read, by user id.
QList<ParticipantTileData> buildParticipantTiles(const RtcProvider &hub, const QHash<QString, QString> &avatars,
    const QHash<QString, UserProfileChange> &profiles = {});
QList<ScreenShareTileData> buildScreenShareTiles(const RtcProvider &hub);

using BurstsByUser = QHash<QString, QList<SoundboardBurst>>;
using TileTapAction = std::function<void(const ParticipantTileData &)>;

// One participant: video or avatar, the name strip, marks and a green glow
// that follows the voice. Updated in place as the levels arrive.
class ParticipantTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMargin = 4;
    static constexpr int kCornerRadius = 8;
    static constexpr int kFullScreenAvatar = 150;
    static constexpr int kAvatar = 80;
    // The glow moves over 150 ms in three eased steps on the process clock:
    // each step repaints the ring of every speaking tile, so fewer steps
    // keep a large call cheap.
    static constexpr int kGlowMs = 150;
    static constexpr int kGlowStepMs = 50;
    static constexpr int kGlowRunRows = 32;

    ParticipantTile(ParticipantTileData record, bool isFullScreen, TileTapAction onTap, QWidget *parent = nullptr);

    // The glow's opacity for a voice level: sqrt(level) × 1.5, within 0..0.85.
    static double glowOpacityFor(double audioLevel);

    void setData(const ParticipantTileData &record);
    void setFullScreen(bool fullScreen);
    // Where avatar pictures come from; without it the avatar shows initials.
    void setImages(NetworkImageCache *images);
    const ParticipantTileData &data() const { return _data; }
    bool isFullScreen() const { return _fullScreen; }
    bool isClickable() const { return !_data.isLocal; }
    // Where the glow is heading (the painted one animates towards it).
    double glowTarget() const { return _glowTarget; }
    RtcStreamRenderer *videoView() const { return _video; }
    AppAvatar *avatar() const { return _avatar; }
    // The ground under the avatar, from the theme's brightness.
    QColor groundColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuildContent();
    void loadAvatarImage();
    void refreshMarks();
    void placeChildren();
    void animateGlow(double target);
    void glowStep();
    void paintGlow(QPainter &painter, const QRectF &tile) const;
    const QRegion &glowRegion() const;
    QRect tileRect() const;

    ParticipantTileData _data;
    bool _fullScreen = false;
    TileTapAction _onTap;
    QPointer<NetworkImageCache> _images;
    double _glow = 0;
    double _glowTarget = 0;
    double _glowFrom = 0;
    int _glowElapsed = 0;
    Timer *_glowTimer = nullptr;
    mutable QRegion _glowRegion;
    mutable QSize _glowRegionSize;
    QWidget *_avatarColumn = nullptr;
    AppAvatar *_avatar = nullptr;
    QWidget *_connecting = nullptr;
    RtcStreamRenderer *_video = nullptr;
    QWidget *_nameStrip = nullptr;
    QLabel *_micBadge = nullptr;
    QLabel *_name = nullptr;
    QLabel *_guestMark = nullptr;
    QLabel *_ownMark = nullptr;
    QLabel *_quality = nullptr;
};

// The participant tiles laid out by their number. A new list with the same
// people updates the tiles in place; only a change of who is there lays the
// grid out anew.
class ParticipantsGrid : public QWidget
{
    Q_OBJECT
public:
    enum class Layout { single, two, three, four, many };

    ParticipantsGrid(TileTapAction onTap, QWidget *parent = nullptr);

    static Layout layoutFor(int count);
    // Five and more: the cells of the grid in `area`, in list order.
    static constexpr int kManyMargin = 8;
    static constexpr int kManyGap = 4;
    static constexpr double kManyAspect = 1.2;
    static constexpr int kManyMinWidth = 160;
    static QList<QRect> manyCells(int count, QSize area);

    void setTiles(const QList<ParticipantTileData> &tiles, bool isOnlyParticipant, const BurstsByUser &bursts);
    // Avatar pictures for the tiles, present and to come.
    void setImages(NetworkImageCache *images);
    Layout layout() const { return _layout; }
    QList<ParticipantTile *> tiles() const { return _tiles; }
    QLabel *aloneHint() const { return _alone; }
    // Tiles made since the grid was made, for the performance checks.
    int tilesMade() const { return _made; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild(const QList<ParticipantTileData> &tiles);
    void place();

    TileTapAction _onTap;
    QPointer<NetworkImageCache> _images;
    Layout _layout = Layout::many;
    QStringList _keys;
    QList<ParticipantTile *> _tiles;
    QList<SoundboardBurstOverlay *> _overlays;
    QWidget *_cells = nullptr;
    QScrollArea *_scroll = nullptr;
    QLabel *_alone = nullptr;
    int _made = 0;
};
