#pragma once

#include "core/utils/file_save_helper.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class FileRevealServiceInterface;
class NetworkImageCache;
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

// Copies `sourcePath` into Downloads (else Documents) under `savedName` as it
// is (only made safe, never replacing anything), records it for `fileId`, and
// tells the user as saveImageToDevice does. Returns the saved path.
std::optional<QString> saveFileToDevice(QWidget *context, std::weak_ptr<FileRevealServiceInterface> reveal,
    const QString &savedName, const QString &sourcePath, const std::optional<QString> &fileId = std::nullopt,
    const SaveFolders &folders = SaveFolders::standard());

// Brings the file at `url` to a local file through `images`, then, while
// `context` is still shown, saves it with saveFileToDevice under `savedName`.
// A failed download says "Не удалось сохранить файл".
[[nodiscard]] QCoro::Task<std::optional<QString>> saveNetworkFileToDevice(QWidget *context,
    std::weak_ptr<FileRevealServiceInterface> reveal, QString savedName, QUrl url, QPointer<NetworkImageCache> images,
    SaveFolders folders = SaveFolders::standard());

// saveNetworkFileToDevice under the image name of `fileName` and `mimeType`.
[[nodiscard]] QCoro::Task<std::optional<QString>> saveNetworkImageToDevice(QWidget *context,
    std::weak_ptr<FileRevealServiceInterface> reveal, QString fileName, QString mimeType, QUrl url,
    QPointer<NetworkImageCache> images, SaveFolders folders = SaveFolders::standard());
