#include "presentation/widgets/attachments/audio_attachment_card.h"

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
constexpr int kAudioCardNamePx = 12;
constexpr int kAudioCardTimePx = 11;
constexpr qreal kAudioCardNameLineHeight = 1.3;
constexpr qreal kAudioCardTimeLineHeight = 1.2;
constexpr qreal kAudioCardRadius = 8;
constexpr double kAudioCardFillOpacity = 0.5;
constexpr double kAudioCardTrackOpacity = 0.3;
constexpr double kAudioCardDisabledOpacity = 0.38;
constexpr qreal kAudioCardRingStroke = 2;
constexpr qreal kAudioCardSpinnerStroke = 2;
constexpr int kAudioCardFullCircle = 360 * 16;
constexpr int kAudioCardTopAngle = 90 * 16;
// Movement that turns a press into a drag rather than a long press.
constexpr int kAudioCardLongPressSlop = 8;

int audioCardLineHeight(const QFont &font, qreal factor)
{
    return qCeil(font.pixelSize() * factor);
}

// The menu's download entry; the card may be gone by the time it runs.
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

AudioAttachmentCard::AudioAttachmentCard(
    FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest, QWidget *parent)
    : QWidget(parent)
    , _attachment(std::move(attachment))
    , _services(std::move(services))
    , _menuRequest(std::move(menuRequest))
    , _playback(_services.playback)
{
    setObjectName(QStringLiteral("audioAttachmentCard"));
    _save = new AttachmentSaveFlow(_attachment, _services, this);
    const QPointer<AttachmentSaveFlow> flow(_save);

    const auto onTap = [this] {
        auto task = togglePlayback();
        Q_UNUSED(task)
    };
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
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);

    _seek = new AudioSeekBar(this);
    _seek->setObjectName(QStringLiteral("audioCardSeek"));
    connect(_seek, &AudioSeekBar::moved, this, &AudioAttachmentCard::seekTo);

    _download = new AttachmentRoundButton(
        QStringLiteral("download"), kButtonIconSize, kButtonSize,
        [flow] {
            auto task = AttachmentSaveFlow::saveIfAlive(flow);
            Q_UNUSED(task)
        },
        this);
    _download->setObjectName(QStringLiteral("audioCardDownload"));
    _download->setToolTip(QStringLiteral("Скачать"));
    _reveal = new AttachmentRoundButton(
        QStringLiteral("audio_card_folder"), kButtonIconSize, kButtonSize,
        [flow] {
            auto task = AttachmentSaveFlow::revealIfAlive(flow);
            Q_UNUSED(task)
        },
        this);
    _reveal->setObjectName(QStringLiteral("audioCardReveal"));
    _reveal->setToolTip(QStringLiteral("Показать в папке"));
    // A right click or a long press on a control still asks for the menu.
    for (QWidget *child : std::initializer_list<QWidget *> { _play, _pause, _download, _reveal })
        child->installEventFilter(this);

    _longPress = new Timer(this);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &Timer::timeout, this, [this] {
        _longPressed = true;
        requestContextMenu(_pressGlobal);
    });
    connect(_save, &AttachmentSaveFlow::changed, this, &AudioAttachmentCard::refresh);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, &AudioAttachmentCard::refresh);

    if (_playback) {
        connect(_playback, &MediaPlaybackService::activeFileIdChanged, this, &AudioAttachmentCard::onActiveFileChanged);
        if (isActive()) {
            // Built again while its file is in the player: show what the
            // player is doing now.
            _playing = _playback->isPlaying();
            _positionMs = _playback->positionMs();
            _durationMs = _playback->durationMs();
            subscribeToPlayer();
        }
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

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

qint64 AudioAttachmentCard::seekMaximumFor(qint64 durationMs)
{
    return durationMs >= 1 ? durationMs : 1;
}

qint64 AudioAttachmentCard::seekValueFor(qint64 positionMs, qint64 durationMs)
{
    return durationMs >= 1 ? std::clamp<qint64>(positionMs, 0, durationMs) : 0;
}

bool AudioAttachmentCard::isActive() const
{
    return _playback && _playback->activeFileId() == _attachment.fileId();
}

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
    if (_loading)
        co_return;
    QPointer<AudioAttachmentCard> self(this);
    const QPointer<MediaPlaybackService> playback = _playback;
    if (isActive()) {
        _pausedHere = _playing;
        try {
            auto toggling = playback->playOrPause();
            co_await toggling;
        } catch (const std::exception &e) {
            consolePrint(lcPresentation(), QStringLiteral("Pausing an audio attachment failed: ") + errorTextForm(e));
        }
        co_return;
    }

    _loading = true;
    refresh();
    const QString fileId = _attachment.fileId();
    const std::shared_ptr<FileRepository> files = _services.files;
    bool started = false;
    try {
        if (!files || !playback)
            throw PlainException(QStringLiteral("No file repository or audio player"));
        auto linking = files->getDownloadUrl(fileId);
        const QString url = co_await linking;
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
    self->_loading = false;
    if (started) {
        self->_playing = true;
        self->_pausedHere = false;
    } else {
        SnackBarHost::of(self)->show(QStringLiteral("Не удалось воспроизвести аудио"), SnackBarKind::error);
    }
    self->refresh();
}

void AudioAttachmentCard::onActiveFileChanged(const std::optional<QString> &fileId)
{
    const bool mine = fileId == _attachment.fileId();
    if (!mine) {
        // The player stops the old file before the new id goes out, so a
        // card that was playing already saw "not playing"; only a pause
        // from this card keeps its place.
        if (_playing || (!_playerConnections.isEmpty() && !_pausedHere))
            resetToIdle();
    } else if (!_playing) {
        subscribeToPlayer();
    }
    refresh();
}

void AudioAttachmentCard::subscribeToPlayer()
{
    cancelPlayerSubscriptions();
    if (!_playback)
        return;
    MediaPlaybackService *playback = _playback;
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
        _playing = false;
        _positionMs = 0;
        refresh();
    });
}

void AudioAttachmentCard::cancelPlayerSubscriptions()
{
    for (const QMetaObject::Connection &connection : std::as_const(_playerConnections))
        disconnect(connection);
    _playerConnections.clear();
}

void AudioAttachmentCard::resetToIdle()
{
    cancelPlayerSubscriptions();
    _playing = false;
    _pausedHere = false;
    _positionMs = 0;
}

void AudioAttachmentCard::seekTo(qint64 positionMs)
{
    if (!isActive())
        return;
    auto task = audioCardSeek(_playback, positionMs);
    Q_UNUSED(task)
}

void AudioAttachmentCard::refresh()
{
    const PlayControl control = playControl();
    _play->setVisible(control == PlayControl::play);
    _pause->setVisible(control == PlayControl::pause);
    _spinner->setVisible(control == PlayControl::loading);

    const bool active = isActive();
    _seek->setEnabled(active);
    _seek->setMaximum(seekMaximumFor(_durationMs));
    _seek->setValue(seekValueFor(_positionMs, _durationMs));

    const bool ready = _attachment.status() == FileAttachmentStatus::ready;
    const bool saving = _save->isSaving();
    const bool saved = _save->savedPath().has_value();
    _reveal->setVisible(saved);
    _download->setVisible(!saved && !saving);
    _download->setEnabled(ready);

    const AppThemeData &theme = appTheme(this);
    const QColor symbol = theme.colorScheme.onSurfaceVariant;
    _download->setColors(ready ? symbol : withAlpha(symbol, kAudioCardDisabledOpacity), Qt::transparent);
    _reveal->setColors(symbol, Qt::transparent);
    _seek->setColors(
        QColor::fromRgba(kAudioCardAccent), withAlpha(appColors(this).textSecondary, kAudioCardTrackOpacity));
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
    return { left, kPadding, std::max(0, right - left), height() - 2 * kPadding };
}

QRect AudioAttachmentCard::progressRingRect() const
{
    const QRect button(width() - kPadding - kButtonSize, (height() - kButtonSize) / 2, kButtonSize, kButtonSize);
    return { button.center() - QPoint(kRingSize / 2, kRingSize / 2) + QPoint(1, 1), QSize(kRingSize, kRingSize) };
}

QFont AudioAttachmentCard::nameFont() const
{
    QFont f = font();
    f.setPixelSize(kAudioCardNamePx);
    f.setWeight(QFont::Normal);
    return f;
}

QFont AudioAttachmentCard::timeFont() const
{
    QFont f = font();
    f.setPixelSize(kAudioCardTimePx);
    f.setWeight(QFont::Normal);
    return f;
}

QSize AudioAttachmentCard::sizeHint() const
{
    const int textWidth
        = std::max(kMinTextWidth, QFontMetrics(nameFont()).horizontalAdvance(_attachment.fileName()) + 2);
    const int width = kPadding + kPlaySize + kPlayGap + textWidth + kButtonGap + kButtonSize + kPadding;
    return { std::min(width, kMaxWidth), minimumSizeHint().height() };
}

QSize AudioAttachmentCard::minimumSizeHint() const
{
    const int column = audioCardLineHeight(nameFont(), kAudioCardNameLineHeight) + kNameGap + AudioSeekBar::kHeight
        + audioCardLineHeight(timeFont(), kAudioCardTimeLineHeight);
    const int height = kPadding + std::max({ kPlaySize, column, kButtonSize }) + kPadding;
    return { kPadding + kPlaySize + kPlayGap + kButtonGap + kButtonSize + kPadding, height };
}

void AudioAttachmentCard::resizeEvent(QResizeEvent *)
{
    const QRect play = playRect();
    _play->move(play.topLeft());
    _pause->move(play.topLeft());
    _spinner->move(play.topLeft() + QPoint(kSpinnerInset, kSpinnerInset));
    const QRect text = textRect();
    const int nameHeight = audioCardLineHeight(nameFont(), kAudioCardNameLineHeight);
    _seek->setGeometry(text.left(), text.top() + nameHeight + kNameGap, text.width(), AudioSeekBar::kHeight);
    const QPoint button(width() - kPadding - kButtonSize, (height() - kButtonSize) / 2);
    _download->move(button);
    _reveal->move(button);
}

void AudioAttachmentCard::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    const AppColorsExtension colors = appColors(this);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(withAlpha(colors.surfaceMuted, kAudioCardFillOpacity));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kAudioCardRadius, kAudioCardRadius);

    const PlayControl control = playControl();
    if (control == PlayControl::uploading || control == PlayControl::failed) {
        const QString icon = control == PlayControl::uploading ? QStringLiteral("audio_card_hourglass")
                                                               : QStringLiteral("audio_card_error");
        const QRect play = playRect();
        p.drawPixmap(
            QPointF(play.center().x() - kStatusIconSize / 2.0 + 0.5, play.center().y() - kStatusIconSize / 2.0 + 0.5),
            appIconPixmap(icon, kStatusIconSize, theme.colorScheme.onSurfaceVariant, devicePixelRatioF()));
    }

    const QRect text = textRect();
    const QFont name = nameFont();
    const QFont time = timeFont();
    const int nameHeight = audioCardLineHeight(name, kAudioCardNameLineHeight);
    const int timeHeight = audioCardLineHeight(time, kAudioCardTimeLineHeight);
    p.setFont(name);
    p.setPen(theme.colorScheme.onSurface);
    p.drawText(QRect(text.left(), text.top(), text.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(name).elidedText(_attachment.fileName(), Qt::ElideRight, text.width()));
    p.setFont(time);
    p.setPen(theme.colorScheme.onSurfaceVariant);
    p.drawText(QRect(text.left(), text.top() + nameHeight + kNameGap + AudioSeekBar::kHeight, text.width(), timeHeight),
        Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(time).elidedText(timeText(), Qt::ElideRight, text.width()));

    if (_save->isSaving() && !_save->savedPath()) {
        const qreal half = kAudioCardRingStroke / 2;
        const QRectF ring = QRectF(progressRingRect()).adjusted(half, half, -half, -half);
        QPen pen(theme.colorScheme.primary, kAudioCardRingStroke);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(ring, kAudioCardTopAngle, -qRound(kAudioCardFullCircle * _save->progress().value_or(0)));
    }
}

void AudioAttachmentCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        startLongPress(event->globalPosition().toPoint());
    event->accept();
}

void AudioAttachmentCard::mouseMoveEvent(QMouseEvent *event)
{
    dragAway(event->globalPosition().toPoint());
    event->accept();
}

void AudioAttachmentCard::mouseReleaseEvent(QMouseEvent *event)
{
    _longPress->stop();
    if (event->button() == Qt::RightButton)
        requestContextMenu(event->globalPosition().toPoint());
    event->accept();
}

bool AudioAttachmentCard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton)
            startLongPress(global);
    } else if (type == QEvent::MouseMove) {
        dragAway(global);
    } else {
        _longPress->stop();
        if (mouse->button() == Qt::RightButton) {
            requestContextMenu(global);
            return true;
        }
        // The press became a long press: the menu is open and the tap is void.
        if (_longPressed)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AudioAttachmentCard::startLongPress(QPoint globalPosition)
{
    _pressGlobal = globalPosition;
    _longPressed = false;
    _longPress->start();
}

void AudioAttachmentCard::dragAway(QPoint globalPosition)
{
    if (_longPress->isActive() && (globalPosition - _pressGlobal).manhattanLength() > kAudioCardLongPressSlop)
        _longPress->stop();
}

void AudioAttachmentCard::requestContextMenu(QPoint globalPosition)
{
    if (!_menuRequest)
        return;
    const QPointer<AttachmentSaveFlow> flow(_save);
    _menuRequest(
        globalPosition, QStringLiteral("Скачать аудио"), [flow] { return AttachmentSaveFlow::saveIfAlive(flow); });
}
