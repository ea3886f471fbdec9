#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Where saved files went, and showing one in the file manager.
class FileRevealServiceInterface
{
public:
    virtual ~FileRevealServiceInterface() = default;

    // Records where a file id was saved, replacing an older record.
    virtual void trackDownload(const QString &fileId, const QString &path) = 0;
    // The recorded path while a file still exists there; a record whose file
    // is gone is forgotten.
    virtual std::optional<QString> getDownloadedPath(const QString &fileId) = 0;
    bool isDownloaded(const QString &fileId) { return getDownloadedPath(fileId).has_value(); }
    // Shows the file in the file manager; false when there is no such file or
    // nothing could show it.
    [[nodiscard]] virtual QCoro::Task<bool> revealInFileManager(QString path) = 0;
};

// Asks the desktop's file manager (org.freedesktop.FileManager1 ShowItems on
// the session bus) to show the file selected. When no file manager answers,
// the containing folder is opened instead through `openFolder` (the desktop's
// URL opener in the program). No shell and no command line is involved, and
// the file itself is never opened.
class FileRevealService final : public FileRevealServiceInterface
{
public:
    using FolderOpener = std::function<bool(const QUrl &folder)>;

    static inline const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

    FileRevealService(QDBusConnection bus, FolderOpener openFolder);

    void trackDownload(const QString &fileId, const QString &path) override;
    std::optional<QString> getDownloadedPath(const QString &fileId) override;
    [[nodiscard]] QCoro::Task<bool> revealInFileManager(QString path) override;

private:
    QDBusConnection _bus;
    FolderOpener _openFolder;
    QHash<QString, QString> _downloads;
};
