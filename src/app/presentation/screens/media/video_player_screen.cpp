/*
 * Plays one video in a full-window layer with controls over the picture. show() opens the layer,
 * starts it and waits for it to close. Once start() has a player, its signals write the position,
 * duration, buffering and playing fields, and refresh() turns those fields into widgets. User
 * actions run the other way, as calls on the player whose effect returns as signals. An error on a
 * video with a file id first leads to a fresh link; other errors lead to the error view. openUrl()
 * and recover() check after waiting that the layer is still there before using it again.
 */
#include "presentation/screens/media/video_player_screen.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/media_playback_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "core/utils/file_utils.h"
#include "domain/repositories/file_repository.h"
#include "presentation/widgets/media/media_glyph_button.h"
#include "presentation/widgets/media/media_seek_bar.h"
#include "presentation/widgets/media/video_frame_view.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// Alpha values out of 255: 0xCC is 204, or 80 %, for the whole window, and 0x8A is 138, about 54
// %, at the dark end of the bars.
constexpr int kPlayerBarrierAlpha = 0xCC;
constexpr int kPlayerGradientAlpha = 0x8A;
constexpr int kPlayerTopBarHeight = 64;
constexpr int kPlayerBottomBarHeight = 112;
constexpr int kPlayerSpinnerDiameter = 48;
// The skip buttons move by 10 s, to match their glyphs, and the arrow keys by 5 s.
constexpr qint64 kPlayerSkipMs = 10000;
constexpr qint64 kPlayerKeySeekMs = 5000;

// The dark band behind the controls, fading away from its edge of the window.
class VideoPlayerGradientBar : public QWidget
{
public:
    // The flag picks the dark end: true for the top bar, false for the bottom one.
    VideoPlayerGradientBar(bool darkAtTop, QWidget *parent)
        : QWidget(parent)
        , _darkAtTop(darkAtTop)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        const QColor dark(0, 0, 0, kPlayerGradientAlpha);
        const QColor clear(0, 0, 0, 0);
        gradient.setColorAt(0, _darkAtTop ? dark : clear);
        gradient.setColorAt(1, _darkAtTop ? clear : dark);
        painter.fillRect(rect(), gradient);
    }
    // Clicks on the bars are theirs, not the picture's.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    bool _darkAtTop;
};

QLabel *videoPlayerTimeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

QString videoPlayerTime(qint64 ms)
{
    return FileUtils::formatMediaDuration(std::chrono::milliseconds(ms));
}

// A failure is only logged, so trouble with the audio does not keep the video from opening.
// start() does not wait for it either. The guarded pointer covers a service that is already gone.
QCoro::Task<> videoPlayerStopSharedAudio(QPointer<MediaPlaybackService> playback)
{
    if (!playback)
        co_return;
    try {
        auto stopping = playback->stop();
        co_await stopping;
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(),
            QStringLiteral("VideoPlayerScreen: the shared audio did not stop: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

// An empty file id becomes no id at all, which later tells onError() that no fresh link can be
// asked for.
QCoro::Task<> VideoPlayerScreen::show(
    QPointer<QWidget> context, QString fileId, QString title, QString url, AttachmentViewServices services)
{
    if (!context)
        co_return;
    std::optional<QString> id;
    if (!fileId.isEmpty())
        id = fileId;
    auto *layer = new VideoPlayerLayer(std::move(id), std::move(title), std::move(url), std::move(services));
    layer->open(context);
    // The player is created in start(), so a layer that did not open never gets one.
    if (!layer->isOpen())
        co_return;
    layer->start();
    auto closed = layer->result();
    co_await closed;
}

// For an address with no stored file behind it: the empty id means an error goes straight to the
// error view.
QCoro::Task<> VideoPlayerScreen::showUrl(
    QPointer<QWidget> context, QString title, QString url, AttachmentViewServices services)
{
    auto shown = show(std::move(context), QString(), std::move(title), std::move(url), std::move(services));
    co_await std::move(shown);
}

// Builds the widgets and wires the controls but creates no player; that is left to start(). Until
// then the controls can be used without effect, because the player methods check for a missing
// player.
VideoPlayerLayer::VideoPlayerLayer(
    std::optional<QString> fileId, QString title, QString url, AttachmentViewServices services, QWidget *parent)
    : ModalPopup(parent)
    , _fileId(std::move(fileId))
    , _title(std::move(title))
    , _services(std::move(services))
    , _currentUrl(std::move(url))
{
    setObjectName(QStringLiteral("videoPlayerScreen"));
    // Closing goes through closeScreen(), which lets the player go.
    setDismissible(false);

    // Sibling widgets stack in the order they are created, so the picture comes first and lies
    // beneath the spinner, the error view and the bars.
    _frameView = new VideoFrameView(this);
    connect(_frameView, &VideoFrameView::clicked, this, &VideoPlayerLayer::toggleControls);

    _spinner = new Spinner(this);
    _spinner->setDiameter(kPlayerSpinnerDiameter);
    _spinner->setStrokeWidth(3);
    _spinner->setColor(QColor(Qt::white));

    _errorView = new QWidget(this);
    _errorView->setObjectName(QStringLiteral("videoPlayerError"));
    auto *errorLayout = new QVBoxLayout(_errorView);
    errorLayout->setSpacing(12);
    auto *errorIcon = new QLabel(_errorView);
    errorIcon->setPixmap(appIconPixmap(QStringLiteral("error"), 48, QColor(Qt::white), devicePixelRatioF()));
    errorIcon->setAlignment(Qt::AlignCenter);
    auto *errorText = new QLabel(QStringLiteral("Не удалось воспроизвести видео"), _errorView);
    errorText->setObjectName(QStringLiteral("videoPlayerErrorText"));
    errorText->setAlignment(Qt::AlignCenter);
    errorText->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: 16px;"));
    auto *retryButton = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::filled, _errorView);
    retryButton->setObjectName(QStringLiteral("videoPlayerRetry"));
    retryButton->setIconName(QStringLiteral("refresh"));
    // Keeps the keyboard focus on the layer, whose keyPressEvent() handles the shortcuts.
    retryButton->setFocusPolicy(Qt::NoFocus);
    connect(retryButton, &QPushButton::clicked, this, &VideoPlayerLayer::retry);
    errorLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
    errorLayout->addWidget(errorText, 0, Qt::AlignHCenter);
    errorLayout->addWidget(retryButton, 0, Qt::AlignHCenter);

    _topBar = new VideoPlayerGradientBar(true, this);
    auto *topLayout = new QHBoxLayout(_topBar);
    topLayout->setContentsMargins(20, 8, 12, 16);
    _titleLabel = new ElidedLabel(_topBar);
    _titleLabel->setObjectName(QStringLiteral("videoPlayerTitle"));
    _titleLabel->setText(_title);
    QFont titleFont = _titleLabel->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    _titleLabel->setFont(titleFont);
    _titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto *closeButton = new MediaGlyphButton(MediaGlyphButton::Glyph::close, 24, _topBar);
    closeButton->setObjectName(QStringLiteral("videoPlayerClose"));
    closeButton->setFixedSize(40, 40);
    connect(closeButton, &QAbstractButton::clicked, this, &VideoPlayerLayer::closeScreen);
    // The stretch gives the title the width left over by the close button.
    topLayout->addWidget(_titleLabel, 1);
    topLayout->addWidget(closeButton);

    _bottomBar = new VideoPlayerGradientBar(false, this);
    auto *bottomLayout = new QVBoxLayout(_bottomBar);
    bottomLayout->setContentsMargins(20, 24, 20, 16);
    bottomLayout->setSpacing(8);
    _seekBar = new MediaSeekBar(_bottomBar);
    // A move on the bar only asks the player to seek; the bar and the labels are set from the
    // position it reports back.
    connect(_seekBar, &MediaSeekBar::moved, this, [this](qint64 ms) { seekTo(ms); });
    bottomLayout->addWidget(_seekBar);
    auto *row = new QHBoxLayout();
    _positionLabel = videoPlayerTimeLabel(_bottomBar);
    _positionLabel->setObjectName(QStringLiteral("videoPlayerPosition"));
    _durationLabel = videoPlayerTimeLabel(_bottomBar);
    _durationLabel->setObjectName(QStringLiteral("videoPlayerDuration"));
    auto *back = new MediaGlyphButton(MediaGlyphButton::Glyph::back10, 28, _bottomBar);
    back->setObjectName(QStringLiteral("videoPlayerBack"));
    back->setFixedSize(44, 44);
    // The position is read at the moment of the click, not when the connection is made.
    connect(back, &QAbstractButton::clicked, this, [this] { seekTo(_positionMs - kPlayerSkipMs); });
    _playButton = new MediaGlyphButton(MediaGlyphButton::Glyph::play, 40, _bottomBar);
    _playButton->setObjectName(QStringLiteral("videoPlayerPlay"));
    _playButton->setFixedSize(56, 56);
    connect(_playButton, &QAbstractButton::clicked, this, &VideoPlayerLayer::togglePlayPause);
    auto *forward = new MediaGlyphButton(MediaGlyphButton::Glyph::forward10, 28, _bottomBar);
    forward->setObjectName(QStringLiteral("videoPlayerForward"));
    forward->setFixedSize(44, 44);
    connect(forward, &QAbstractButton::clicked, this, [this] { seekTo(_positionMs + kPlayerSkipMs); });
    row->addWidget(_positionLabel);
    row->addStretch(1);
    row->addWidget(back);
    row->addSpacing(16);
    row->addWidget(_playButton);
    row->addSpacing(16);
    row->addWidget(forward);
    row->addStretch(1);
    row->addWidget(_durationLabel);
    bottomLayout->addLayout(row);

    // Brings the widgets in line with the starting field values before anything is reported.
    refresh();
}

// Covers a layer deleted without closeScreen(). After a normal close the player is already gone
// and releasePlayer() changes nothing.
VideoPlayerLayer::~VideoPlayerLayer()
{
    _closed = true;
    releasePlayer();
}

// Call once, after the layer is open. The order matters: the sink is attached and the signals are
// connected before the address is opened, so neither the first picture nor an early error is
// missed.
void VideoPlayerLayer::start()
{
    // An audio attachment and a video never play at once.
    launchTask(this, videoPlayerStopSharedAudio(_services.playback), "stop shared audio");
    // Without a player factory there is nothing to open, so the error view is the outcome.
    if (!_services.players) {
        _hasError = true;
        refresh();
        return;
    }
    _player = _services.players(MediaKind::video);
    _frameView->setSink(_player->videoSink());
    subscribe();
    openCurrent();
}

// Each connection has this layer as its receiver, the lambdas included, so the single disconnect
// in releasePlayer() cuts them together. A new connection should keep that receiver.
void VideoPlayerLayer::subscribe()
{
    MediaPlayer *player = _player.get();
    connect(player, &MediaPlayer::playingChanged, this, &VideoPlayerLayer::onPlaying);
    connect(player, &MediaPlayer::positionChanged, this, [this](qint64 ms) {
        _positionMs = ms;
        refresh();
    });
    connect(player, &MediaPlayer::durationChanged, this, [this](qint64 ms) {
        _durationMs = ms;
        refresh();
    });
    connect(player, &MediaPlayer::bufferingChanged, this, [this](bool buffering) {
        _isBuffering = buffering;
        refresh();
    });
    connect(player, &MediaPlayer::errorOccurred, this, &VideoPlayerLayer::onError);
}

// The close button and Escape both end here, and _closed turns a second call into nothing. The
// player is let go before done(), so playback does not run on until the layer is destroyed.
void VideoPlayerLayer::closeScreen()
{
    if (_closed)
        return;
    _closed = true;
    releasePlayer();
    clearFocus();
    done(Accepted);
}

// May be called more than once: the second time there is no player and _isPlaying is false. The
// view drops the sink before the player is destroyed, since the sink was obtained from that
// player.
void VideoPlayerLayer::releasePlayer()
{
    if (_player) {
        // Nothing the player says from here on is acted on.
        _player->disconnect(this);
        _frameView->setSink(nullptr);
        _player.reset();
    }
    // With the signals cut, no "stopped" report will reach onPlaying(), so a hold taken there has
    // to be given back here.
    if (_isPlaying && _services.screenSaver)
        _services.screenSaver->release();
    _isPlaying = false;
}

QString VideoPlayerLayer::positionText() const
{
    return videoPlayerTime(_positionMs);
}

QString VideoPlayerLayer::durationText() const
{
    return videoPlayerTime(_durationMs);
}

void VideoPlayerLayer::opened()
{
    // The keys are the screen's own; its buttons never take the focus.
    setFocus(Qt::PopupFocusReason);
}

// Derives the whole display from the fields, so callers change a field and then call this instead
// of touching widgets. It may be called at any time and as often as needed.
void VideoPlayerLayer::refresh()
{
    _frameView->setPictureVisible(!_hasError);
    _errorView->setVisible(_hasError);
    // The error view replaces the spinner even if the player last reported buffering.
    _spinner->setVisible(_isBuffering && !_hasError);
    _topBar->setVisible(_controlsVisible);
    _bottomBar->setVisible(_controlsVisible);
    _seekBar->setTimes(_positionMs, _durationMs);
    _positionLabel->setText(positionText());
    _durationLabel->setText(durationText());
    _playButton->setGlyph(_isPlaying ? MediaGlyphButton::Glyph::pause : MediaGlyphButton::Glyph::play);
    // isVisible() is also false while the layer itself is not shown, so the call from the
    // constructor skips the placing. A later resize calls refresh() again and centres the view in
    // the real size.
    if (_errorView->isVisible()) {
        _errorView->adjustSize();
        _errorView->move((width() - _errorView->width()) / 2, (height() - _errorView->height()) / 2);
        _errorView->raise();
    }
}

// Leaves the glyph alone: it changes when the player reports the new state to onPlaying().
void VideoPlayerLayer::togglePlayPause()
{
    if (_player)
        _player->playOrPause();
}

// Shared by the seek bar, the skip buttons and the arrow keys. Going back 10 s from 4000 ms gives
// -6000 and is raised to 0; going forward from 60000 in a 65000 ms video gives 70000 and is cut to
// 65000. _positionMs is not set here but follows from the player's report.
void VideoPlayerLayer::seekTo(qint64 positionMs)
{
    if (!_player)
        return;
    // Never before the start, nor past the end once the length is known.
    qint64 target = std::max<qint64>(0, positionMs);
    // A duration of 0 means the length is not known yet; clamping to it would send each seek to
    // the start.
    if (_durationMs > 0)
        target = std::min(target, _durationMs);
    _player->seek(target);
}

void VideoPlayerLayer::toggleControls()
{
    _controlsVisible = !_controlsVisible;
    refresh();
}

// Opens _currentUrl, which is the renewed link if recover() obtained one, and otherwise the
// address the layer was given.
void VideoPlayerLayer::retry()
{
    _hasError = false;
    refresh();
    openCurrent();
}

// Repeated reports of the same state stop here, so each hold() is matched by one release().
// releasePlayer() relies on _isPlaying telling whether a hold is open.
void VideoPlayerLayer::onPlaying(bool playing)
{
    if (playing == _isPlaying)
        return;
    _isPlaying = playing;
    // The display stays awake while the video plays, and only then.
    if (_services.screenSaver) {
        if (playing)
            _services.screenSaver->hold();
        else
            _services.screenSaver->release();
    }
    refresh();
}

// An empty message is not treated as an error, and nothing is handled after closing. With a file
// id and no error standing, the link is renewed; without an id, or with an error already standing,
// the error view comes up.
void VideoPlayerLayer::onError(const QString &message)
{
    if (_closed || message.isEmpty())
        return;
    // Counted before the branches, so openUrl() can tell that this failure was already dealt with,
    // whichever way it went.
    ++_errorsSinceOpen;
    if (_fileId && !_hasError) {
        // Marks the recovery as under way; the error view waits for its outcome.
        _hasError = true;
        // The reopened player starts from 0 and says so: keep where it was now.
        launchTask(this, recover(_positionMs), "recover playback");
        return;
    }
    _hasError = true;
    refresh();
}

void VideoPlayerLayer::openCurrent()
{
    launchTask(this, openUrl(_currentUrl), "open video");
}

// The player may report a failed open in two ways, by errorOccurred and by an exception. The
// counter makes sure the exception is passed to onError() only if no signal came first, so one
// failure does not count as two.
QCoro::Task<> VideoPlayerLayer::openUrl(QString url)
{
    if (!_player)
        co_return;
    // Taken before the wait; afterwards the members are reached through it, because the layer may
    // have been deleted meanwhile.
    QPointer<VideoPlayerLayer> self(this);
    _errorsSinceOpen = 0;
    QString failure;
    try {
        auto opening = _player->open(QUrl(url));
        co_await opening;
        // Success needs no work here: the player's signals update the display.
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || self->_closed)
        co_return;
    consolePrint(lcPresentation(), QStringLiteral("VideoPlayerScreen: the video did not open: ") + failure);
    // A player that reported the failure as an error has been answered already.
    if (self->_errorsSinceOpen == 0)
        self->onError(failure);
}

// Gets a new link, reopens the same player and goes back to the old position. A failure at 42000
// ms thus resumes at 42000 ms. An exception at any step ends in the one handler below, which shows
// the error view.
QCoro::Task<> VideoPlayerLayer::recover(qint64 resumeAtMs)
{
    QPointer<VideoPlayerLayer> self(this);
    const QString fileId = *_fileId;
    // A copy of the shared pointer keeps the repository alive during the wait, even if the layer
    // and its services go away.
    std::shared_ptr<FileRepository> files = _services.files;
    try {
        // Thrown so that a missing repository takes the same path as a failed request.
        if (!files)
            throw std::runtime_error("no file repository");
        // Download links are signed and expire: ask for a fresh one.
        auto linking = files->getDownloadUrl(fileId);
        const QString link = co_await linking;
        // The user may have closed the screen while the link was on its way. The same check is
        // repeated after the open, since that is a second wait.
        if (!self || self->_closed || !self->_player)
            co_return;
        // Kept so that a later retry() uses the new link instead of the old one.
        self->_currentUrl = link;
        self->_errorsSinceOpen = 0;
        auto opening = self->_player->open(QUrl(link));
        co_await opening;
        if (!self || self->_closed || !self->_player)
            co_return;
        // Goes to the player directly, without the clamp to _durationMs in seekTo(). A position of
        // 0 needs no seek.
        if (resumeAtMs > 0)
            self->_player->seek(resumeAtMs);
        self->_hasError = false;
        self->refresh();
    } catch (const std::exception &e) {
        if (!self || self->_closed)
            co_return;
        consolePrint(lcPresentation(),
            QStringLiteral("VideoPlayerScreen: recovery with a fresh link failed: ") + QString::fromUtf8(e.what()));
        self->_hasError = true;
        self->refresh();
    }
}

// The arrow keys work from the last reported position, like the skip buttons, and share the limits
// in seekTo().
void VideoPlayerLayer::keyPressEvent(QKeyEvent *event)
{
    // One action per press: a held key does not repeat it.
    if (event->isAutoRepeat()) {
        // Accepted for any key, so repeats of keys this layer does not use are also kept from the
        // parent.
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        togglePlayPause();
        break;
    case Qt::Key_Escape:
        closeScreen();
        break;
    case Qt::Key_Left:
        seekTo(_positionMs - kPlayerKeySeekMs);
        break;
    case Qt::Key_Right:
        seekTo(_positionMs + kPlayerKeySeekMs);
        break;
    default:
        // Unknown keys go to QWidget, which ignores them so they can travel on; returning here
        // skips the accept() below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// The picture fills the whole window and the bars lie over it, so hiding them does not resize the
// video. In a 1280 x 720 window the spinner sits at (616, 336) and the bottom bar starts at y =
// 608.
void VideoPlayerLayer::resizeEvent(QResizeEvent *event)
{
    ModalPopup::resizeEvent(event);
    _frameView->setGeometry(rect());
    _spinner->setGeometry((width() - kPlayerSpinnerDiameter) / 2, (height() - kPlayerSpinnerDiameter) / 2,
        kPlayerSpinnerDiameter, kPlayerSpinnerDiameter);
    _topBar->setGeometry(0, 0, width(), kPlayerTopBarHeight);
    _bottomBar->setGeometry(0, height() - kPlayerBottomBarHeight, width(), kPlayerBottomBarHeight);
    // Needed for the error view, which is centred in refresh() rather than here.
    refresh();
}

// Fills with a translucent black, so what lies behind the layer still shows faintly where the
// children leave it uncovered.
void VideoPlayerLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, kPlayerBarrierAlpha));
}

#include "moc_video_player_screen.cpp"
