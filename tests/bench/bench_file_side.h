#pragma once

// The file side of the benchmarks that show pictures: the loopback server
// with one user, one space and a "files" channel to seed files into, and the
// real file repository and cache over a connected client.

#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/file_repository_impl.h"
#include "data/services/file_cache_service.h"
#include "fake_http_server.h"
#include "fake_server.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "wait.h"

#include <chrono>
#include <memory>

class BenchFileSide
{
public:
    BenchFileSide()
    {
        server.directory().addPerson({ "u-2", "user2", "U", "2", {}, {}, {}, "user", false });
        server.directory().addSpace("s-1", { "u-2" });
        server.setMessagingUser("u-2");
        files = server.messaging().seedConversation({ "s-1", "files", "channel", true, {}, "u-2", {}, {} });
    }

    // A file of the channel served with `response`; its id.
    QString seedFile(const QString &name, const char *mimeType, qint64 size, FakeHttpServer::Response response)
    {
        const QString id = server.messaging().seedFile(files, "u-2", name, mimeType, size);
        server.fileHost().route(FakeServer::downloadPath(id), std::move(response));
        return id;
    }

    // Connects the client and makes the repository, its cache under `cacheDir`.
    void connect(const QString &cacheDir)
    {
        config.wsUrl = server.url();
        config.logger = ApiLogger(LogLevel::error);
        config.heartbeatInterval = std::chrono::milliseconds(24 * 3600 * 1000);
        client = std::make_unique<WebSocketClientImpl>(config, &bus, &seq);
        auto connecting = startTask(client->connect(config.wsUrl, QStringLiteral("access-1")));
        waitUntil([&] { return connecting.done(); }, 10000);
        cache = std::make_shared<FileCacheService>(cacheDir);
        repository = std::make_shared<FileRepositoryImpl>(client.get(), config, config.logger, cache);
    }

    FakeServer server;
    QString files;
    ApiConfig config;
    EventBus bus;
    InMemoryStorage seqStorage;
    SeqTracker seq { &seqStorage };
    std::unique_ptr<WebSocketClientImpl> client;
    std::shared_ptr<FileCacheService> cache;
    std::shared_ptr<FileRepositoryImpl> repository;
};
