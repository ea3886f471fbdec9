#pragma once

#include "domain/entities/meme_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>

class BrokenImageView;
class LongPressDetector;
class LoadProgressBadge;

// One catalogue GIF, sticker, clip or meme of a message, loaded by address:
// the thumbnail and a progress label while the picture loads, a poster with a
// play symbol for clips. A click opens the viewer (the player for clips); the
// message menu gets a save entry.
class MemeAttachmentView : public QWidget
{
    Q_OBJECT
public:
    enum class State { loading, shown, broken };

    // `size` is the box the block gives it (see message_attachments_layout).
    MemeAttachmentView(MemeAttachment attachment, QSize size, AttachmentViewServices services,
        AttachmentMenuRequest menuRequest, QWidget *parent = nullptr);

    const MemeAttachment &attachment() const { return _attachment; }
    void setBoxSize(QSize size);
    State state() const { return _state; }
    bool isClip() const { return _attachment.contentType() == MemeContentType::clip; }
    QImage picture() const { return _picture; }
    QImage thumbnail() const { return _thumbnail; }
    LoadProgressBadge *progressBadge() const { return _progress; }

    void open();
    void requestContextMenu(QPoint globalPosition);
    // Saves the picture, or the clip's video under its video extension.
    [[nodiscard]] QCoro::Task<> save();

signals:
    void stateChanged();
    // A click opened the image viewer or, for a clip, the video player.
    void viewerOpened();
    void playerOpened();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void load();
    QSize pictureSize() const;
    void setState(State state);

    MemeAttachment _attachment;
    AttachmentViewServices _services;
    AttachmentMenuRequest _menuRequest;
    State _state = State::loading;
    QImage _picture;
    QImage _thumbnail;
    quint64 _generation = 0;
    bool _pressed = false;
    LongPressDetector *_longPress = nullptr;
    LoadProgressBadge *_progress = nullptr;
};
