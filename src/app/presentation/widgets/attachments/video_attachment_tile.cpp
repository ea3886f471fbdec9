/*
 * Shows a video attachment as a painted placeholder and, after a click, plays it in place. A click
 * runs startPlayback(), which fetches a link, creates the player, joins it to the frame view and
 * opens the link. Player signals are copied into plain fields, and refresh() derives the
 * visibility and content of the child widgets from those fields, the attachment status and the
 * save flow, so code that changes a field calls refresh() afterwards. Controls over a playing
 * video hide by a timer, and saving goes through a separate flow that the download button and the
 * message menu share.
 */
#include "presentation/widgets/attachments/video_attachment_tile.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/media_playback_service.h"
#include "core/time/clock.h"
#include "core/utils/file_utils.h"
#include "domain/repositories/file_repository.h"
#include "presentation/navigation/media_navigator.h"
#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/attachments/media_view_parts.h"
#include "presentation/widgets/media/media_glyph_button.h"
#include "presentation/widgets/media/media_seek_bar.h"
#include "presentation/widgets/media/video_frame_view.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

constexpr int kTileCornerRadius = 8;
constexpr int kTileCameraIcon = 48;
constexpr int kTileCenterIcon = 32;
constexpr int kTilePlayInset = 12;
constexpr int kTileEdge = 8;
constexpr int kTileNameRightEnd = 80;
constexpr int kTileControlBarHeight = 54;
constexpr int kTileSmallButton = 28;
constexpr int kTileDimAlpha = 0x8A; // black at 54 %
constexpr int kTileFaintWhite = 0xB3; // white at 70 %

// The bottom band of the controls: black at 54 % at the edge, clear at its top.
class VideoTileControlBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0, 0, 0, 0));
        gradient.setColorAt(1, QColor(0, 0, 0, kTileDimAlpha));
        painter.fillRect(rect(), gradient);
    }
    // A left press on the bar stops here, so a near miss beside a button does nothing. Other
    // buttons are passed up to the tile, whose release handler opens the menu on a right click.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            event->accept();
        else
            event->ignore();
    }
};

QString videoTileTime(qint64 ms)
{
    return FileUtils::formatMediaDuration(std::chrono::milliseconds(ms));
}

} // namespace

VideoAttachmentTile::VideoAttachmentTile(FileAttachment attachment, AttachmentViewServices services,
    AttachmentMenuRequest menuRequest, int maxWidth, QWidget *parent)
    : QWidget(parent)
    , _attachment(std::move(attachment))
    , _services(std::move(services))
    , _menuRequest(std::move(menuRequest))
{
    setObjectName(QStringLiteral("videoAttachmentTile"));
    // The size follows from the attachment and the allowed width and is fixed from here on.
    setFixedSize(tileSize(_attachment, maxWidth));
    _saveFlow = new AttachmentSaveFlow(_attachment, _services, this);
    _longPress = new LongPressDetector(this);
    connect(_longPress, &LongPressDetector::longPressed, this, &VideoAttachmentTile::requestContextMenu);
    // The save flow reports its progress and result through this one signal, and refresh() reads
    // the details from it.
    connect(_saveFlow, &AttachmentSaveFlow::changed, this, &VideoAttachmentTile::refresh);

    _hideTimer = new Timer(this);
    _hideTimer->setSingleShot(true);
    _hideTimer->setInterval(kHideControlsMs);
    connect(_hideTimer, &Timer::timeout, this, [this] {
        // When the timer fires on a paused or finished video, the controls stay.
        if (!_playing)
            return;
        _controlsVisible = false;
        refresh();
    });

    _frameView = new VideoFrameView(this);
    connect(_frameView, &VideoFrameView::clicked, this, &VideoAttachmentTile::toggleControls);

    _spinner = new Spinner(this);
    _spinner->setDiameter(kTileCenterIcon);
    _spinner->setStrokeWidth(2);
    _spinner->setColor(QColor(Qt::white));
    // The spinner lies over the middle of the tile, so clicks have to pass through it to what is
    // beneath.
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);

    _centerButton = new MediaGlyphButton(MediaGlyphButton::Glyph::play, 28, this);
    _centerButton->setObjectName(QStringLiteral("videoTilePlayPause"));
    _centerButton->setCircle(8);
    _centerButton->setFixedSize(_centerButton->sizeHint());
    connect(_centerButton, &QAbstractButton::clicked, this, &VideoAttachmentTile::togglePlayPause);

    _controlBar = new VideoTileControlBar(this);
    auto *barLayout = new QVBoxLayout(_controlBar);
    barLayout->setContentsMargins(kTileEdge, 4, kTileEdge, 2);
    barLayout->setSpacing(0);
    _seekBar = new MediaSeekBar(_controlBar);
    // Moving the bar seeks and also restarts the hide timer, so the controls do not vanish during
    // a drag.
    connect(_seekBar, &MediaSeekBar::moved, this, [this](qint64 ms) {
        if (_player)
            _player->seek(ms);
        showControlsTemporarily();
    });
    barLayout->addWidget(_seekBar);
    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    _timeLabel = new QLabel(_controlBar);
    _timeLabel->setObjectName(QStringLiteral("videoTileTime"));
    QFont timeFont = _timeLabel->font();
    timeFont.setPixelSize(10);
    _timeLabel->setFont(timeFont);
    _timeLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179); background: transparent;"));
    _downloadButton = new MediaGlyphButton(MediaGlyphButton::Glyph::download, 18, _controlBar);
    _downloadButton->setObjectName(QStringLiteral("videoTileDownload"));
    _downloadButton->setFixedSize(kTileSmallButton, kTileSmallButton);
    connect(_downloadButton, &QAbstractButton::clicked, this, &VideoAttachmentTile::onDownloadClicked);
    _saveRing = new AttachmentProgressRing(14, 2, _downloadButton);
    // A ring of 14 in a button of 28 leaves 7 on each side.
    _saveRing->setGeometry(7, 7, 14, 14);
    _saveRing->setAttribute(Qt::WA_TransparentForMouseEvents);
    _fullscreenButton = new MediaGlyphButton(MediaGlyphButton::Glyph::fullscreen, 18, _controlBar);
    _fullscreenButton->setObjectName(QStringLiteral("videoTileFullscreen"));
    _fullscreenButton->setFixedSize(kTileSmallButton, kTileSmallButton);
    connect(_fullscreenButton, &QAbstractButton::clicked, this, &VideoAttachmentTile::openFullscreen);
    row->addWidget(_timeLabel);
    row->addStretch(1);
    row->addWidget(_downloadButton);
    row->addWidget(_fullscreenButton);
    barLayout->addLayout(row);

    // Has to come after the widgets above are created, because refresh() uses them without null
    // checks.
    refresh();
}

// The signals are cut first, so that stopping or destroying the player cannot call handlers of a
// tile that is being taken down. The sink belongs to the player, and the frame view, a child
// widget, is destroyed later than this tile's members, so it must let go of the sink here.
VideoAttachmentTile::~VideoAttachmentTile()
{
    _hideTimer->stop();
    if (_player) {
        _player->disconnect(this);
        _frameView->setSink(nullptr);
    }
}

// A missing or zero side falls back to 16:9, and other ratios are kept to 0.5..2.5: a 100 x 1000
// video counts as 0.5.
QSize VideoAttachmentTile::tileSize(const FileAttachment &attachment, int maxWidth)
{
    double ratio = 16.0 / 9.0;
    const int w = attachment.width().value_or(0);
    const int h = attachment.height().value_or(0);
    if (w >= 1 && h >= 1)
        ratio = std::clamp(double(w) / double(h), 0.5, 2.5);
    const double boxWidth = std::min(kMaxSide, std::max(1, maxWidth));
    // The second bound limits the height: since height is width / ratio, a width of at most
    // kMaxSide * ratio keeps it within kMaxSide. At ratio 0.5 the tile is at most half of kMaxSide
    // wide.
    const double width = std::min(boxWidth, kMaxSide * ratio);
    return QSize(qRound(width), qRound(width / ratio));
}

// The tile can be deleted during any of the waits below, so self is checked after each one before
// a member is touched. _loading stays true until the player has opened the link or something
// failed, and it keeps a second click from starting another run.
QCoro::Task<> VideoAttachmentTile::startPlayback()
{
    if (_loading || _attachment.status() != FileAttachmentStatus::ready || _player)
        co_return;
    QPointer<VideoAttachmentTile> self(this);
    _loading = true;
    refresh();
    // Copies in the coroutine frame, so the repository and the id outlast the tile while the link
    // is being fetched.
    const QString fileId = _attachment.fileId();
    std::shared_ptr<FileRepository> files = _services.files;
    QPointer<MediaPlaybackService> playback = _services.playback;
    try {
        // Thrown into the handler below, so missing services are reported to the user like a
        // failed download.
        if (!files || !_services.players)
            throw std::runtime_error("no file repository or player");
        auto linking = files->getDownloadUrl(fileId);
        const QString link = co_await linking;
        // A tile that went away meanwhile makes no player.
        if (!self)
            co_return;
        // An audio attachment that plays stops; other videos go on.
        if (playback) {
            auto stopping = playback->stop();
            co_await stopping;
            if (!self)
                co_return;
        }
        // Kept for openFullscreen(), which does nothing until a link is known.
        self->_link = link;
        self->_player = self->_services.players(MediaKind::video);
        // The sink and the signal handlers are attached before open(), so nothing the player
        // reports while opening is missed.
        self->_frameView->setSink(self->_player->videoSink());
        self->subscribe();
        // The player exists now, so the placeholder gives way to the frame view while the link is
        // still opening.
        self->refresh();
        auto opening = self->_player->open(QUrl(link));
        co_await opening;
        if (!self)
            co_return;
        self->_loading = false;
        // The controls are shown once at the start and hide after the interval if the video is
        // playing by then.
        self->_controlsVisible = true;
        self->scheduleHideControls();
        self->refresh();
    } catch (const std::exception &e) {
        // The exception can arrive after the tile is gone, and then there is nothing left to
        // update or to show the message on.
        if (!self)
            co_return;
        consolePrint(lcPresentation(), QStringLiteral("VideoAttachmentTile: the video did not load: ") + e.what());
        // If the link could not be fetched there is still no player, so another click on the
        // placeholder tries again.
        self->_loading = false;
        self->refresh();
        SnackBarHost::of(self)->show(QStringLiteral("Не удалось загрузить видео"), SnackBarKind::error);
    }
}

// Needs _player to be set. The handlers are the place where the player's state enters the tile:
// they store the value and refresh. The tile is the context object of the connections, which lets
// the destructor cut them in one call.
void VideoAttachmentTile::subscribe()
{
    MediaPlayer *player = _player.get();
    connect(player, &MediaPlayer::playingChanged, this, [this](bool playing) {
        _playing = playing;
        refresh();
    });
    connect(player, &MediaPlayer::positionChanged, this, [this](qint64 ms) {
        _positionMs = ms;
        refresh();
    });
    connect(player, &MediaPlayer::durationChanged, this, [this](qint64 ms) {
        _durationMs = ms;
        refresh();
    });
    connect(player, &MediaPlayer::bufferingChanged, this, [this](bool buffering) {
        _buffering = buffering;
        refresh();
    });
    connect(player, &MediaPlayer::completedChanged, this, [this](bool completed) {
        if (!completed)
            return;
        // At the end the tile returns to the play symbol and position 0 by itself, without waiting
        // for the player to report either. The false value of the signal carries no news here.
        _playing = false;
        _positionMs = 0;
        refresh();
    });
    connect(player, &MediaPlayer::errorOccurred, this, [this](const QString &) {
        // An error may come in the middle of loading or buffering, so both flags are cleared along
        // with playing, or the spinner would go on turning.
        _playing = false;
        _buffering = false;
        _loading = false;
        refresh();
        SnackBarHost::of(this)->show(QStringLiteral("Ошибка воспроизведения видео"), SnackBarKind::error);
    });
}

// The glyph is not changed here: it follows playingChanged, so it shows what the player really
// does. Using the button also keeps the controls up for another interval.
void VideoAttachmentTile::togglePlayPause()
{
    if (_player)
        _player->playOrPause();
    showControlsTemporarily();
}

// A timer still running when the controls are hidden by hand does no more than set the same value
// again, and showing them restarts it.
void VideoAttachmentTile::toggleControls()
{
    _controlsVisible = !_controlsVisible;
    if (_controlsVisible)
        scheduleHideControls();
    refresh();
}

void VideoAttachmentTile::showControlsTemporarily()
{
    _controlsVisible = true;
    refresh();
    scheduleHideControls();
}

void VideoAttachmentTile::scheduleHideControls()
{
    // Fires only to hide a playing video's controls; a paused one keeps them.
    _hideTimer->start();
}

void VideoAttachmentTile::openFullscreen()
{
    // The link is set by startPlayback(), so there is no full screen before the tile has been
    // played once.
    if (_link.isEmpty() || !_services.media)
        return;
    // Paused first, so that the tile does not go on playing behind the opened player.
    if (_player)
        _player->pause();
    launchTask(this,
        _services.media->openVideoPlayer(this, _attachment.fileId(), _attachment.fileName(), _link, _services),
        "open media");
}

void VideoAttachmentTile::requestContextMenu(QPoint globalPosition)
{
    if (!_menuRequest)
        return;
    // The entry holds a weak pointer to the flow, because it can be chosen after the tile and its
    // flow are gone.
    QPointer<AttachmentSaveFlow> flow = _saveFlow;
    _menuRequest(
        globalPosition, QStringLiteral("Скачать видео"), [flow] { return AttachmentSaveFlow::saveIfAlive(flow); });
}

// The same button has two roles, matching the glyph and tooltip set in refresh(): once a saved
// path is known it shows the file in its folder, before that it saves.
void VideoAttachmentTile::onDownloadClicked()
{
    if (_saveFlow->savedPath()) {
        launchTask(this, _saveFlow->revealSaved(), "reveal saved video");
        return;
    }
    launchTask(this, _saveFlow->save(), "save video");
}

// Safe to repeat, since it sets widgets from the current fields and changes none of them. A new
// piece of state that affects the look belongs here, not in the handler that receives it.
void VideoAttachmentTile::refresh()
{
    const bool player = _player != nullptr;
    const bool ready = _attachment.status() == FileAttachmentStatus::ready;
    // The hand cursor appears exactly where a click would start playback: no player yet and a
    // ready file.
    setCursor(!player && ready ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _frameView->setVisible(player);
    // Before a player exists the spinner stands for an upload or for the link being fetched;
    // afterwards it stands for buffering alone.
    const bool placeholderSpinner = !player && (_attachment.status() == FileAttachmentStatus::uploading || _loading);
    _spinner->setVisible(placeholderSpinner || (player && _buffering));
    // _controlsVisible has no effect until there is a player, so its value does not matter for the
    // placeholder.
    _centerButton->setVisible(player && _controlsVisible);
    _controlBar->setVisible(player && _controlsVisible);
    _centerButton->setGlyph(_playing ? MediaGlyphButton::Glyph::pause : MediaGlyphButton::Glyph::play);
    _seekBar->setTimes(_positionMs, _durationMs);
    _timeLabel->setText(videoTileTime(_positionMs) + QStringLiteral(" / ") + videoTileTime(_durationMs));
    const bool saved = _saveFlow->savedPath().has_value();
    const bool saving = _saveFlow->isSaving();
    _downloadButton->setGlyph(saved ? MediaGlyphButton::Glyph::folder : MediaGlyphButton::Glyph::download);
    _downloadButton->setToolTip(saved ? QStringLiteral("Показать в папке") : QStringLiteral("Скачать"));
    // Disabled just while a first save is running, where the ring shows over the button. With a
    // saved path it stays usable for opening the folder.
    _downloadButton->setEnabled(saved || !saving);
    _saveRing->setVisible(!saved && saving);
    // Progress that is not known yet is passed as 0.
    _saveRing->setProgress(_saveFlow->progress().value_or(0.0));
    layoutPlayerView();
    update();
}

// The children are placed by hand because they overlap: the frame view fills the tile and the
// others lie over it. In a tile 180 high the control bar starts at 126 and takes the lower 54.
void VideoAttachmentTile::layoutPlayerView()
{
    _frameView->setGeometry(rect());
    _spinner->setGeometry(
        (width() - kTileCenterIcon) / 2, (height() - kTileCenterIcon) / 2, kTileCenterIcon, kTileCenterIcon);
    _centerButton->move((width() - _centerButton->width()) / 2, (height() - _centerButton->height()) / 2);
    _controlBar->setGeometry(0, height() - kTileControlBarHeight, width(), kTileControlBarHeight);
    // Raised on every pass so that the spinner stays above the frame view and the centre button.
    _spinner->raise();
}

void VideoAttachmentTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture and the controls are cut to the rounded corners too.
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), kTileCornerRadius, kTileCornerRadius);
    // The clip in paintEvent() affects the tile's own painting alone; child widgets are cut by
    // this mask.
    setMask(QRegion(corners.toFillPolygon().toPolygon()));
    layoutPlayerView();
}

void VideoAttachmentTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kTileCornerRadius, kTileCornerRadius);
    painter.setClipPath(clip);
    if (_player) {
        // The black ground lies behind the frame view, which covers the whole tile.
        painter.fillRect(rect(), Qt::black);
        return;
    }
    paintPlaceholder(painter);
}

// The middle depends on the status: an error symbol for a failed file, a play badge for a ready
// one, and just the faint camera while uploading or loading, where the spinner child sits on top.
void VideoAttachmentTile::paintPlaceholder(QPainter &painter)
{
    const AppColorsExtension colors = appColors(this);
    const qreal dpr = devicePixelRatioF();
    painter.fillRect(rect(), colors.surfaceMuted);
    QColor camera = colors.textSecondary;
    camera.setAlphaF(0.3);
    painter.drawPixmap(QPointF((width() - kTileCameraIcon) / 2.0, (height() - kTileCameraIcon) / 2.0),
        appIconPixmap(QStringLiteral("attachments_video"), kTileCameraIcon, camera, dpr));

    const QPointF center = QRectF(rect()).center();
    const QColor faintWhite(255, 255, 255, kTileFaintWhite);
    if (_attachment.status() == FileAttachmentStatus::failed && !_loading) {
        painter.drawPixmap(QPointF(center.x() - kTileCenterIcon / 2.0, center.y() - kTileCenterIcon / 2.0),
            appIconPixmap(QStringLiteral("error"), kTileCenterIcon, faintWhite, dpr));
    } else if (_attachment.status() == FileAttachmentStatus::ready && !_loading) {
        // 32 / 2 + 12 makes a radius of 28, so the dark disc is 56 wide.
        const qreal radius = kTileCenterIcon / 2.0 + kTilePlayInset;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, kTileDimAlpha));
        painter.drawEllipse(center, radius, radius);
        QPainterPath play;
        // With s = 32 the corners lie at (-6.4, -9.6), (9.6, 0) and (-6.4, 9.6) from the centre.
        const qreal s = kTileCenterIcon;
        play.moveTo(center + QPointF(-0.2 * s, -0.3 * s));
        play.lineTo(center + QPointF(0.3 * s, 0));
        play.lineTo(center + QPointF(-0.2 * s, 0.3 * s));
        play.closeSubpath();
        painter.fillPath(play, Qt::white);
    }

    QFont font = this->font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // The size in a dark pill at the bottom right.
    const QString size = FileUtils::formatFileSize(_attachment.fileSize());
    const int pillHeight = metrics.height() + 4;
    // From left to right: margin 6, icon 12, space 4, text, margin 6. A text 40 wide gives a pill
    // of 68, and the text rectangle below repeats the same numbers, so they have to change
    // together.
    const int pillWidth = 6 + 12 + 4 + metrics.horizontalAdvance(size) + 6;
    const QRectF pill(width() - kTileEdge - pillWidth, height() - kTileEdge - pillHeight, pillWidth, pillHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, kTileDimAlpha));
    painter.drawRoundedRect(pill, pillHeight / 2.0, pillHeight / 2.0);
    painter.drawPixmap(QPointF(pill.left() + 6, pill.center().y() - 6),
        appIconPixmap(QStringLiteral("attachments_video"), 12, faintWhite, dpr));
    painter.setPen(faintWhite);
    painter.drawText(pill.adjusted(6 + 12 + 4, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, size);
    // The name at the bottom left, up to 80 from the right edge.
    const int nameWidth = std::max(0, width() - kTileEdge - kTileNameRightEnd);
    const QString name = metrics.elidedText(_attachment.fileName(), Qt::ElideRight, nameWidth);
    painter.drawText(QRectF(kTileEdge, height() - kTileEdge - metrics.height(), nameWidth, metrics.height()),
        Qt::AlignVCenter | Qt::AlignLeft, name);
}

void VideoAttachmentTile::mousePressEvent(QMouseEvent *event)
{
    // A press of another button clears the flag, so a left press followed by a right one is no
    // longer a click.
    _pressed = event->button() == Qt::LeftButton;
    if (_pressed)
        _longPress->press(event->globalPosition().toPoint());
    event->accept();
}

void VideoAttachmentTile::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::RightButton) {
        requestContextMenu(event->globalPosition().toPoint());
        return;
    }
    // A press held into a long press has asked for the menu already.
    const bool longPressed = event->button() == Qt::LeftButton && _longPress->release();
    const bool click
        = _pressed && !longPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    // With a player in place, clicks on the picture belong to the frame view and toggle the
    // controls. Status and loading are not tested here because startPlayback() checks them itself.
    if (!click || _player)
        return;
    launchTask(this, startPlayback(), "start playback");
}

#include "moc_video_attachment_tile.cpp"
