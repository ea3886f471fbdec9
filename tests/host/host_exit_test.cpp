// The real program, started as a child process on a stored session, signed in
// against the loopback server and then told to quit: it must end cleanly with
// every service torn down while the event loop still runs.

#include "core/storage/storage_adapter.h"
#include "core/storage/storage_repository_impl.h"
#include "data/datasources/auth_token_store.h"
#include "domain/entities/auth_result.h"
#include "fake_server.h"
#include "wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QJsonObject refreshedSession()
{
    return QJsonObject { { QStringLiteral("access_token"), QStringLiteral("access-2") },
        { QStringLiteral("refresh_token"), QStringLiteral("refresh-2") }, { QStringLiteral("expires_in"), 900 },
        { QStringLiteral("session_id"), QStringLiteral("session-1") } };
}

class HostExitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        storage = std::make_shared<StorageRepositoryImpl>(std::make_shared<StorageAdapter>(false));
        store = std::make_shared<AuthTokenStore>(storage);
    }
    void TearDown() override { runTask(store->clearAll()); }

    std::shared_ptr<StorageRepositoryImpl> storage;
    std::shared_ptr<AuthTokenStore> store;
    FakeServer server;
};

TEST_F(HostExitTest, QuittingASignedInProgramEndsCleanly)
{
    const User user(QStringLiteral("u1"), QStringLiteral("alice"), QStringLiteral("alice@example.com"), true);
    ASSERT_TRUE(runTask(store->saveFullAuth(AuthResult::signInSuccess(user, QStringLiteral("access-1"),
                                                QStringLiteral("refresh-1"), 900, QStringLiteral("session-1")),
        user)));
    server.script(QStringLiteral("auth.refresh_token"), FakeServer::Reply::response(refreshedSession()).persistent());
    server.script(QStringLiteral("space.list"),
        FakeServer::Reply::response(QJsonObject { { QStringLiteral("spaces"), QJsonArray {} } }).persistent());

    QTemporaryDir data;
    QTemporaryDir runtime;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    // Its own session folder: another program of the suite is not "the running one".
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QUORVELIN_PROGRAM), { QStringLiteral("--server"), server.url() });
    ASSERT_TRUE(program.waitForStarted());

    // Signed in: the link carries the refreshed token and the spaces were asked for.
    const bool signedIn = waitUntil(
        [&] {
            return server.connectionCount() > 0
                && server.connection(server.lastConnection()).queryValue(QStringLiteral("token"))
                == QStringLiteral("access-2")
                && !server.requests(QStringLiteral("space.list")).isEmpty();
        },
        30000);
    EXPECT_TRUE(signedIn);

    program.terminate();
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardOutput().right(2000).toStdString();
}

} // namespace
