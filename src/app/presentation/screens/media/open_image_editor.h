#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// What the image editor hands back when the user applies an edit.
struct ImageEditorResult
{
    QByteArray bytes;
    QString mimeType; // "image/jpeg" or "image/png"
    QString fileName;
};

// Opens the image editor over the window of `context` and completes when it
// closes: the edited image, or none when the user left without applying.
QCoro::Task<std::optional<ImageEditorResult>> openImageEditor(
    QPointer<QWidget> context, QByteArray bytes, QString fileName, QString mimeType);

// Whether an editor can be opened; until one exists, only a test hook provides it.
bool imageEditorAvailable();

// Tests script the editor's outcome; an empty hook restores the default.
using ImageEditorHook = std::function<std::optional<ImageEditorResult>(
    const QByteArray &bytes, const QString &fileName, const QString &mimeType)>;
void setImageEditorHookForTesting(ImageEditorHook hook);
