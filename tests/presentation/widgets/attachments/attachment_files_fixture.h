/*
 * Sets up what a test needs to save an attachment and look at the result: a served file, target
 * folders, a reveal service on a private bus and a window for notices. `SetUp` gathers these into
 * `services`, which tests hand to the code they exercise. `seedDownload` registers a file with the
 * server and routes its download, and the other helpers read back what was saved or shown. The
 * window must still exist when `TearDown` dismisses its notice.
 */
#pragma once

// Attachment views saving real files: the file repository and cache over the
// loopback servers, the real reveal service talking to a fake file manager on a
// private bus, and temporary Downloads and Documents folders.
#include "../../../data/file_transfer_fixture.h"

#include "core/services/file_reveal_service.h"
#include "domain/entities/file_attachment.h"
#include "fake_file_manager.h"
#include "presentation/widgets/attachments/attachment_view_services.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "private_dbus.h"

#include <QDir>
#include <QFile>
#include <QWidget>

namespace attachment_files {

class AttachmentFilesFixture : public file_transfer::FileTransferFixture
{
protected:
    void SetUp() override
    {
        FileTransferFixture::SetUp();
        // A failed assertion leaves `SetUp` at once and the test body is skipped, so no test runs
        // with half-filled services.
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(fileManager.registered);
        folders.downloads = folder.filePath(QStringLiteral("Downloads"));
        folders.documents = folder.filePath(QStringLiteral("Documents"));
        QDir().mkpath(folders.downloads);
        QDir().mkpath(folders.documents);
        services.files = repository;
        services.reveal = reveal;
        // This is a separate value: changing `folders` after `SetUp` does not change the folders
        // in `services`.
        services.folders = folders;
        window.resize(800, 600);
        window.show();
    }

    void TearDown() override
    {
        SnackBarHost::of(&window)->dismiss();
        FileTransferFixture::TearDown();
    }

    // A ready file of the conversation whose download answers with `body`.
    FileAttachment seedDownload(const QString &fileName, const QString &mimeType, const QByteArray &body,
        FakeHttpServer::Response response = {})
    {
        const QString fileId = server.messaging().seedFile(general, "u-alice", fileName, mimeType, body.size());
        // An untouched default response is replaced by one that sends `body`. A response with its
        // own body, body file or a status such as 404 is kept as given.
        if (response.body.isEmpty() && response.bodyFile.isEmpty() && response.status == 200)
            response = FakeHttpServer::Response::bytes(body);
        fileHost().route(FakeServer::downloadPath(fileId), response);
        FileAttachment::Fields fields;
        fields.fileId = fileId;
        fields.fileName = fileName;
        fields.mimeType = mimeType;
        // The size comes from `body` even when the routed response sends something else.
        fields.fileSize = body.size();
        fields.fileType = QStringLiteral("document");
        return FileAttachment(fields);
    }

    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same to the caller.
    QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList savedNames() const { return QDir(folders.downloads).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    SnackBar *notice() { return SnackBarHost::of(&window)->current(); }

    // The bus must stay declared before the file manager and the reveal service: their
    // initialisers connect to it, and members are destroyed in reverse order.
    PrivateDBus bus;
    FakeFileManager fileManager { bus.connect() };
    std::shared_ptr<FileRevealService> reveal
        = std::make_shared<FileRevealService>(bus.connect(), [](const QUrl &) { return false; });
    SaveFolders folders;
    AttachmentViewServices services;
    QWidget window;
};

} // namespace attachment_files
