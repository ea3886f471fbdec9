/*
 * Fills the popup with one editor widget and turns its two callbacks into the popup's outcome. A
 * completion wraps the edited bytes with a MIME type and a new file name, emits them and accepts;
 * a plain close rejects. _isCompleted and isOpen() together keep a late callback from finishing
 * the screen twice.
 */
#include "presentation/screens/media/image_editor_screen.h"

#include "core/time/clock.h"
#include "presentation/widgets/image_editor/image_editor_widget.h"

#include <QKeyEvent>
#include <QVBoxLayout>

ImageEditorScreen::ImageEditorScreen(QByteArray imageBytes, QString fileName, bool preservePng, QWidget *parent)
    : ModalPopup(parent)
    , _imageBytes(std::move(imageBytes))
    , _fileName(std::move(fileName))
    , _preservePng(preservePng)
{
    setObjectName(QStringLiteral("imageEditorScreen"));
    // Leaving goes through the editor, which asks before dropping changes.
    setDismissible(false);
    ImageEditorConfig config;
    config.preservePng = _preservePng;
    ImageEditorWidget::Callbacks callbacks;
    callbacks.onEditingComplete = [this](QByteArray bytes) { _handleEditingComplete(std::move(bytes)); };
    callbacks.onCloseEditor = [this] { _handleCloseEditor(); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _editor = new ImageEditorWidget(_imageBytes, config, std::move(callbacks), this);
    layout->addWidget(_editor);
}

void ImageEditorScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape goes to the editor and stops here, so the base class does not handle it as well.
    if (event->key() == Qt::Key_Escape) {
        _editor->escape();
        event->accept();
        return;
    }
    ModalPopup::keyPressEvent(event);
}

void ImageEditorScreen::_handleEditingComplete(QByteArray bytes)
{
    // Set before the open check, so that a close callback following the completion is ignored.
    _isCompleted = true;
    if (!isOpen())
        return;
    ImageEditorResult result;
    result.bytes = std::move(bytes);
    result.mimeType = _preservePng ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    result.fileName = ImageEditorFormat::_buildEditedFileName(_fileName, _preservePng, Clock::of(this).now());
    // Emitted while the popup is still open, so listeners have the result before done() ends it.
    emit editingCompleted(result);
    done(Accepted);
}

void ImageEditorScreen::_handleCloseEditor()
{
    // After a completion the screen has already closed with its result.
    if (_isCompleted || !isOpen())
        return;
    done(Rejected);
}

#include "moc_image_editor_screen.cpp"
