// A dropped file on its whole way out: from its path through the tray, the
// upload engine and the file requests to the loopback server.
#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/file_repository_impl.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/use_cases/files/upload_chat_file_use_case.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/widgets/messages/drop_file_handler.h"

#include "fake_auth_repository.h"
#include "fake_http_server.h"
#include "fake_server.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Sends one 104,857,600-byte file through real layers, with fakes only at the ends. The pieces are
// built from the bottom up: a fake server, a WebSocket client that must finish connecting, the
// file repository over that client, the upload service over the repository, and the tray on top.
// The drop handler gives the tray a path, the tray hands it to the service, and the test polls the
// tray until the upload ends. It then compares the payload offered for sending with the request
// that the server's file host recorded.
TEST(AttachmentTrayLoopbackTest, AHundredMegabyteFileDroppedOnThePaneUploadsFromItsPath)
{
    // The product is computed in int and only then widened. 104,857,600 fits, but a limit of 2048
    // MiB written this way would overflow, so a larger size needs a qint64 factor.
    constexpr qint64 kSize = 100 * 1024 * 1024;
    ScopedVirtualClock time;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FakeServer server;
    server.directory().addPerson({ "u-alice", "alice", "Alice", "L", {}, {}, {}, "user", false });
    server.directory().addSpace("s1", { "u-alice" });
    server.setMessagingUser("u-alice");
    const QString general
        = server.messaging().seedConversation({ "s1", "general", "channel", true, {}, "u-alice", {}, {} });
    ApiConfig config;
    config.wsUrl = server.url();
    config.logger = ApiLogger(LogLevel::error);
    // One day, 86,400,000 ms, is far longer than the 300,000 ms wait allowed below, which keeps
    // heartbeat traffic out of the transfer.
    config.heartbeatInterval = std::chrono::milliseconds(24 * 3600 * 1000);
    EventBus bus;
    InMemoryStorage seqStorage;
    SeqTracker seq(&seqStorage);
    WebSocketClientImpl client(config, &bus, &seq);
    auto connecting = startTask(client.connect(config.wsUrl, QStringLiteral("access-1")));
    ASSERT_TRUE(waitUntil([&] { return connecting.done(); }));
    auto files = std::make_shared<FileRepositoryImpl>(&client, config, config.logger);
    auto auth = std::make_shared<FakeAuthRepository>();
    auth->storeSession(User("u-alice", "alice", "a@example.com", true), "token-1", 24 * 3600);
    InMemoryStorage storage;
    FileUploadService uploads(&storage,
        FileUploadService::Dependencies { auth, &bus, files, std::make_shared<UploadChatFileUseCase>(files) });
    // Declared after the service and the bus it refers to, so it is destroyed before them.
    AttachmentProvider tray(&uploads, bus);

    // Exactly the largest file a space allows; all but its first bytes a hole.
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    {
        // The inner scope closes and flushes the file before the handler opens it by path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("QVLN");
        ASSERT_TRUE(file.resize(kSize));
    }
    // The limit passed here equals the file size, so the check has to be inclusive: refusing at
    // size >= limit would leave the tray empty.
    auto dropping
        = DropFileHandler::handleFiles(nullptr, general, { path }, std::nullopt, kSize, &tray, QStringLiteral("s1"));
    ASSERT_TRUE(waitUntil([&] { return dropping.isReady(); }));
    ASSERT_EQ(tray.attachments().size(), 1);
    // No bytes in the attachment means that the content is read from the path and not held in the
    // tray.
    EXPECT_FALSE(tray.attachments().first().bytes);
    // Waiting for either final state lets a failed upload end the wait at once, and the status
    // check below then prints its error instead of a bare timeout.
    ASSERT_TRUE(waitUntil(
        [&] {
            const AttachmentUploadStatus status = tray.attachments().first().status;
            return status == AttachmentUploadStatus::uploaded || status == AttachmentUploadStatus::failed;
        },
        300000));
    const PendingAttachment clip = tray.attachments().first();
    ASSERT_EQ(clip.status, AttachmentUploadStatus::uploaded) << clip.error.value_or(QString()).toStdString();
    const std::optional<ReadyAttachmentsPayload> ready = tray.getReadyAttachmentsPayload();
    ASSERT_TRUE(ready);
    const QJsonObject entry = ready->entries().first();
    EXPECT_EQ(entry.value("file_size").toDouble(), double(kSize));
    EXPECT_EQ(entry.value("file_type").toString(), QStringLiteral("video"));
    EXPECT_EQ(entry.value("status").toString(), QStringLiteral("ready"));
    // Exactly one request: the body travelled whole, neither split up nor sent again.
    ASSERT_EQ(server.fileHost().requests().size(), 1);
    const FakeHttpServer::Request &put = server.fileHost().requests().first();
    // The length shows that nothing was cut off, and the four marker bytes show that the body
    // starts at the beginning of the file.
    EXPECT_EQ(put.bodySize, kSize);
    EXPECT_TRUE(put.body.startsWith("QVLN"));
}
