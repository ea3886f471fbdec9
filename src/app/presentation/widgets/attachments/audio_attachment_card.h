#pragma once

#include "presentation/widgets/attachments/attachment_card.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AudioSeekBar;
class MediaPlaybackService;
class Spinner;

// One audio attachment of a message: a play button, the name, a seek bar, the
// time while its file is the shared player's active one (the size otherwise)
// and a button that saves the file into Downloads or, once saved, shows it in
// the file manager. Playback goes through the one shared player; the card
// follows that player's signals only while its own file is the active one.
// A right click or a long press asks the message for its menu.
class AudioAttachmentCard : public AttachmentCard
{
    Q_OBJECT
public:
    static constexpr int kPlaySize = 32;
    static constexpr int kStatusIconSize = 24;
    static constexpr int kPlayGap = 8;
    static constexpr int kNameGap = 4;
    static constexpr int kSpinnerInset = 4;
    static constexpr int kMinTextWidth = 160;

    enum class PlayControl { loading, uploading, failed, play, pause };

    AudioAttachmentCard(FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest,
        QWidget *parent = nullptr);

    // The position, and " / " with the length when there is one, while the
    // file is active; the size otherwise.
    static QString timeTextFor(bool active, qint64 positionMs, qint64 durationMs, qint64 fileSize);
    // The seek bar runs 0..duration, or 0..1 while there is no length.
    static qint64 seekMaximumFor(qint64 durationMs);
    static qint64 seekValueFor(qint64 positionMs, qint64 durationMs);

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
    // Where the save progress ring is painted while saving.
    QRect progressRingRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> togglePlayback();
    void onActiveFileChanged(const std::optional<QString> &fileId);
    void subscribeToPlayer();
    void cancelPlayerSubscriptions();
    void resetToIdle();
    void seekTo(qint64 positionMs);
    void refresh() override;
    QRect playRect() const;
    QRect textRect() const;

    QPointer<MediaPlaybackService> _playback;
    QList<QMetaObject::Connection> _playerConnections;
    bool _playing = false;
    // Paused by a tap on this card; such a card keeps its position when
    // another file starts.
    bool _pausedHere = false;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    bool _loading = false;

    AttachmentRoundButton *_play = nullptr;
    AttachmentRoundButton *_pause = nullptr;
    Spinner *_spinner = nullptr;
    AudioSeekBar *_seek = nullptr;
};
