#pragma once

// A real file repository and cache over the loopback WebSocket server (whose
// messaging model answers the file requests) and its HTTP side, on virtual time.
#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/file_repository_impl.h"
#include "data/services/file_cache_service.h"

#include "fake_http_server.h"
#include "fake_server.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace file_transfer {

// "ok", or the kind and message of the failure.
inline QString transferOutcomeOf(const TaskProbeBase &probe)
{
    if (!probe.done())
        return QStringLiteral("not finished");
    if (probe.succeeded())
        return QStringLiteral("ok");
    return probe.errorClass() + QStringLiteral(" | ") + probe.errorMessage();
}

class FileTransferFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        server.directory().addPerson({ "u-alice", "alice", "Alice", "Lindqvist", {}, {}, {}, "user", false });
        server.directory().addSpace("s1", { "u-alice" });
        server.setMessagingUser("u-alice");
        general = server.messaging().seedConversation({ "s1", "general", "channel", true, {}, "u-alice", {}, {} });
        config.wsUrl = server.url();
        config.logger = ApiLogger(logLevel());
        // Virtual time jumps minutes at once; keep-alive pings would miss their answers.
        config.heartbeatInterval = std::chrono::milliseconds(24 * 3600 * 1000);
        client = std::make_unique<WebSocketClientImpl>(config, &bus, &seq);
        auto connecting = startTask(client->connect(config.wsUrl, QStringLiteral("access-1")));
        ASSERT_TRUE(waitUntil([&] { return connecting.done(); }));
        ASSERT_TRUE(client->isConnected());
        cache = std::make_shared<FileCacheService>(cacheRoot());
        repository = std::make_shared<FileRepositoryImpl>(client.get(), config, config.logger, cache);
        files = repository.get();
    }

    void TearDown() override
    {
        repository.reset();
        client.reset();
    }

    virtual LogLevel logLevel() const { return LogLevel::error; }
    FakeHttpServer &fileHost() { return server.fileHost(); }
    QString fileHostUrl() { return fileHost().url(QString()).toString(); }
    QString cacheRoot() const { return folder.path() + QStringLiteral("/file_cache"); }

    // Runs the task until it ends; real sockets move it, virtual time does not.
    template <typename T> TaskProbe<T> run(QCoro::Task<T> task)
    {
        auto probe = startTask(std::move(task));
        EXPECT_TRUE(waitUntil([&] { return probe.done(); }, 10000));
        return probe;
    }

    // Moves virtual time in steps, letting sockets work between them.
    void advance(qint64 ms, qint64 step = 1000)
    {
        for (qint64 done = 0; done < ms; done += step) {
            time.clock.advance(std::min(step, ms - done));
            QCoreApplication::processEvents();
        }
    }

    ScopedVirtualClock time;
    QTemporaryDir folder;
    FakeServer server;
    ApiConfig config;
    EventBus bus;
    InMemoryStorage seqStorage;
    SeqTracker seq { &seqStorage };
    std::unique_ptr<WebSocketClientImpl> client;
    std::shared_ptr<FileCacheService> cache;
    std::shared_ptr<FileRepositoryImpl> repository;
    FileRepository *files = nullptr; // the interface, with its defaults
    QString general;
};

} // namespace file_transfer
