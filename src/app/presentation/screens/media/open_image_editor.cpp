#include "presentation/screens/media/open_image_editor.h"

namespace {

ImageEditorHook &imageEditorHook()
{
    static ImageEditorHook hook;
    return hook;
}

} // namespace

QCoro::Task<std::optional<ImageEditorResult>> openImageEditor(
    QPointer<QWidget>, QByteArray bytes, QString fileName, QString mimeType)
{
    if (const ImageEditorHook &hook = imageEditorHook())
        co_return hook(bytes, fileName, mimeType);
    // No editor on this platform yet: the user is given nothing to apply.
    co_return std::nullopt;
}

void setImageEditorHookForTesting(ImageEditorHook hook)
{
    imageEditorHook() = std::move(hook);
}

bool imageEditorAvailable()
{
    return static_cast<bool>(imageEditorHook());
}
