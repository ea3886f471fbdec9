#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AttachmentRoundButton;
class AttachmentSaveFlow;
class AudioSeekBar;
class MediaPlaybackService;
class Spinner;
class Timer;

// One audio attachment of a message: a play button, the name, a seek bar, the
// time while its file is the shared player's active one (the size otherwise)
// and a button that saves the file into Downloads or, once saved, shows it in
// the file manager. Playback goes through the one shared player; the card
// follows that player's signals only while its own file is the active one.
// A right click or a long press asks the message for its menu.
class AudioAttachmentCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr int kPlaySize = 32;
    static constexpr int kStatusIconSize = 24;
    static constexpr int kPlayGap = 8;
    static constexpr int kNameGap = 4;
    static constexpr int kButtonGap = 4;
    static constexpr int kButtonSize = 32;
    static constexpr int kButtonIconSize = 18;
    static constexpr int kRingSize = 16;
    static constexpr int kSpinnerInset = 4;
    static constexpr int kMinTextWidth = 160;
    static constexpr int kMaxWidth = 360;
    static constexpr qint64 kLongPressMs = 500;

    enum class PlayControl { loading, uploading, failed, play, pause };

    AudioAttachmentCard(FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest,
        QWidget *parent = nullptr);

    // The position, and " / " with the length when there is one, while the
    // file is active; the size otherwise.
    static QString timeTextFor(bool active, qint64 positionMs, qint64 durationMs, qint64 fileSize);
    // The seek bar runs 0..duration, or 0..1 while there is no length.
    static qint64 seekMaximumFor(qint64 durationMs);
    static qint64 seekValueFor(qint64 positionMs, qint64 durationMs);

    const FileAttachment &attachment() const { return _attachment; }
    // Whether the shared player's active file is this card's.
    bool isActive() const;
    bool isPlaying() const { return _playing; }
    bool isLoading() const { return _loading; }
    qint64 positionMs() const { return _positionMs; }
    qint64 durationMs() const { return _durationMs; }
    PlayControl playControl() const;
    QString timeText() const;

    AttachmentRoundButton *playButton() const { return _play; }
    AttachmentRoundButton *pauseButton() const { return _pause; }
    AudioSeekBar *seekBar() const { return _seek; }
    AttachmentRoundButton *downloadButton() const { return _download; }
    AttachmentRoundButton *revealButton() const { return _reveal; }
    AttachmentSaveFlow *saveFlow() const { return _save; }
    // Where the save progress ring is painted while saving.
    QRect progressRingRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> togglePlayback();
    void onActiveFileChanged(const std::optional<QString> &fileId);
    void subscribeToPlayer();
    void cancelPlayerSubscriptions();
    void resetToIdle();
    void seekTo(qint64 positionMs);
    void requestContextMenu(QPoint globalPosition);
    void startLongPress(QPoint globalPosition);
    // A press that moves too far is a drag, not a long press.
    void dragAway(QPoint globalPosition);
    void refresh();
    QRect playRect() const;
    QRect textRect() const;
    QFont nameFont() const;
    QFont timeFont() const;

    FileAttachment _attachment;
    AttachmentViewServices _services;
    AttachmentMenuRequest _menuRequest;
    QPointer<MediaPlaybackService> _playback;
    QList<QMetaObject::Connection> _playerConnections;
    bool _playing = false;
    // Paused by a tap on this card; such a card keeps its position when
    // another file starts.
    bool _pausedHere = false;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    bool _loading = false;

    AttachmentSaveFlow *_save = nullptr;
    AttachmentRoundButton *_play = nullptr;
    AttachmentRoundButton *_pause = nullptr;
    Spinner *_spinner = nullptr;
    AudioSeekBar *_seek = nullptr;
    AttachmentRoundButton *_download = nullptr;
    AttachmentRoundButton *_reveal = nullptr;
    Timer *_longPress = nullptr;
    QPoint _pressGlobal;
    bool _longPressed = false;
};
