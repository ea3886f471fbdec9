/*
 * Turns the state of a call into plain tile records and shows them as a grid of participant
 * widgets. The build functions read the provider and keep nothing; ParticipantsGrid::setTiles
 * takes the records, updates tiles in place while the user ids and their order are unchanged, and
 * otherwise rebuilds the list, reusing tiles by user id. Each tile compares a new record with its
 * old one and redoes just the affected part: video or avatar, the marks, or the voice glow. The
 * glow runs on a timer and repaints only the outline, so glowRegion and paintEvent have to agree
 * on where that outline lies.
 */
#include "presentation/widgets/calls/participant_tiles.h"

#include "core/time/clock.h"
#include "domain/entities/rtc_room.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/calls/soundboard_burst_overlay.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The three signal colours are shared: green is an open microphone, a high connection quality and
// the voice glow; amber is medium quality and a guest's avatar; red is a muted microphone and the
// lowest quality.
const QColor kTileGreen(0x57, 0xF2, 0x87);
const QColor kTileAmber(0xFA, 0xA6, 0x1A);
const QColor kTileRed(0xED, 0x42, 0x45);
const QColor kTileGround(0xE3, 0xE5, 0xE8);

// The hub's maps in a fixed order, so the same state always gives the same tiles.
template <typename Map> QStringList tileOrderedKeys(const Map &map)
{
    // QHash gives no stable iteration order. The sort compares text, so "10" comes before "2";
    // what matters to the callers is that the order repeats, because they pick the first or the
    // last match from it.
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

} // namespace

// The own tile comes first. After it come either the other participants or, while nobody is listed
// and the call is still being set up, one placeholder for the remote side; the two are never
// mixed, since the participant branch returns early.
QList<ParticipantTileData> buildParticipantTiles(
    const RtcProvider &hub, const QHash<QString, QString> &avatars, const QHash<QString, UserProfileChange> &profiles)
{
    const RtcCallState &state = hub.state();
    const std::optional<User> me = hub.currentUser();
    const QHash<QString, double> &levels = hub.speakingLevels();
    QList<ParticipantTileData> tiles;

    ParticipantTileData own;
    const std::shared_ptr<RtcMediaStream> local = hub.localStream();
    // A local stream whose video is switched off is dropped here, which makes the tile fall back
    // to the avatar.
    own.videoStream = CallSession::hasEnabledVideo(local) ? local : nullptr;
    own.userId = me ? me->userId() : QStringLiteral("local");
    own.displayName = me ? me->displayName() : QStringLiteral("You");
    own.avatarUrl = me ? me->avatarUrl() : std::nullopt;
    own.isLocal = true;
    own.isMicMuted = state.isMicMuted();
    own.isCameraPaused = state.isCameraPaused();
    // Outside an active call the quality stays empty, and an empty quality hides the signal bars.
    own.networkQuality = state.status() == RtcStatus::active ? hub.localNetworkQuality() : std::nullopt;
    // The own voice level is stored under the fixed key "local", even when the signed-in user's
    // real id is known; looking it up by user id would miss it. Other participants are looked up
    // by their user id.
    own.audioLevel = levels.value(QStringLiteral("local"), 0);
    tiles.append(own);

    const QList<RtcParticipant> &participants = hub.participants();
    if (!participants.isEmpty()) {
        const QHash<QString, RtcProducer> &producers = hub.remoteProducers();
        const QHash<QString, std::shared_ptr<RtcMediaStream>> &streams = hub.remoteStreams();
        const QStringList producerIds = tileOrderedKeys(producers);
        const QStringList streamIds = tileOrderedKeys(streams);
        const QHash<QString, MediaQualityLevel> quality = hub.remoteQualityLevels();
        for (const RtcParticipant &held : participants) {
            // The participant list may contain the signed-in user, who already has the first tile.
            // Without a current user nothing is skipped.
            if (me && held.userId() == me->userId())
                continue;
            const auto change = profiles.constFind(held.userId());
            // A newer profile change is laid over the held participant. When there is no change
            // for the user, or applyTo yields no value, the held record is used as it is.
            const RtcParticipant p = change == profiles.cend() ? held : change->applyTo(held).value_or(held);
            ParticipantTileData tile;
            tile.userId = p.userId();
            // A stream and its producer share one id, so the producer tells whose stream it is and
            // of what kind. A stream without a known producer is passed over, and so is screen
            // video, which buildScreenShareTiles handles. If a user has several matching streams,
            // the last in sorted order wins.
            for (const QString &id : streamIds) {
                const auto producer = producers.constFind(id);
                if (producer == producers.constEnd() || producer->userId() != p.userId())
                    continue;
                // A paused camera sends no frames: the tile shows the avatar,
                // as the own tile does, not the last frame frozen.
                if (producer->kind() == QLatin1String("video") && !producer->isScreenShare()) {
                    if (!producer->paused())
                        tile.videoStream = streams.value(id);
                } else if (producer->kind() == QLatin1String("audio"))
                    tile.audioStream = streams.value(id);
            }
            // Empty means that no matching producer has been seen yet, which differs from a
            // producer reporting false or 0. The first match in sorted order sets the value and
            // later ones leave it alone. This loop covers all producers, including those whose
            // stream has not arrived.
            std::optional<bool> audioPaused;
            std::optional<int> rotation;
            for (const QString &id : producerIds) {
                const RtcProducer &producer = producers[id];
                if (producer.userId() != p.userId())
                    continue;
                if (!audioPaused && producer.kind() == QLatin1String("audio"))
                    audioPaused = producer.paused();
                if (!rotation && producer.kind() == QLatin1String("video") && !producer.isScreenShare())
                    rotation = producer.rotation();
            }
            // A participant with no audio producer at all counts as muted.
            tile.isMicMuted = audioPaused.value_or(true);
            tile.rotation = rotation.value_or(0);
            // An empty avatar address counts as none, so the separately supplied avatars map gets
            // its chance before the tile is left with initials.
            if (p.avatarUrl() && !p.avatarUrl()->isEmpty())
                tile.avatarUrl = p.avatarUrl();
            else if (avatars.contains(p.userId()))
                tile.avatarUrl = avatars.value(p.userId());
            // For remote tiles the flag is derived from the stream: a paused camera, a missing
            // stream and a missing producer all end up as the avatar view.
            tile.isCameraPaused = tile.videoStream == nullptr;
            if (quality.contains(p.userId()))
                tile.networkQuality = quality.value(p.userId());
            tile.displayName = p.displayName();
            tile.isGuest = p.isGuest();
            tile.isMediaUnreachable = hub.hasUnreachableMedia(p.userId());
            tile.audioLevel = levels.value(p.userId(), 0);
            tiles.append(tile);
        }
        return tiles;
    }
    // Reached only with an empty participant list. Once the call has any other status, the own
    // tile stands alone.
    const RtcStatus status = state.status();
    if (status == RtcStatus::outgoing || status == RtcStatus::connecting || status == RtcStatus::incoming) {
        ParticipantTileData placeholder;
        placeholder.userId = state.callerId().value_or(QStringLiteral("remote"));
        placeholder.displayName = state.callerName().value_or(QStringLiteral("Подключение..."));
        placeholder.avatarUrl = state.callerAvatarUrl();
        placeholder.isCameraPaused = true;
        placeholder.isConnecting = true;
        tiles.append(placeholder);
    }
    return tiles;
}

// The own share comes first, then the remote ones in sorted producer order. A share gets its tile
// even when its stream is still null, so the tile can appear before the picture does.
QList<ScreenShareTileData> buildScreenShareTiles(const RtcProvider &hub)
{
    QList<ScreenShareTileData> tiles;
    if (hub.state().isScreenSharing()) {
        const std::optional<User> me = hub.currentUser();
        tiles.append({ me ? me->displayName() : QStringLiteral("Вы"), hub.screenShareStream(), true });
    }
    const QHash<QString, RtcProducer> &producers = hub.remoteProducers();
    for (const QString &id : tileOrderedKeys(producers)) {
        const RtcProducer &producer = producers[id];
        // The test runs in this order because appData is optional and must be checked before it is
        // read. Producers with another source, or none, are not screen shares; a paused share gets
        // no tile.
        if (!producer.appData()
            || producer.appData()->value(QStringLiteral("source")).toString() != QLatin1String("screen")
            || producer.paused())
            continue;
        // The generic name stays when the producer's owner is not in the participant list.
        QString name = QStringLiteral("Участник");
        for (const RtcParticipant &p : hub.participants()) {
            if (p.userId() == producer.userId()) {
                name = p.displayName();
                break;
            }
        }
        tiles.append({ name, hub.remoteStreams().value(id), false });
    }
    return tiles;
}

// ---------------------------------------------------------------------------
// ParticipantTile

namespace {

// The bottom strip under the name: black at 80 % fading upwards.
class TileNameStrip : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The gradient runs from the bottom edge to the top, so position 0 is the dark end under
        // the name.
        QLinearGradient gradient(0, height(), 0, 0);
        gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.8));
        gradient.setColorAt(1, Qt::transparent);
        painter.fillRect(rect(), gradient);
    }
};

// The signal bars of a connection quality.
class TileQualityBox : public QLabel
{
public:
    using QLabel::QLabel;
    // Set from ParticipantTile::refreshMarks, which also has to call update(), since writing the
    // field repaints nothing.
    std::optional<MediaQualityLevel> level;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!level)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.54));
        painter.drawRoundedRect(rect(), 4, 4);
        // High gives three lit bars, medium two, and any other level one, so the lowest quality
        // still shows a bar.
        const int bars = *level == MediaQualityLevel::high ? 3 : *level == MediaQualityLevel::medium ? 2 : 1;
        const QColor on = *level == MediaQualityLevel::high ? kTileGreen
            : *level == MediaQualityLevel::medium           ? kTileAmber
                                                            : kTileRed;
        const QRectF icon(4, 4, 16, 16);
        for (int i = 0; i < 3; ++i) {
            // The bars are 5, 10 and 15 high, start at x = 4, 9.5 and 15, and all stand on y = 20.
            // The tallest therefore spans y 5 to 20, inside the 16 by 16 icon area.
            const double h = 5 + i * 5;
            painter.setBrush(i < bars ? on : QColor::fromRgbF(1, 1, 1, 0.3));
            painter.drawRoundedRect(QRectF(icon.left() + i * 5.5, icon.bottom() - h, 4, h), 1, 1);
        }
    }
};

} // namespace

// The strip, the marks and the timer are created before any content, because rebuildContent raises
// them and places them through placeChildren.
ParticipantTile::ParticipantTile(ParticipantTileData record, bool isFullScreen, TileTapAction onTap, QWidget *parent)
    : QWidget(parent)
    , _data(std::move(record))
    , _fullScreen(isFullScreen)
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("participantTile"));
    repaintOnThemeChange(this);
    _glowTimer = new Timer(this);
    _glowTimer->setInterval(kGlowStepMs);
    connect(_glowTimer, &Timer::timeout, this, &ParticipantTile::glowStep);

    _nameStrip = new TileNameStrip(this);
    auto *row = new QHBoxLayout(_nameStrip);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    // Together with the stretch at the end of the row this keeps the badge, name and guest mark
    // centred as one group.
    row->addStretch(1);
    _micBadge = new QLabel(_nameStrip);
    _micBadge->setFixedSize(24, 24);
    _micBadge->setAlignment(Qt::AlignCenter);
    row->addWidget(_micBadge);
    row->addSpacing(8);
    _name = new QLabel(_nameStrip);
    _name->setTextFormat(Qt::PlainText);
    _name->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: transparent;"));
    row->addWidget(_name, 0);
    _guestMark = new QLabel(QStringLiteral("Гость"), _nameStrip);
    _guestMark->setStyleSheet(QStringLiteral(
        "color: white; font-size: 11px; font-weight: 500; background: rgba(255,255,255,38);"
        " border: 0.5px solid rgba(255,255,255,77); border-radius: 4px; padding: 1px 4px; margin-left: 6px;"));
    row->addWidget(_guestMark);
    row->addStretch(1);

    _ownMark = new QLabel(QStringLiteral("Вы"), this);
    _ownMark->setStyleSheet(QStringLiteral(
        "color: white; font-size: 12px; background: rgba(0,0,0,138); border-radius: 4px; padding: 2px 6px;"));
    // The mark is in no layout, so it needs its size set here; placeChildren uses its height to
    // put it at the bottom edge.
    _ownMark->adjustSize();
    _quality = new TileQualityBox(this);
    _quality->setFixedSize(24, 24);

    rebuildContent();
    refreshMarks();
    // The glow starts at its target without a fade, so a tile created for someone already speaking
    // shows the outline at once.
    _glow = _glowTarget = glowOpacityFor(_data.audioLevel);
    setCursor(isClickable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

double ParticipantTile::glowOpacityFor(double audioLevel)
{
    // The square root lifts quiet voices: level 0.04 gives 0.2 * 1.5 = 0.3 and level 0.25 gives
    // 0.75. From about 0.32 upwards the result is held at 0.85. Negative levels are raised to 0
    // first, since their root would be NaN.
    return std::clamp(std::sqrt(std::max(audioLevel, 0.0)) * 1.5, 0.0, 0.85);
}

void ParticipantTile::setData(const ParticipantTileData &record)
{
    // The new record is stored before anything is compared, because the rebuild and refresh calls
    // below read _data, not the argument.
    const ParticipantTileData old = std::exchange(_data, record);
    const ParticipantTileData &now = _data;
    // The microphone, the quality and the voice level are left out on purpose of the cost: they
    // change often and must not recreate the avatar or touch the video. A changed name counts only
    // while an avatar shows it; over video it appears in the strip alone, which refreshMarks
    // updates.
    const bool contentChanged = old.videoStream != now.videoStream || old.isCameraPaused != now.isCameraPaused
        || old.isConnecting != now.isConnecting || old.isMediaUnreachable != now.isMediaUnreachable
        || old.avatarUrl != now.avatarUrl || old.userId != now.userId || old.isGuest != now.isGuest
        || old.rotation != now.rotation || old.isLocal != now.isLocal
        || (old.displayName != now.displayName && _avatar);
    if (contentChanged)
        rebuildContent();
    if (old.isMicMuted != now.isMicMuted || old.displayName != now.displayName || old.isGuest != now.isGuest
        || old.isLocal != now.isLocal || old.networkQuality != now.networkQuality)
        refreshMarks();
    if (old.isLocal != now.isLocal)
        setCursor(isClickable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (old.audioLevel != now.audioLevel)
        animateGlow(glowOpacityFor(now.audioLevel));
}

void ParticipantTile::setFullScreen(bool fullScreen)
{
    if (fullScreen == _fullScreen)
        return;
    _fullScreen = fullScreen;
    // Only the diameter changes, so a picture already loaded stays. There is no avatar while video
    // is shown; rebuildContent reads _fullScreen when it makes the next one.
    if (_avatar)
        _avatar->setDiameter(fullScreen ? kFullScreenAvatar : kAvatar);
    placeChildren();
}

void ParticipantTile::setImages(NetworkImageCache *images)
{
    if (_images == images)
        return;
    _images = images;
    loadAvatarImage();
}

// The picture is loaded once at the full-screen size, so a tile that grows or
// shrinks keeps it; the initials stay until it arrives, and when it fails.
void ParticipantTile::loadAvatarImage()
{
    const QString address = _data.avatarUrl.value_or(QString());
    const QUrl url(address);
    if (!_avatar || !_images || address.isEmpty() || !NetworkImageCache::isLoadableAddress(url))
        return;
    // The request is in device pixels: at a pixel ratio of 2 the side is twice the full-screen
    // avatar size. The same size goes to the cache lookup and the request, so that a later lookup
    // can match.
    const int side = int(std::lround(kFullScreenAvatar * devicePixelRatioF()));
    const QSize pixels(side, side);
    if (const std::optional<QImage> cached = _images->cached(url, pixels)) {
        _avatar->setImage(*cached);
        return;
    }
    // The avatar is the context: one rebuilt for other content drops the answer.
    AppAvatar *avatar = _avatar;
    _images->request(url, pixels, avatar, [avatar](const QImage &image) {
        if (!image.isNull())
            avatar->setImage(image);
    });
}

// A fade starts from the opacity reached so far, so a voice level that changes in the middle of a
// fade bends it without a jump. A running timer is left running; only the elapsed time goes back
// to 0.
void ParticipantTile::animateGlow(double target)
{
    if (target == _glowTarget)
        return;
    _glowTarget = target;
    _glowFrom = _glow;
    _glowElapsed = 0;
    if (!_glowTimer->isActive())
        _glowTimer->start();
}

void ParticipantTile::glowStep()
{
    _glowElapsed = std::min(_glowElapsed + kGlowStepMs, kGlowMs);
    const double t = double(_glowElapsed) / kGlowMs;
    // A cubic ease-out: half of the time gives 1 - 0.125 = 0.875 of the way, so a fade from 0 to
    // 0.8 stands at 0.7 by then. The glow answers a voice quickly and settles slowly.
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    _glow = _glowFrom + (_glowTarget - _glowFrom) * eased;
    if (_glowElapsed >= kGlowMs)
        _glowTimer->stop();
    // Only the outline changes: the video, avatar and name inside are not
    // painted again for a voice level.
    update(glowRegion());
}

// A tile holds either the video renderer or the avatar column. Switching deletes the other one,
// and both branches end with the strip and marks on top and everything placed.
void ParticipantTile::rebuildContent()
{
    const bool showVideo = _data.videoStream && !_data.isCameraPaused;
    if (showVideo) {
        // The avatar and the connecting label are children of the column and die with it, so their
        // pointers have to be cleared as well.
        delete std::exchange(_avatarColumn, nullptr);
        _avatar = nullptr;
        _connecting = nullptr;
        // The own picture is mirrored and never rotated; remote video is turned by the rotation
        // its producer reports.
        const int rotation = _data.isLocal ? 0 : _data.rotation;
        if (!_video) {
            _video = new RtcStreamRenderer(
                _data.videoStream, _data.isLocal, RtcStreamRenderer::Fit::cover, rotation, nullptr, this);
            _video->show();
        } else {
            // An existing renderer is given the new stream and settings instead of being replaced,
            // so a changed rotation does not recreate the video widget.
            _video->setStream(_data.videoStream);
            _video->setMirror(_data.isLocal);
            _video->setRotation(rotation);
        }
    } else {
        delete std::exchange(_video, nullptr);
        // The column is built anew for every avatar state, which covers changes of name, guest
        // flag, connecting and unreachable in one path. A picture request still pending for the
        // old avatar has that avatar as its context.
        delete std::exchange(_avatarColumn, nullptr);
        _avatarColumn = new QWidget(this);
        auto *column = new QVBoxLayout(_avatarColumn);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addStretch(1);
        _avatar = new AppAvatar(_avatarColumn);
        _avatar->setObjectName(QStringLiteral("tileAvatar"));
        _avatar->setDiameter(_fullScreen ? kFullScreenAvatar : kAvatar);
        _avatar->setName(_data.displayName);
        _avatar->setSeed(_data.userId);
        // A member keeps the colour of the user id, as everywhere else; a guest is amber.
        _avatar->setBackgroundColor(_data.isGuest ? std::optional<QColor>(kTileAmber) : std::nullopt);
        column->addWidget(_avatar, 0, Qt::AlignHCenter);
        loadAvatarImage();
        _connecting = nullptr;
        // Connecting takes precedence over unreachable, so at most one of the two texts stands
        // under the avatar.
        if (_data.isConnecting) {
            column->addSpacing(16);
            auto *spinner = new Spinner(_avatarColumn);
            spinner->setColor(QColor(Qt::white));
            column->addWidget(spinner, 0, Qt::AlignHCenter);
            column->addSpacing(8);
            auto *label = new QLabel(QStringLiteral("Подключение..."), _avatarColumn);
            label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); background: transparent;"));
            column->addWidget(label, 0, Qt::AlignHCenter);
            _connecting = label;
        } else if (_data.isMediaUnreachable) {
            column->addSpacing(12);
            auto *label = new QLabel(QStringLiteral("Нет связи с участником"), _avatarColumn);
            label->setObjectName(QStringLiteral("tileUnreachable"));
            label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); background: transparent;"));
            column->addWidget(label, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        // A child added to a parent that is already visible stays hidden until it is shown; the
        // same holds for a new renderer above.
        _avatarColumn->show();
    }
    // A newly created child lands on top of its siblings, so without these calls fresh video or a
    // fresh avatar column would cover the name and marks.
    _nameStrip->raise();
    _ownMark->raise();
    _quality->raise();
    placeChildren();
}

void ParticipantTile::refreshMarks()
{
    const qreal dpr = devicePixelRatioF();
    _micBadge->setPixmap(
        appIconPixmap(_data.isMicMuted ? QStringLiteral("voice_mic_off") : QStringLiteral("mic"), 16, Qt::white, dpr));
    _micBadge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;").arg((_data.isMicMuted ? kTileRed : kTileGreen).name()));
    _name->setText(_data.displayName);
    _guestMark->setVisible(_data.isGuest);
    _ownMark->setVisible(_data.isLocal);
    // The cast holds because the constructor makes _quality as a TileQualityBox and nothing here
    // replaces it.
    static_cast<TileQualityBox *>(_quality)->level = _data.networkQuality;
    _quality->setVisible(_data.networkQuality.has_value());
    _quality->update();
    // The label has just received the full name, and the room for it depends on the guest flag;
    // placeChildren shortens it again.
    placeChildren();
}

// The outline lies in the margin around the tile and, at the rounded corners,
// in the corner squares the ground leaves open. Kept per size: every glow
// step of every tile asks for it.
const QRegion &ParticipantTile::glowRegion() const
{
    // tileRect depends on the widget's size alone, so the size is a sufficient key for the kept
    // region.
    if (_glowRegionSize == size())
        return _glowRegion;
    const QRect tile = tileRect();
    QRegion region = QRegion(tile.adjusted(-kMargin, -kMargin, kMargin, kMargin)) - QRegion(tile);
    const int c = kCornerRadius;
    region += QRect(tile.left(), tile.top(), c, c);
    // QRect::right() is the last column inside, hence the + 1. With a tile from x = 0, 100 wide,
    // and a corner of 8, right() is 99 and the square starts at 92, covering 92 to 99.
    region += QRect(tile.right() + 1 - c, tile.top(), c, c);
    region += QRect(tile.left(), tile.bottom() + 1 - c, c, c);
    region += QRect(tile.right() + 1 - c, tile.bottom() + 1 - c, c, c);
    _glowRegion = region;
    _glowRegionSize = size();
    return _glowRegion;
}

QRect ParticipantTile::tileRect() const
{
    // The margin on each side is the room in which the glow is drawn.
    return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

void ParticipantTile::placeChildren()
{
    const QRect tile = tileRect();
    // Round corners over video cost a mask; the content is inset by the corner instead.
    if (_video)
        _video->setGeometry(tile);
    if (_avatarColumn)
        _avatarColumn->setGeometry(tile);
    // Taken off are the strip's side margins (12 + 12), the badge (24), the gap (8) and, for a
    // guest, 50 for the mark. A tile 200 wide leaves 144 for a member's name and 94 for a guest's.
    // A very narrow tile gives 0, not a negative width.
    const int nameWidth = std::max(0, tile.width() - 24 - 24 - 8 - (_data.isGuest ? 50 : 0));
    _name->setMaximumWidth(nameWidth);
    // The text is cut from the full name in _data, never from the label's own text, so a tile that
    // grows gets the hidden letters back.
    _name->setText(_name->fontMetrics().elidedText(_data.displayName, Qt::ElideRight, nameWidth));
    const int stripHeight = 40;
    _nameStrip->setGeometry(tile.left(), tile.bottom() + 1 - stripHeight, tile.width(), stripHeight);
    _ownMark->move(tile.left() + 8, tile.bottom() + 1 - 8 - _ownMark->height());
    _quality->move(tile.right() + 1 - 8 - _quality->width(), tile.top() + 8);
}

void ParticipantTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

QColor ParticipantTile::groundColor() const
{
    // The light grey ground would glare in a dark page.
    const AppThemeData &theme = appTheme(this);
    return theme.brightness() == Brightness::dark ? theme.colorScheme.surfaceContainerHigh : kTileGround;
}

void ParticipantTile::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(tileRect());
    // The outline goes down before the ground, so the ground covers any soft inner edge of it.
    if (_glow > 0.001)
        paintGlow(painter, tile);
    painter.setPen(Qt::NoPen);
    painter.setBrush(groundColor());
    // Painting is clipped to the exposed region, so when that lies wholly within the glow region,
    // whole circles can be drawn and just their corner quarters appear. Any larger exposure, such
    // as a resize, needs the full rounded rectangle.
    if ((event->region() - glowRegion()).isEmpty()) {
        // A glow step: of the ground only the rounded corners are exposed,
        // each the quarter of a circle about the corner's centre.
        const qreal across = 2 * kCornerRadius;
        for (const QPointF corner : { tile.topLeft(), QPointF(tile.right() - across, tile.top()),
                 QPointF(tile.left(), tile.bottom() - across), QPointF(tile.right() - across, tile.bottom() - across) })
            painter.drawEllipse(QRectF(corner, QSizeF(across, across)));
        return;
    }
    painter.drawRoundedRect(tile, kCornerRadius, kCornerRadius);
}

// The outline of the rounded tile, 2.5 wide outside it: four corner arcs and
// straight runs of at most kGlowRunRows rows, rather than one stroked path.
// Qt's raster engine hands a translucent fill of more than about 96 spans to
// its thread pool, and waking the pool costs far more than these thin fills.
void ParticipantTile::paintGlow(QPainter &painter, const QRectF &tile) const
{
    QColor glow = kTileGreen;
    glow.setAlphaF(float(_glow));
    const qreal width = 2.5;
    const qreal radius = kCornerRadius;
    // The pen is centred on its path, so the arc's radius is the corner radius plus half the
    // width. For a corner of 12 that is 13.25, and the stroke covers 12 to 14.5, in line with the
    // straight runs.
    const qreal across = 2 * radius + width;
    // Flat caps end the arcs exactly where the runs begin. The colour is translucent, so caps
    // reaching into the runs would show as brighter spots.
    painter.setPen(QPen(glow, width, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock; a
    // start of 90 with a span of 90 therefore draws the top left corner.
    const auto arc = [&](qreal centreX, qreal centreY, int startDegrees) {
        painter.drawArc(QRectF(centreX - across / 2, centreY - across / 2, across, across), startDegrees * 16, 90 * 16);
    };
    arc(tile.left() + radius, tile.top() + radius, 90);
    arc(tile.right() - radius, tile.top() + radius, 0);
    arc(tile.left() + radius, tile.bottom() - radius, 180);
    arc(tile.right() - radius, tile.bottom() - radius, 270);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    const qreal runWidth = tile.width() - 2 * radius;
    painter.drawRect(QRectF(tile.left() + radius, tile.top() - width, runWidth, width));
    painter.drawRect(QRectF(tile.left() + radius, tile.bottom(), runWidth, width));
    const qreal end = tile.bottom() - radius;
    // The sides are tall, so they are cut into short runs; the last one is trimmed to end where
    // the lower arc starts.
    for (qreal y = tile.top() + radius; y < end; y += kGlowRunRows) {
        const qreal rows = std::min<qreal>(kGlowRunRows, end - y);
        painter.drawRect(QRectF(tile.left() - width, y, width, rows));
        painter.drawRect(QRectF(tile.right(), y, width, rows));
    }
}

void ParticipantTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap counts when the left button is released inside the widget, so dragging off the tile
    // before letting go cancels it. The callback receives the tile's current record.
    if (event->button() == Qt::LeftButton && isClickable() && rect().contains(event->position().toPoint()) && _onTap)
        _onTap(_data);
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// ParticipantsGrid

ParticipantsGrid::ParticipantsGrid(TileTapAction onTap, QWidget *parent)
    : QWidget(parent)
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("participantsGrid"));
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent because setWidget hands it to the scroll area. The area is not told
    // to resize its widget, so place() sets the size of _cells itself.
    _cells = new QWidget;
    _cells->setAttribute(Qt::WA_NoSystemBackground);
    _scroll->setWidget(_cells);
    _scroll->viewport()->setAutoFillBackground(false);
    _cells->setAutoFillBackground(false);
    // The label belongs to the grid and not to _cells, so it lies over the page and does not
    // scroll.
    _alone = new QLabel(QStringLiteral("Вы единственный участник"), this);
    _alone->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); font-size: 16px; background: transparent;"));
    _alone->setAlignment(Qt::AlignCenter);
    _alone->hide();
}

// Returns one rectangle per tile in reading order, in the coordinates of _cells. The rows may run
// past the given height; the caller finds that out from the last rectangle.
QList<QRect> ParticipantsGrid::manyCells(int count, QSize area)
{
    if (count <= 0)
        return {};
    const int w = area.width();
    const int h = area.height();
    // The column count whose tiles, 1.2 times as wide as high, are largest
    // with every row on the page; when none fits with tiles of a usable size,
    // the most columns of at least that size, and the grid scrolls.
    int bestColumns = 0;
    int bestWidth = 0;
    for (int columns = 2; columns <= std::max(2, count); ++columns) {
        // Rounded up, so a part-filled row counts: 5 tiles in 2 columns need 3 rows, in 3 columns
        // 2 rows.
        const int rows = (count + columns - 1) / columns;
        const int byWidth = (w - 2 * kManyMargin - (columns - 1) * kManyGap) / columns;
        const int byHeight = int(((h - 2 * kManyMargin - (rows - 1) * kManyGap) / rows) * kManyAspect);
        const int cellWidth = std::min(byWidth, byHeight);
        // The strict comparison keeps the smaller column count when two give the same width. In a
        // tiny area the computed width can be negative, which the minimum also rejects.
        if (cellWidth >= kManyMinWidth && cellWidth > bestWidth) {
            bestWidth = cellWidth;
            bestColumns = columns;
        }
    }
    if (bestColumns == 0) {
        bestColumns = 2;
        // Each pass asks whether one more column would still reach the minimum width; n + 1
        // columns have n gaps, hence the bare bestColumns in the gap term. Two columns are the
        // floor even when they are narrower than the minimum, and the width is kept at 1 or more.
        while (
            bestColumns < count && (w - 2 * kManyMargin - bestColumns * kManyGap) / (bestColumns + 1) >= kManyMinWidth)
            ++bestColumns;
        bestWidth = std::max(1, (w - 2 * kManyMargin - (bestColumns - 1) * kManyGap) / bestColumns);
    }
    const int cellHeight = std::max(1, int(bestWidth / kManyAspect));
    // Tiles narrowed by the height stand in the middle of the row.
    const int used = bestColumns * bestWidth + (bestColumns - 1) * kManyGap;
    const int left = std::max(kManyMargin, (w - used) / 2);
    QList<QRect> cells;
    for (int i = 0; i < count; ++i) {
        const int row = i / bestColumns;
        const int col = i % bestColumns;
        cells << QRect(
            left + col * (bestWidth + kManyGap), kManyMargin + row * (cellHeight + kManyGap), bestWidth, cellHeight);
    }
    return cells;
}

// Zero tiles also fall under many, where manyCells returns an empty list and nothing is placed.
ParticipantsGrid::Layout ParticipantsGrid::layoutFor(int count)
{
    switch (count) {
    case 1:
        return Layout::single;
    case 2:
        return Layout::two;
    case 3:
        return Layout::three;
    case 4:
        return Layout::four;
    default:
        return Layout::many;
    }
}

void ParticipantsGrid::setTiles(
    const QList<ParticipantTileData> &tiles, bool isOnlyParticipant, const BurstsByUser &bursts)
{
    QStringList keys;
    keys.reserve(tiles.size());
    for (const ParticipantTileData &tile : tiles)
        keys << tile.userId;
    // The order counts as well as the members: the same users in another order go through rebuild,
    // which moves the existing tiles to their new cells.
    if (keys != _keys)
        rebuild(tiles);
    else {
        for (int i = 0; i < tiles.size(); ++i)
            _tiles[i]->setData(tiles[i]);
    }
    // Tiles and overlays run in parallel by index. A user without bursts gets an empty value,
    // which replaces what the overlay was given before.
    for (int i = 0; i < _tiles.size(); ++i)
        _overlays[i]->setBursts(bursts.value(_tiles[i]->data().userId));
    // Read after the rebuild above, so _layout already matches the new tile count.
    const bool alone = isOnlyParticipant && _layout == Layout::single;
    if (alone != _alone->isVisible()) {
        _alone->setVisible(alone);
        _alone->raise();
    }
}

void ParticipantsGrid::setImages(NetworkImageCache *images)
{
    // Kept for tiles made later, since rebuild hands the same cache to every new tile.
    _images = images;
    for (ParticipantTile *tile : std::as_const(_tiles))
        tile->setImages(images);
}

// Tiles of users who stay are carried over with their overlays, so their video widget and loaded
// picture survive when others join or leave.
void ParticipantsGrid::rebuild(const QList<ParticipantTileData> &tiles)
{
    QHash<QString, ParticipantTile *> kept;
    QHash<QString, SoundboardBurstOverlay *> keptOverlays;
    for (int i = 0; i < _tiles.size(); ++i) {
        // _keys, _tiles and _overlays share their indexes, so all three are read here before they
        // are cleared.
        kept.insert(_keys[i], _tiles[i]);
        keptOverlays.insert(_keys[i], _overlays[i]);
    }
    _tiles.clear();
    _overlays.clear();
    _keys.clear();
    _layout = layoutFor(int(tiles.size()));
    const bool single = _layout == Layout::single;
    for (const ParticipantTileData &record : tiles) {
        // take() removes the entry, so what is left in the two maps after the loop belongs to
        // users who are gone and is deleted there.
        ParticipantTile *tile = kept.take(record.userId);
        SoundboardBurstOverlay *overlay = keptOverlays.take(record.userId);
        if (tile) {
            tile->setData(record);
            tile->setFullScreen(single);
        } else {
            tile = new ParticipantTile(record, single, _onTap, _cells);
            tile->setImages(_images);
            overlay = new SoundboardBurstOverlay(_cells);
            ++_made;
            tile->show();
            overlay->show();
        }
        _keys << record.userId;
        _tiles << tile;
        _overlays << overlay;
    }
    qDeleteAll(kept);
    qDeleteAll(keptOverlays);
    place();
}

void ParticipantsGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Sizes _cells and gives every tile and its overlay the same rectangle. It runs after each rebuild
// and each resize, because the choice of cells depends on both the count and the size.
void ParticipantsGrid::place()
{
    _scroll->setGeometry(rect());
    const int w = width();
    const int h = height();
    QList<QRect> cells;
    switch (_layout) {
    case Layout::single:
        cells << QRect(0, 0, w, h);
        break;
    case Layout::two:
        // A tall page stacks the two tiles and a wide one sets them side by side. The second tile
        // takes the remainder, so a width of 101 splits into 50 and 51 with no open column.
        if (h > w)
            cells << QRect(0, 0, w, h / 2) << QRect(0, h / 2, w, h - h / 2);
        else
            cells << QRect(0, 0, w / 2, h) << QRect(w / 2, 0, w - w / 2, h);
        break;
    case Layout::three:
        cells << QRect(0, 0, w, h / 2) << QRect(0, h / 2, w / 2, h - h / 2)
              << QRect(w / 2, h / 2, w - w / 2, h - h / 2);
        break;
    case Layout::four:
        cells << QRect(0, 0, w / 2, h / 2) << QRect(w / 2, 0, w - w / 2, h / 2) << QRect(0, h / 2, w / 2, h - h / 2)
              << QRect(w / 2, h / 2, w - w / 2, h - h / 2);
        break;
    case Layout::many: {
        const int scrollBar = _scroll->verticalScrollBar()->isVisible() ? _scroll->verticalScrollBar()->width() : 0;
        cells = manyCells(int(_tiles.size()), QSize(w, h));
        // A grid taller than the page scrolls, and then loses the scroll bar's width.
        if (!cells.isEmpty() && cells.last().bottom() + 1 + kManyMargin > h)
            cells = manyCells(int(_tiles.size()), QSize(w - scrollBar, h));
        const int bottom = cells.isEmpty() ? 0 : cells.last().bottom() + 1 + kManyMargin;
        // The content is at least as high as the page, so it fills the view even when the tiles
        // need less.
        _cells->resize(bottom > h ? w - scrollBar : w, std::max(h, bottom));
        break;
    }
    }
    if (_layout != Layout::many)
        _cells->resize(w, h);
    // The fixed layouts fill the page exactly and have nothing to scroll, so the bar is allowed
    // only for many.
    _scroll->setVerticalScrollBarPolicy(_layout == Layout::many ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < _tiles.size() && i < cells.size(); ++i) {
        _tiles[i]->setGeometry(cells[i]);
        _overlays[i]->setGeometry(cells[i]);
        // Raising the overlay keeps the bursts above the tile they belong to.
        _overlays[i]->raise();
    }
    _alone->setGeometry(0, 16, w, _alone->sizeHint().height());
}

#include "moc_participant_tiles.cpp"
