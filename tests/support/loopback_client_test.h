#pragma once

// The fixture of the tests that drive requests over the wire: a real
// WebSocket client connected with an access token to the in-process fake
// server on loopback. LoopbackClientTest runs on real time;
// VirtualTimeLoopbackClientTest installs a virtual clock before the server
// and the client exist and removes it after they are gone.

#include "core/config/api_config.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "fake_server.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>

class VirtualTimeTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
};

template <typename Base> class LoopbackClientFixture : public Base
{
protected:
    LoopbackClientFixture() { config.logger = ApiLogger(LogLevel::error); }

    // Seed or script `server` and adjust `config` first, then connect.
    void SetUp() override { connectClient(); }
    void TearDown() override { client.reset(); }

    void connectClient(int limitMs = 5000)
    {
        config.wsUrl = server.url();
        client = std::make_unique<WebSocketClientImpl>(config, &bus, &seq);
        auto connecting = startTask(client->connect(config.wsUrl, QStringLiteral("access-1")));
        ASSERT_TRUE(waitUntil([&] { return connecting.done(); }, limitMs));
        ASSERT_TRUE(client->isConnected());
    }

    // A repository over the connected client; `extra` follows its usual arguments.
    template <typename Repository, typename... Extra> std::shared_ptr<Repository> makeRepository(Extra... extra)
    {
        return std::make_shared<Repository>(client.get(), config, config.logger, std::move(extra)...);
    }

    // Runs the task until it ends; real sockets move it.
    template <typename T> TaskProbe<T> run(QCoro::Task<T> task, int limitMs = 5000)
    {
        auto probe = startTask(std::move(task));
        EXPECT_TRUE(waitUntil([&] { return probe.done(); }, limitMs));
        return probe;
    }

    FakeServer server;
    ApiConfig config;
    EventBus bus;
    InMemoryStorage storage;
    SeqTracker seq { &storage };
    std::unique_ptr<WebSocketClientImpl> client;
};

using LoopbackClientTest = LoopbackClientFixture<::testing::Test>;
using VirtualTimeLoopbackClientTest = LoopbackClientFixture<VirtualTimeTest>;
