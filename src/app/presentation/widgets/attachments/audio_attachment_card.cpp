/*
 * Shows one audio attachment and plays it through a player shared with other cards. A tap either
 * toggles the file already in the player or fetches a link and starts it; the player's signals
 * then update the card's own copy of playing state, position and duration. After a change,
 * refresh() passes that copy to the child controls, and paintEvent draws what has no widget: name,
 * time, status icon and save ring. Since the player may move to another file at any moment,
 * isActive() decides whether its signals and the seek bar concern this card.
 */
#include "presentation/widgets/attachments/audio_attachment_card.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/media_playback_service.h"
#include "core/time/clock.h"
#include "core/utils/file_utils.h"
#include "domain/repositories/file_repository.h"
#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/attachments/audio_seek_bar.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace {

constexpr QRgb kAudioCardAccent = 0xFF2BA9B3;
constexpr double kAudioCardTrackOpacity = 0.3;
constexpr qreal kAudioCardRingStroke = 2;
constexpr qreal kAudioCardSpinnerStroke = 2;
constexpr int kAudioCardFullCircle = 360 * 16;
constexpr int kAudioCardTopAngle = 90 * 16;

// Works on its own copies of the arguments and never touches the card, so it can go on after the
// card is gone. A failure is only logged; the bar goes on following the position the player
// reports.
QCoro::Task<> audioCardSeek(QPointer<MediaPlaybackService> playback, qint64 positionMs)
{
    if (!playback)
        co_return;
    try {
        auto seeking = playback->seek(positionMs);
        co_await seeking;
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(), QStringLiteral("Seeking in an audio attachment failed: ") + errorTextForm(e));
    }
}

} // namespace

// The base class is built first and takes over the services, so the player is read from its
// _services member: the parameter has already been moved from.
AudioAttachmentCard::AudioAttachmentCard(
    FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest, QWidget *parent)
    : AttachmentCard(std::move(attachment), std::move(services), std::move(menuRequest),
        { QStringLiteral("audioCard"), QStringLiteral("audio_card_folder"), QStringLiteral("Скачать аудио") }, parent)
    , _playback(_services.playback)
{
    setObjectName(QStringLiteral("audioAttachmentCard"));

    // Play and pause are two buttons in the same place with one handler. refresh() shows at most
    // one of them, and togglePlayback() works out what the tap means.
    const auto onTap = [this] { launchTask(this, togglePlayback(), "toggle playback"); };
    _play = new AttachmentRoundButton(QStringLiteral("audio_card_play"), kPlaySize, kPlaySize, onTap, this);
    _play->setObjectName(QStringLiteral("audioCardPlay"));
    _pause = new AttachmentRoundButton(QStringLiteral("audio_card_pause"), kPlaySize, kPlaySize, onTap, this);
    _pause->setObjectName(QStringLiteral("audioCardPause"));
    for (AttachmentRoundButton *button : { _play, _pause })
        button->setColors(QColor::fromRgba(kAudioCardAccent), Qt::transparent);
    _spinner = new Spinner(this);
    _spinner->setDiameter(kPlaySize - 2 * kSpinnerInset);
    _spinner->setStrokeWidth(kAudioCardSpinnerStroke);
    _spinner->setColor(QColor::fromRgba(kAudioCardAccent));
    // Presses on the spinner fall through to the card behind it.
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);

    _seek = new AudioSeekBar(this);
    _seek->setObjectName(QStringLiteral("audioCardSeek"));
    connect(_seek, &AudioSeekBar::moved, this, &AudioAttachmentCard::seekTo);

    // A right click or a long press on a control still asks for the menu.
    for (QWidget *child : std::initializer_list<QWidget *> { _play, _pause, downloadButton(), revealButton() })
        child->installEventFilter(this);

    // Without a player the card is never active: it shows the file size, and a tap ends in the
    // error notice.
    if (_playback) {
        connect(_playback, &MediaPlaybackService::activeFileIdChanged, this, &AudioAttachmentCard::onActiveFileChanged);
        if (isActive()) {
            // Built again while its file is in the player: show what the
            // player is doing now.
            _playing = _playback->isPlaying();
            // Signals report later changes only, so the current values have to be copied before
            // subscribing.
            _positionMs = _playback->positionMs();
            _durationMs = _playback->durationMs();
            subscribeToPlayer();
        }
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Comes last because it uses the buttons, the spinner and the seek bar created above.
    refresh();
}

// The file size stands in for the time while another file, or none, is in the player. An active
// file whose duration is still unknown (0) shows its position alone.
QString AudioAttachmentCard::timeTextFor(bool active, qint64 positionMs, qint64 durationMs, qint64 fileSize)
{
    using std::chrono::milliseconds;
    if (!active)
        return FileUtils::formatFileSize(fileSize);
    QString text = FileUtils::formatMediaDuration(milliseconds(positionMs));
    if (durationMs > 0)
        text += QStringLiteral(" / ") + FileUtils::formatMediaDuration(milliseconds(durationMs));
    return text;
}

// An unknown duration of 0 becomes 1, so the bar never gets an empty range.
qint64 AudioAttachmentCard::seekMaximumFor(qint64 durationMs)
{
    return durationMs >= 1 ? durationMs : 1;
}

// The position is kept within the duration: 5200 of 5000 ms gives 5000, and a negative one gives
// 0. While the duration is unknown the bar stays at 0, whatever the position.
qint64 AudioAttachmentCard::seekValueFor(qint64 positionMs, qint64 durationMs)
{
    return durationMs >= 1 ? std::clamp<qint64>(positionMs, 0, durationMs) : 0;
}

bool AudioAttachmentCard::isActive() const
{
    return _playback && _playback->activeFileId() == _attachment.fileId();
}

// The order sets the priority: loading hides the attachment's status, and the status hides
// playing. For uploading and failed, refresh() hides all three child controls and paintEvent draws
// an icon in their place.
AudioAttachmentCard::PlayControl AudioAttachmentCard::playControl() const
{
    if (_loading)
        return PlayControl::loading;
    if (_attachment.status() == FileAttachmentStatus::uploading)
        return PlayControl::uploading;
    if (_attachment.status() == FileAttachmentStatus::failed)
        return PlayControl::failed;
    return _playing ? PlayControl::pause : PlayControl::play;
}

QString AudioAttachmentCard::timeText() const
{
    return timeTextFor(isActive(), _positionMs, _durationMs, _attachment.fileSize());
}

QCoro::Task<> AudioAttachmentCard::togglePlayback()
{
    // A tap during loading is dropped, so one card never has two starts under way.
    if (_loading)
        co_return;
    // The card can be deleted while this coroutine is suspended. What is needed after an await is
    // therefore held in locals, and the card itself is reached only through this guarded pointer.
    QPointer<AudioAttachmentCard> self(this);
    const QPointer<MediaPlaybackService> playback = _playback;
    if (isActive()) {
        // Records before the call whether this tap is a pause. onActiveFileChanged() reads the
        // flag later to decide whether the card keeps its position when another file takes over.
        _pausedHere = _playing;
        try {
            auto toggling = playback->playOrPause();
            co_await toggling;
        } catch (const std::exception &e) {
            consolePrint(lcPresentation(), QStringLiteral("Pausing an audio attachment failed: ") + errorTextForm(e));
        }
        // Nothing is updated here: the new state arrives through playingChanged, and the card may
        // be gone by now.
        co_return;
    }

    _loading = true;
    refresh();
    const QString fileId = _attachment.fileId();
    const std::shared_ptr<FileRepository> files = _services.files;
    bool started = false;
    try {
        // Thrown inside the try block so that a missing service ends in the same log entry and
        // notice as a failed download link or start.
        if (!files || !playback)
            throw PlainException(QStringLiteral("No file repository or audio player"));
        auto linking = files->getDownloadUrl(fileId);
        const QString url = co_await linking;
        // The player may have been destroyed while the link was awaited, so it is checked a second
        // time.
        if (!playback)
            throw PlainException(QStringLiteral("The audio player is gone"));
        auto starting = playback->playFromUrl(fileId, url);
        co_await starting;
        started = true;
    } catch (const std::exception &e) {
        // The link is signed: only the reason goes to the log.
        consolePrint(lcPresentation(), QStringLiteral("Playing an audio attachment failed: ") + errorTextForm(e));
    }
    if (!self)
        co_return;
    // Cleared after success and failure alike; if it stayed set, the spinner would remain and
    // every later tap would be dropped.
    self->_loading = false;
    if (started) {
        // Set only after the start. If it were already true during playFromUrl(),
        // onActiveFileChanged() would skip subscribing, as it does so only while _playing is
        // false.
        self->_playing = true;
        self->_pausedHere = false;
    } else {
        SnackBarHost::of(self)->show(QStringLiteral("Не удалось воспроизвести аудио"), SnackBarKind::error);
    }
    self->refresh();
}

void AudioAttachmentCard::onActiveFileChanged(const std::optional<QString> &fileId)
{
    // An empty optional equals no file id, so a player with no active file counts as having
    // another file.
    const bool mine = fileId == _attachment.fileId();
    // Say the card was paused from its own button at 42000 ms: _playing is false and _pausedHere
    // is true, so the position stays and the disabled bar keeps showing it. If the player stopped
    // the file itself, _pausedHere is false while connections exist, so the card goes back to the
    // start.
    if (!mine) {
        // The player stops the old file before the new id goes out, so a
        // card that was playing already saw "not playing"; only a pause
        // from this card keeps its place.
        if (_playing || (!_playerConnections.isEmpty() && !_pausedHere))
            resetToIdle();
    } else if (!_playing) {
        // A card that is already playing keeps the connections it has.
        subscribeToPlayer();
    }
    refresh();
}

void AudioAttachmentCard::subscribeToPlayer()
{
    // Old connections go first; otherwise a second subscription would run each handler twice per
    // signal.
    cancelPlayerSubscriptions();
    if (!_playback)
        return;
    MediaPlaybackService *playback = _playback;
    // A card paused from its own button stays connected after another file takes over. Each
    // handler therefore checks isActive() first, or it would take in the other file's values.
    _playerConnections << connect(playback, &MediaPlaybackService::playingChanged, this, [this](bool playing) {
        if (!isActive())
            return;
        _playing = playing;
        if (playing)
            _pausedHere = false;
        refresh();
    });
    _playerConnections << connect(playback, &MediaPlaybackService::positionChanged, this, [this](qint64 ms) {
        if (!isActive())
            return;
        _positionMs = ms;
        refresh();
    });
    _playerConnections << connect(playback, &MediaPlaybackService::durationChanged, this, [this](qint64 ms) {
        if (!isActive())
            return;
        _durationMs = ms;
        refresh();
    });
    _playerConnections << connect(playback, &MediaPlaybackService::completedChanged, this, [this](bool completed) {
        if (!isActive() || !completed)
            return;
        // At the end of the file the card returns to the start but keeps the duration, so the
        // total time stays visible. A change of the completed flag to false is ignored.
        _playing = false;
        _positionMs = 0;
        refresh();
    });
}

void AudioAttachmentCard::cancelPlayerSubscriptions()
{
    for (const QMetaObject::Connection &connection : std::as_const(_playerConnections))
        disconnect(connection);
    // Emptying the list matters beyond the disconnect: onActiveFileChanged() takes a non-empty
    // list as a sign that this card was following the player.
    _playerConnections.clear();
}

void AudioAttachmentCard::resetToIdle()
{
    cancelPlayerSubscriptions();
    _playing = false;
    _pausedHere = false;
    // The duration is left alone, so the bar keeps its scale with the value at 0.
    _positionMs = 0;
}

// The stored position is not changed here; it follows when the player reports positionChanged.
// Moves of the bar while another file is active are ignored.
void AudioAttachmentCard::seekTo(qint64 positionMs)
{
    if (!isActive())
        return;
    launchTask(this, audioCardSeek(_playback, positionMs), "audio card seek");
}

// Derives the visible state of every control from the members, so callers change the members first
// and then call this once.
void AudioAttachmentCard::refresh()
{
    const PlayControl control = playControl();
    _play->setVisible(control == PlayControl::play);
    _pause->setVisible(control == PlayControl::pause);
    _spinner->setVisible(control == PlayControl::loading);

    const bool active = isActive();
    _seek->setEnabled(active);
    // The maximum goes before the value, so the value arrives when its range is already in place.
    _seek->setMaximum(seekMaximumFor(_durationMs));
    _seek->setValue(seekValueFor(_positionMs, _durationMs));

    refreshSaveButtons();
    _seek->setColors(
        QColor::fromRgba(kAudioCardAccent), withAlpha(appColors(this).textSecondary, kAudioCardTrackOpacity));
    // The width of the file name feeds sizeHint(), so the layout is told to ask again.
    updateGeometry();
    update();
}

QRect AudioAttachmentCard::playRect() const
{
    return { kPadding, (height() - kPlaySize) / 2, kPlaySize, kPlaySize };
}

QRect AudioAttachmentCard::textRect() const
{
    const int left = kPadding + kPlaySize + kPlayGap;
    const int right = width() - kPadding - kButtonSize - kButtonGap;
    // On a card too narrow for the controls the width becomes 0 rather than negative.
    return { left, kPadding, std::max(0, right - left), height() - 2 * kPadding };
}

QRect AudioAttachmentCard::progressRingRect() const
{
    return { ringTopLeft(), QSize(kRingSize, kRingSize) };
}

QSize AudioAttachmentCard::sizeHint() const
{
    // The name asks for its full width plus 2 pixels, but at least kMinTextWidth. The total is
    // capped at kMaxWidth, so the text column of a long name is narrower than the name.
    const int textWidth
        = std::max(kMinTextWidth, QFontMetrics(nameFont()).horizontalAdvance(_attachment.fileName()) + 2);
    const int width = kPadding + kPlaySize + kPlayGap + textWidth + kButtonGap + kButtonSize + kPadding;
    return { std::min(width, kMaxWidth), minimumSizeHint().height() };
}

QSize AudioAttachmentCard::minimumSizeHint() const
{
    // The tallest of play button, text column and save button sets the height. The minimum width
    // leaves the text out altogether, so a layout may squeeze it down to nothing.
    const int column = nameLineHeight() + kNameGap + AudioSeekBar::kHeight + detailLineHeight();
    const int height = kPadding + std::max({ kPlaySize, column, kButtonSize }) + kPadding;
    return { kPadding + kPlaySize + kPlayGap + kButtonGap + kButtonSize + kPadding, height };
}

void AudioAttachmentCard::resizeEvent(QResizeEvent *event)
{
    AttachmentCard::resizeEvent(event);
    const QRect play = playRect();
    _play->move(play.topLeft());
    _pause->move(play.topLeft());
    _spinner->move(play.topLeft() + QPoint(kSpinnerInset, kSpinnerInset));
    const QRect text = textRect();
    // The bar sits directly under the name. paintEvent places the time line with the same sum plus
    // the bar's height, so the two must change together.
    _seek->setGeometry(text.left(), text.top() + nameLineHeight() + kNameGap, text.width(), AudioSeekBar::kHeight);
}

void AudioAttachmentCard::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);

    QPainter p(this);
    paintFrame(p);

    const PlayControl control = playControl();
    // Only these two states are painted here; the others are shown by the play button, the pause
    // button or the spinner.
    if (control == PlayControl::uploading || control == PlayControl::failed) {
        const QString icon = control == PlayControl::uploading ? QStringLiteral("audio_card_hourglass")
                                                               : QStringLiteral("audio_card_error");
        const QRect play = playRect();
        p.drawPixmap(
            QPointF(play.center().x() - kStatusIconSize / 2.0 + 0.5, play.center().y() - kStatusIconSize / 2.0 + 0.5),
            appIconPixmap(icon, kStatusIconSize, theme.colorScheme.onSurfaceVariant, devicePixelRatioF()));
    }

    const QRect text = textRect();
    const QFont time = detailFont();
    const int nameHeight = nameLineHeight();
    const int timeHeight = detailLineHeight();
    paintName(p, QRect(text.left(), text.top(), text.width(), nameHeight));
    p.setFont(time);
    p.setPen(theme.colorScheme.onSurfaceVariant);
    p.drawText(QRect(text.left(), text.top() + nameHeight + kNameGap + AudioSeekBar::kHeight, text.width(), timeHeight),
        Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(time).elidedText(timeText(), Qt::ElideRight, text.width()));

    // The ring appears only for a save with no saved copy yet. Missing progress counts as 0, and
    // the negative span makes it grow clockwise from the top: 0.5 gives -2880, half a turn.
    if (saveFlow()->isSaving() && !saveFlow()->savedPath()) {
        const qreal half = kAudioCardRingStroke / 2;
        const QRectF ring = QRectF(progressRingRect()).adjusted(half, half, -half, -half);
        QPen pen(theme.colorScheme.primary, kAudioCardRingStroke);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(ring, kAudioCardTopAngle, -qRound(kAudioCardFullCircle * saveFlow()->progress().value_or(0)));
    }
}

// Watches the child controls, which would otherwise keep mouse events from the card's long-press
// handling. Events are passed on to the child except for two kinds of release, which are swallowed
// by returning true.
bool AudioAttachmentCard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Global coordinates are used because the event's local ones belong to the child, not to the
    // card.
    const QPoint global = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton)
            startLongPress(global);
    } else if (type == QEvent::MouseMove) {
        dragAway(global);
    } else {
        // Every release ends the long-press wait, whichever button it came from.
        stopLongPress();
        if (mouse->button() == Qt::RightButton) {
            // The menu opens on the right button's release, and the child never sees that release.
            requestContextMenu(global);
            return true;
        }
        // The press became a long press: the menu is open and the tap is void.
        if (longPressed())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

#include "moc_audio_attachment_card.cpp"
