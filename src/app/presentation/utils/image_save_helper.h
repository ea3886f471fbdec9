#pragma once

#include "core/utils/file_save_helper.h"

#include <QString>

#include <memory>
#include <optional>

class FileRevealServiceInterface;
class QWidget;

// The name an image is saved under: `name` keeps its extension when it is an
// image one (".gif", ".png", ".jpg", ".jpeg", ".webp", ".bmp", ".svg", any
// case, after the first character); otherwise the MIME type's extension is
// appended (".png" for a type we do not know).
QString imageSaveFileName(const QString &name, const QString &mimeType);

// A catalogue item's file name: its title, or "meme" without one.
QString memeFileName(const QString &title, const QString &mimeType);

// Copies the image at `sourcePath` into Downloads (else Documents) under its
// image name without replacing anything, records it for `fileId` with the
// reveal service (which "Показать" also uses), and tells the user in `context`'s window: "Сохранено: …"
// with "Показать" until dismissed, or "Не удалось сохранить файл". Returns
// the saved path.
std::optional<QString> saveImageToDevice(QWidget *context, std::weak_ptr<FileRevealServiceInterface> reveal,
    const QString &fileName, const QString &sourcePath, const QString &mimeType,
    const std::optional<QString> &fileId = std::nullopt, const SaveFolders &folders = SaveFolders::standard());
