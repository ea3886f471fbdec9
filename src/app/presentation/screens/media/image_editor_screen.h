#pragma once

#include "presentation/screens/media/open_image_editor.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QByteArray>
#include <QString>

class ImageEditorWidget;

// The image editor as a full-window layer over the window it is opened on. It
// finishes once: with the edited image when the user is done, or without one
// when the editor closes otherwise.
class ImageEditorScreen : public ModalPopup
{
    Q_OBJECT
public:
    ImageEditorScreen(QByteArray imageBytes, QString fileName, bool preservePng, QWidget *parent = nullptr);

    const QByteArray &imageBytes() const { return _imageBytes; }
    const QString &fileName() const { return _fileName; }
    bool preservePng() const { return _preservePng; }
    ImageEditorWidget *editor() const { return _editor; }

signals:
    // Emitted just before the screen closes with an edited image.
    void editingCompleted(const ImageEditorResult &result);

protected:
    QRect placement(const QRect &area) const override { return area; }
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _handleEditingComplete(QByteArray bytes);
    void _handleCloseEditor();

    QByteArray _imageBytes;
    QString _fileName;
    bool _preservePng = false;
    bool _isCompleted = false;
    ImageEditorWidget *_editor = nullptr;
};
