#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class AttachmentProgressRing;
class AttachmentSaveFlow;
class MediaGlyphButton;
class MediaSeekBar;
class QLabel;
class LongPressDetector;
class Spinner;
class Timer;
class VideoFrameView;

// One video of a message: a placeholder with the name, the size and a play
// button; a click streams it inline from a signed link with controls of its
// own that hide after 3 s of playback, a download or reveal button and a
// button that opens the full-window player on the same link.
class VideoAttachmentTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxSide = 320;
    static constexpr qint64 kHideControlsMs = 3000;

    VideoAttachmentTile(FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest,
        int maxWidth, QWidget *parent = nullptr);
    ~VideoAttachmentTile() override;

    // The largest box of the video's shape (16:9 without a size, else
    // clamped to 0.5..2.5) within 320 x 320 and `maxWidth`.
    static QSize tileSize(const FileAttachment &attachment, int maxWidth);

    bool hasPlayer() const { return _player != nullptr; }
    bool isLoading() const { return _loading; }
    bool isPlaying() const { return _playing; }
    bool controlsVisible() const { return _controlsVisible; }
    const QString &link() const { return _link; }
    AttachmentSaveFlow *saveFlow() const { return _saveFlow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> startPlayback();
    void subscribe();
    void togglePlayPause();
    void toggleControls();
    void showControlsTemporarily();
    void scheduleHideControls();
    void openFullscreen();
    void requestContextMenu(QPoint globalPosition);
    void onDownloadClicked();
    void refresh();
    void layoutPlayerView();
    void paintPlaceholder(QPainter &painter);

    FileAttachment _attachment;
    AttachmentViewServices _services;
    AttachmentMenuRequest _menuRequest;
    AttachmentSaveFlow *_saveFlow = nullptr;
    std::unique_ptr<MediaPlayer> _player;
    bool _loading = false;
    bool _playing = false;
    bool _buffering = false;
    bool _controlsVisible = true;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    QString _link;
    Timer *_hideTimer = nullptr;
    bool _pressed = false;
    LongPressDetector *_longPress = nullptr;

    Spinner *_spinner = nullptr;
    VideoFrameView *_frameView = nullptr;
    MediaGlyphButton *_centerButton = nullptr;
    QWidget *_controlBar = nullptr;
    MediaSeekBar *_seekBar = nullptr;
    QLabel *_timeLabel = nullptr;
    MediaGlyphButton *_downloadButton = nullptr;
    AttachmentProgressRing *_saveRing = nullptr;
    MediaGlyphButton *_fullscreenButton = nullptr;
};
