#pragma once

#include "presentation/navigation/media_navigator.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Opens the image editor over the window of `context` and completes when it
// closes: the edited image, or none when the user left without applying or
// `context` is gone or hidden by then.
QCoro::Task<std::optional<ImageEditorResult>> openImageEditor(
    QPointer<QWidget> context, QByteArray bytes, QString fileName, QString mimeType);

// Whether an editor can be opened (the composer offers editing only then).
bool imageEditorAvailable();

// Tests may script the editor's outcome instead of opening it; an empty hook
// restores the real editor.
using ImageEditorHook = std::function<std::optional<ImageEditorResult>(
    const QByteArray &bytes, const QString &fileName, const QString &mimeType)>;
void setImageEditorHookForTesting(ImageEditorHook hook);

namespace ImageEditorFormat {

// Whether the edited image stays PNG: only a PNG that really has a pixel with
// alpha below 255 (or that cannot be decoded here) does; everything else
// becomes JPEG.
bool _shouldPreservePng(const QByteArray &bytes, const QString &mimeType);

// "edited_<ms since the epoch>_<old name without its last extension>.png|jpg".
QString _buildEditedFileName(const QString &fileName, bool preservePng, const QDateTime &now);

} // namespace ImageEditorFormat
