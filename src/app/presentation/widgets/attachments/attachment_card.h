#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QFont>
#include <QPoint>
#include <QString>
#include <QWidget>

class AttachmentRoundButton;
class AttachmentSaveFlow;
class QPainter;
class Timer;

// What the file card and the audio card share: the attachment with its save
// flow; the button that saves the file into Downloads and, once saved, the
// one that shows it in the file manager, both on one spot at the right edge;
// the right click or long press that asks the message for its menu (whose
// entry saves too); and the rounded frame with a name line and a detail line.
class AttachmentCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr int kButtonGap = 4;
    static constexpr int kButtonSize = 32;
    static constexpr int kButtonIconSize = 18;
    static constexpr int kRingSize = 16;
    static constexpr int kMaxWidth = 360;
    static constexpr qint64 kLongPressMs = 500;

    const FileAttachment &attachment() const { return _attachment; }
    AttachmentSaveFlow *saveFlow() const { return _save; }
    AttachmentRoundButton *downloadButton() const { return _download; }
    AttachmentRoundButton *revealButton() const { return _reveal; }

protected:
    struct Look
    {
        // Names the save buttons `<prefix>Download` and `<prefix>Reveal`.
        QString objectPrefix;
        QString revealSymbol;
        // The menu's entry that saves the file.
        QString menuSaveText;
    };

    AttachmentCard(FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest,
        Look look, QWidget *parent);

    // Runs on every change of the save flow and of the theme.
    virtual void refresh() = 0;
    // Shows the save button that fits the flow (none while saving).
    void refreshSaveButtons();
    // The save buttons' spot, vertically centred at the right edge.
    QRect saveButtonRect() const;
    // Where a save progress ring of kRingSize sits on that spot.
    QPoint ringTopLeft() const;

    QFont nameFont() const;
    QFont detailFont() const;
    int nameLineHeight() const;
    int detailLineHeight() const;
    // The frame, and the file name elided into `line`.
    void paintFrame(QPainter &painter) const;
    void paintName(QPainter &painter, const QRect &line) const;

    void startLongPress(QPoint globalPosition);
    // A press that moves too far is a drag, not a long press.
    void dragAway(QPoint globalPosition);
    void stopLongPress();
    // Whether the last press became a long press.
    bool longPressed() const { return _longPressed; }
    void requestContextMenu(QPoint globalPosition);

    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    FileAttachment _attachment;
    AttachmentViewServices _services;

private:
    AttachmentMenuRequest _menuRequest;
    QString _menuSaveText;
    AttachmentSaveFlow *_save = nullptr;
    AttachmentRoundButton *_download = nullptr;
    AttachmentRoundButton *_reveal = nullptr;
    Timer *_longPress = nullptr;
    QPoint _pressGlobal;
    bool _longPressed = false;
};
