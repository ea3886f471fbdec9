/*
 * Decides the output format of an edit, opens the editor and waits for its result. A test hook,
 * when set, answers before any of that happens.
 */
#include "presentation/screens/media/open_image_editor.h"

#include "core/time/clock.h"
#include "presentation/screens/media/image_editor_screen.h"
#include "presentation/widgets/image_editor/image_codecs.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// One hook for the whole process, empty until a test sets it.
ImageEditorHook &imageEditorHook()
{
    static ImageEditorHook hook;
    return hook;
}

} // namespace

namespace ImageEditorFormat {

// Parameters after a semicolon, spaces and letter case are ignored, so "image/PNG; x=1" counts as
// PNG.
bool _shouldPreservePng(const QByteArray &bytes, const QString &mimeType)
{
    if (mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower() != QLatin1String("image/png"))
        return false;
    // What cannot be decoded here keeps its format; the editor decides whether it opens it.
    return ImageCodecs::probePngAlpha(bytes) != ImageCodecs::PngAlpha::opaque;
}

// "a.b.png" at 1000 ms without PNG gives "edited_1000_a.b.jpg". The three-argument arg() fills the
// places in one pass, so a "%1" inside the old name stays as it is.
QString _buildEditedFileName(const QString &fileName, bool preservePng, const QDateTime &now)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? fileName : fileName.left(dot);
    return QStringLiteral("edited_%1_%2.%3")
        .arg(QString::number(now.toMSecsSinceEpoch()), stem,
            preservePng ? QStringLiteral("png") : QStringLiteral("jpg"));
}

} // namespace ImageEditorFormat

QCoro::Task<std::optional<ImageEditorResult>> openImageEditor(
    QPointer<QWidget> context, QByteArray bytes, QString fileName, QString mimeType)
{
    if (const ImageEditorHook &hook = imageEditorHook())
        co_return hook(bytes, fileName, mimeType);
    // A large opaque PNG is scanned to its end: off the user-interface thread.
    QFuture<bool> deciding = QtConcurrent::run(ImageEditorFormat::_shouldPreservePng, bytes, mimeType);
    const bool preservePng = co_await deciding;
    // Checked after the wait, during which the window may have closed.
    if (!context || !context->isVisible())
        co_return std::nullopt;
    auto *screen = new ImageEditorScreen(bytes, fileName, preservePng);
    // Shared with the slot, which has no context object and could outlive this coroutine's frame.
    auto outcome = std::make_shared<std::optional<ImageEditorResult>>();
    QObject::connect(screen, &ImageEditorScreen::editingCompleted,
        [outcome](const ImageEditorResult &result) { *outcome = result; });
    // Taken before open(), so the wait is set up before the screen can close.
    auto closing = screen->result();
    screen->open(context);
    co_await closing;
    std::optional<ImageEditorResult> result = *outcome;
    co_return result;
}

void setImageEditorHookForTesting(ImageEditorHook hook)
{
    imageEditorHook() = std::move(hook);
}

bool imageEditorAvailable()
{
    return true;
}
