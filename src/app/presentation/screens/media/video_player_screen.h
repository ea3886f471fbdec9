#pragma once

#include "presentation/widgets/attachments/attachment_view_services.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ElidedLabel;
class MediaGlyphButton;
class MediaSeekBar;
class QLabel;
class Spinner;
class VideoFrameView;

// Plays one video full-window over the window of a view.
class VideoPlayerScreen
{
public:
    // A message's video: `fileId` lets the screen fetch a fresh link when
    // the one it plays has expired. Completes when the screen closes.
    [[nodiscard]] static QCoro::Task<> show(
        QPointer<QWidget> context, QString fileId, QString title, QString url, AttachmentViewServices services);
    // A video known only by its address.
    [[nodiscard]] static QCoro::Task<> showUrl(
        QPointer<QWidget> context, QString title, QString url, AttachmentViewServices services);
};

// The layer VideoPlayerScreen lays over the window: its own player drawn by
// a VideoFrameView, controls, keys, one recovery from a playback error of a
// message's video with a fresh link, and the display kept awake while it
// plays.
class VideoPlayerLayer : public ModalPopup
{
    Q_OBJECT
public:
    VideoPlayerLayer(std::optional<QString> fileId, QString title, QString url, AttachmentViewServices services,
        QWidget *parent = nullptr);
    ~VideoPlayerLayer() override;

    // Stops the shared audio, makes the player and opens the address.
    void start();
    void closeScreen();

    bool isPlaying() const { return _isPlaying; }
    bool isBuffering() const { return _isBuffering; }
    bool hasError() const { return _hasError; }
    bool controlsVisible() const { return _controlsVisible; }
    qint64 positionMs() const { return _positionMs; }
    qint64 durationMs() const { return _durationMs; }
    const QString &currentUrl() const { return _currentUrl; }
    QString positionText() const;
    QString durationText() const;
    MediaSeekBar *seekBar() const { return _seekBar; }
    VideoFrameView *frameView() const { return _frameView; }

protected:
    QRect placement(const QRect &area) const override { return area; }
    void opened() override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void subscribe();
    void refresh();
    void togglePlayPause();
    void seekTo(qint64 positionMs);
    void toggleControls();
    void retry();
    void onPlaying(bool playing);
    void onError(const QString &message);
    void openCurrent();
    [[nodiscard]] QCoro::Task<> openUrl(QString url);
    [[nodiscard]] QCoro::Task<> recover(qint64 resumeAtMs);
    void releasePlayer();

    std::optional<QString> _fileId;
    QString _title;
    AttachmentViewServices _services;
    std::unique_ptr<MediaPlayer> _player;
    QString _currentUrl;
    bool _isBuffering = true;
    bool _controlsVisible = true;
    bool _hasError = false;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    bool _isPlaying = false;
    bool _closed = false;
    // Errors the player reported since the last open() began.
    int _errorsSinceOpen = 0;

    VideoFrameView *_frameView = nullptr;
    Spinner *_spinner = nullptr;
    QWidget *_errorView = nullptr;
    QWidget *_topBar = nullptr;
    ElidedLabel *_titleLabel = nullptr;
    QWidget *_bottomBar = nullptr;
    MediaSeekBar *_seekBar = nullptr;
    QLabel *_positionLabel = nullptr;
    QLabel *_durationLabel = nullptr;
    MediaGlyphButton *_playButton = nullptr;
};
