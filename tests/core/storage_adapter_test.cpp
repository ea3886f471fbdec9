/*
 * Drives the storage adapter and the repository over it against two backends: the live Secret
 * Service when the adapter is built with false, a QSettings file in a temporary folder when it is
 * built with true. Tasks are started and waited for through small helpers that turn the outcome
 * into an exception pointer or an optional value. The Secret Service tests skip when none can be
 * reached, and give every key a random name so that runs cannot meet. What depends on the whole
 * process, such as the bus address or the loaded libraries, is tested by starting this same binary
 * again with a marker variable and a test filter, then judging its exit code and output.
 */
#include "core/storage/secret_service_probe.h"
#include "core/storage/secure_store_unavailable_exception.h"
#include "core/storage/storage_adapter.h"
#include "core/storage/storage_repository_impl.h"

#include "task_probe.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <dlfcn.h>

namespace {

const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
// The parent test sets its marker to "1" for the child process. In an ordinary run of the whole
// binary the markers are unset, so the child tests skip themselves.
const char *kChildMarker = "QUORVELIN_STORAGE_UNAVAILABLE_CHILD";
const char *kFirstUseChildMarker = "QUORVELIN_STORAGE_FIRST_USE_CHILD";

// Whether a Secret Service answers on the session bus; `why` explains a no.
bool secretServiceReachable(QString *why)
{
    // Checked ahead of any connection attempt, so that the skip message names the missing variable
    // instead of a less telling connection error.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        *why = QStringLiteral("DBUS_SESSION_BUS_ADDRESS is not set; run inside scripts/with_keyring");
        return false;
    }
    // The interface pointer is null on a connection that is not open, and it is dereferenced
    // below, so both are tested here.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        *why = QStringLiteral("the session bus is not reachable: ") + bus.lastError().message();
        return false;
    }
    // A service that has no owner yet may still be one the bus can start, so a missing
    // registration is not a no by itself; activation is tried next.
    if (bus.interface()->isServiceRegistered(kSecretsService))
        return true;
    const QDBusReply<void> started = bus.interface()->startService(kSecretsService);
    if (!started.isValid()) {
        *why = QStringLiteral("no Secret Service can be activated: ") + started.error().message();
        return false;
    }
    return true;
}

// Items the Secret Service holds for one service name and key.
int secretItemCount(const QString &service, const QString &key)
{
    // The map type has to be known to QtDBus before it can be put in a message as an argument.
    // Registering it again on later calls changes nothing.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // The search returns items that carry both attributes, so an item of another service with the
    // same key, or of the same service with another key, is not counted.
    QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretsService, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // The answer consists of two path lists, unlocked and locked items. Any other answer gives -1,
    // which matches neither the 0 nor the 1 the tests expect, so a failed search cannot pass for
    // an empty store.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    int count = 0;
    // Both lists are added up, so an item in a locked collection counts too: one unlocked path and
    // no locked one give 1.
    for (const QVariant &paths : reply.arguments())
        count += int(qdbus_cast<QList<QDBusObjectPath>>(paths.value<QDBusArgument>()).size());
    return count;
}

// Runs a task to its end and hands back the exception it threw, if any.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    // The probe keeps the exception instead of letting it escape. A null result means that the
    // task ended without one; a task that is still running is reported by the expectation.
    auto probe = startTask(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return probe.done(); })) << "the storage operation did not finish";
    return probe.error();
}

// Reads through a store and hands back the value; a read that does not finish fails the test.
std::optional<QString> readNow(QCoro::Task<std::optional<QString>> task)
{
    // Two optionals are nested here: the outer one is empty when the task did not finish, the
    // inner one when the key holds nothing. The last line flattens them, so an unfinished read
    // also comes back as nullopt, but has by then failed the test.
    auto result = runTask(std::move(task));
    EXPECT_TRUE(result.has_value()) << "read did not finish";
    return result.value_or(std::nullopt);
}

// Gives failure messages a readable text for an exception pointer. An ApiException is prefixed
// with its class name, which the preferences tests also use to check the type; an exception of a
// type not listed here passes through to the caller.
QString messageOf(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined behaviour, so the case without an error is answered
    // first.
    if (!error)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.className() + QStringLiteral(": ") + e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

struct RoundTripCase
{
    // Labels the trace, and in the preferences test also becomes part of the key.
    const char *name;
    QString value;
};

// Shared by the tests of both backends, so that each has to keep the same texts unchanged.
const std::vector<RoundTripCase> &roundTripCases()
{
    // The values are chosen for what a store could lose: empty text taken for absence, characters
    // outside Latin-1, quotes and commas, line breaks and outer spaces, and digits that must stay
    // text.
    static const std::vector<RoundTripCase> cases{
        {"plain", QStringLiteral("eyJhbGciOi.refresh")},
        {"empty", QString("")},
        {"unicode", QStringLiteral("Привет, мир ✓ 🚀 日本")},
        {"json", QStringLiteral(R"([{"id":"a1","tries":2}])")},
        {"multiline and padding", QStringLiteral("  first line\nsecond\tline  ")},
        {"decimal", QStringLiteral("1234567890123")},
    };
    return cases;
}

// ---- production: the real Secret Service ----------------------------------

class StorageSecureStoreTest : public ::testing::Test
{
protected:
    // A skip here keeps the test body from running. TearDown still runs, but finds no keys to
    // remove.
    void SetUp() override
    {
        QString why;
        if (!secretServiceReachable(&why))
            GTEST_SKIP() << why.toStdString();
    }

    // Runs after a failed assertion as well, so a test that stops halfway leaves nothing in the
    // keyring. A key the test has already removed is simply removed once more, which is not an
    // error.
    void TearDown() override
    {
        StorageAdapter cleaner(false);
        for (const QString &key : std::as_const(_keys))
            runTask(cleaner.remove(key));
    }

    // A key no other test or run uses; removed again after the test.
    QString freshKey(const QString &hint)
    {
        // The key is noted before the caller can write to it, so cleanup knows it whatever happens
        // next. For the hint "absent" it reads storage_test_absent_ followed by 32 hex digits.
        _keys << QStringLiteral("storage_test_%1_%2").arg(hint, QUuid::createUuid().toString(QUuid::Id128));
        return _keys.last();
    }

    StorageRepositoryImpl repository{std::make_shared<StorageAdapter>(false)};

private:
    QStringList _keys;
};

TEST_F(StorageSecureStoreTest, NeverWrittenKeyReadsNothing)
{
    // The comparison tells absence from empty text, because an optional that holds an empty string
    // is not equal to nullopt.
    EXPECT_EQ(readNow(repository.read(freshKey(QStringLiteral("absent")))), std::nullopt)
        << "an absent item must not read as empty text";
}

TEST_F(StorageSecureStoreTest, WrittenValuesReadBackUnchangedAcrossInstances)
{
    for (const RoundTripCase &c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        // Each case has a key of its own, so a value left by the case before cannot make a lost
        // write look stored.
        const QString key = freshKey(QStringLiteral("roundtrip"));
        ASSERT_TRUE(runTask(repository.write(key, c.value)));
        // A second store instance sees the same item: nothing is cached in memory.
        StorageRepositoryImpl other(std::make_shared<StorageAdapter>(false));
        const std::optional<QString> value = readNow(other.read(key));
        // Has to end the test on failure, since the next line dereferences the optional.
        ASSERT_TRUE(value.has_value()) << "written value reads as absent";
        EXPECT_EQ(*value, c.value);
    }
}

TEST_F(StorageSecureStoreTest, WriteReplacesEarlierValue)
{
    const QString key = freshKey(QStringLiteral("replace"));
    ASSERT_TRUE(runTask(repository.write(key, QStringLiteral("first"))));
    ASSERT_TRUE(runTask(repository.write(key, QStringLiteral("second"))));
    EXPECT_EQ(readNow(repository.read(key)), QStringLiteral("second"));
    // Reading back "second" would not show whether "first" still lies beside it, so the items
    // themselves are counted.
    EXPECT_EQ(secretItemCount(SecureStoreClient::defaultServiceName(), key), 1) << "a rewrite must not add a second item";
}

// Operations started one after another without waiting (a selection stored
// in the background, then read back or stored again) take effect in that
// order: a read sees every write started before it, and the last write stays.
TEST_F(StorageSecureStoreTest, OperationsStartedTogetherTakeEffectInTheirOrder)
{
    struct Case
    {
        const char *name;
        std::optional<QString> before;               // stored ahead of the case
        std::vector<std::optional<QString>> started; // a value is written, nullopt removes
        // What must be seen twice: by the read started last, and by a new adapter once everything
        // has finished.
        std::optional<QString> expected;
    };
    // Taking "three writes" as an example: "old" is stored and finished, then a, b and c are
    // started at once with a read behind them. The read must give "c", and so must a later look at
    // the store. The two cases with a removal show that it keeps its place among the writes.
    const Case cases[] = {
        { "one write", std::nullopt, { QStringLiteral("first") }, QStringLiteral("first") },
        { "a rewrite", QStringLiteral("old"), { QStringLiteral("new") }, QStringLiteral("new") },
        { "two writes", std::nullopt, { QStringLiteral("first"), QStringLiteral("second") }, QStringLiteral("second") },
        { "three writes", QStringLiteral("old"), { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") },
            QStringLiteral("c") },
        { "write then remove", std::nullopt, { QStringLiteral("gone"), std::nullopt }, std::nullopt },
        { "remove then write", QStringLiteral("old"), { std::nullopt, QStringLiteral("back") },
            QStringLiteral("back") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = freshKey(QStringLiteral("order"));
        // Run to its end before the others start, so that the earlier value is surely in place and
        // takes no part in the ordering.
        if (c.before) {
            ASSERT_TRUE(runTask(repository.write(key, *c.before)));
        }
        std::vector<TaskProbe<void>> operations;
        // Nothing is waited for between the starts; that is what makes the operations overlap. The
        // probes are kept so that each can be checked for failure afterwards.
        for (const std::optional<QString> &value : c.started)
            operations.push_back(startTask(value ? repository.write(key, *value) : repository.remove(key)));
        // Started behind all the changes but before they are known to have finished, so a right
        // answer depends on the adapter keeping the order per key.
        auto read = startTask(repository.read(key));
        ASSERT_TRUE(waitUntil([&] {
            return read.done()
                && std::all_of(operations.begin(), operations.end(), [](const auto &o) { return o.done(); });
        })) << "the storage operations did not finish";
        for (const auto &operation : operations)
            EXPECT_FALSE(operation.failed()) << operation.errorMessage().toStdString();
        ASSERT_TRUE(read.succeeded()) << read.errorMessage().toStdString();
        EXPECT_EQ(read.result(), c.expected) << "the read missed a write started before it";
        // The read above can be right even if an earlier write reaches the store late. With all
        // operations done, a separate adapter shows what really stayed.
        StorageRepositoryImpl other(std::make_shared<StorageAdapter>(false));
        EXPECT_EQ(readNow(other.read(key)), c.expected) << "an earlier write landed last";
    }
}

// The adapter may go while an operation on a key runs and another waits for
// its turn (the session torn down): the running one ends without touching the
// adapter, and the waiting one is never started on what is gone.
TEST_F(StorageSecureStoreTest, OperationsOutlivingTheAdapterTouchNothingOfIt)
{
    const QString key = freshKey(QStringLiteral("outlived"));
    auto adapter = std::make_shared<StorageAdapter>(false);
    auto running = startTask(adapter->write(key, QStringLiteral("last")));
    // Uses the same key as the write, so it has to wait for its turn while the write runs.
    auto waiting = startTask(adapter->read(key));
    // Drops the one reference the test holds, before the event loop has run again and while both
    // operations are still open.
    adapter.reset();
    ASSERT_TRUE(waitUntil([&] { return running.done(); }));
    EXPECT_TRUE(running.succeeded()) << running.errorMessage().toStdString();
    QCoreApplication::processEvents(); // the turn is handed on from the event loop
    // The waiting read stays unfinished for good, so it must be checked like this and not waited
    // for. The pass through the event loop just before gives a wrongly started read its chance to
    // show.
    EXPECT_FALSE(waiting.done());
}

TEST_F(StorageSecureStoreTest, ItemLivesInSecretServiceUnderTheApplicationService)
{
    const QString key = freshKey(QStringLiteral("item"));
    // Written out instead of taken from defaultServiceName(), so that a change of that default
    // shows up here as a failure.
    const QString service = QStringLiteral("com.brontaveapp.quorvelin");
    // The count goes 0, 1, 0 over the write and the removal, which ties the item found to this
    // write and not to something stored before.
    EXPECT_EQ(secretItemCount(service, key), 0);
    ASSERT_TRUE(runTask(repository.write(key, QStringLiteral("secret"))));
    EXPECT_EQ(secretItemCount(service, key), 1);
    ASSERT_EQ(failureOf(repository.remove(key)), nullptr);
    EXPECT_EQ(secretItemCount(service, key), 0);
    EXPECT_EQ(readNow(repository.read(key)), std::nullopt);
}

TEST_F(StorageSecureStoreTest, DeletingAbsentKeySucceeds)
{
    const QString never = freshKey(QStringLiteral("never"));
    // The second removal, inside the message, is run just when the expectation fails, because
    // gtest evaluates streamed text on failure alone.
    EXPECT_EQ(failureOf(repository.remove(never)), nullptr) << messageOf(failureOf(repository.remove(never))).toStdString();

    const QString twice = freshKey(QStringLiteral("twice"));
    ASSERT_TRUE(runTask(repository.write(twice, QStringLiteral("x"))));
    EXPECT_EQ(failureOf(repository.remove(twice)), nullptr);
    // The first removal took away a real item; this one meets a key that existed once, as opposed
    // to one never written.
    EXPECT_EQ(failureOf(repository.remove(twice)), nullptr);
}

TEST_F(StorageSecureStoreTest, ProbeSeesExactlyTheItemsTheKeychainReads)
{
    // The probe looks in the Secret Service, so comparing it with the keychain makes sense only in
    // a session where the keychain stores its items there.
    if (!secret_service_probe::keychainUsesSecretService([](const char *name) { return qgetenv(name); }, true))
        GTEST_SKIP() << "this session keeps keychain items outside the Secret Service";
    const QString service = SecureStoreClient::defaultServiceName();
    const QString key = freshKey(QStringLiteral("probe"));
    // An unfinished probe gives an empty optional, which equals neither true nor false and so
    // fails whichever answer is expected.
    const auto holdsNone = [](const QString &name, const QString &item) {
        return runTask(secret_service_probe::holdsNoItem(name, item));
    };
    EXPECT_EQ(holdsNone(service, key), true);
    ASSERT_TRUE(runTask(repository.write(key, QStringLiteral("secret"))));
    EXPECT_EQ(holdsNone(service, key), false) << "an item the keychain wrote was not seen";
    // Service and key are altered one at a time, to show that the probe matches on both while the
    // item is still stored.
    EXPECT_EQ(holdsNone(service + QStringLiteral(".other"), key), true);
    EXPECT_EQ(holdsNone(service, key + QStringLiteral("_other")), true);
    ASSERT_EQ(failureOf(repository.remove(key)), nullptr);
    EXPECT_EQ(holdsNone(service, key), true);
}

TEST(SecretServiceProbeTest, KeychainBackendIsToldFromTheSession)
{
    struct Case
    {
        const char *name;
        // Stands in for the process environment, so the outcome does not depend on the desktop the
        // tests run under.
        QMap<QByteArray, QByteArray> environment;
        bool libraryInstalled;
        bool usesSecretService;
    };
    // The cases also fix which sign wins. A chosen backend beats the desktop: libsecret under KDE
    // gives true. A desktop named in XDG_CURRENT_DESKTOP beats the session flag: GNOME with
    // KDE_FULL_SESSION set gives true, while the flag alone gives false.
    const std::vector<Case> cases {
        { "no desktop named", {}, true, true },
        { "no libsecret to load", {}, false, false },
        { "GNOME", { { "XDG_CURRENT_DESKTOP", "GNOME" } }, true, true },
        { "XFCE", { { "XDG_CURRENT_DESKTOP", "XFCE" } }, true, true },
        { "KDE desktop", { { "XDG_CURRENT_DESKTOP", "KDE" } }, true, false },
        { "Plasma session", { { "DESKTOP_SESSION", "plasma" } }, true, false },
        { "KDE session flag", { { "KDE_FULL_SESSION", "true" } }, true, false },
        { "GNOME named before a KDE flag", { { "XDG_CURRENT_DESKTOP", "GNOME" }, { "KDE_FULL_SESSION", "true" } },
            true, true },
        { "backend chosen: kwallet", { { "QTKEYCHAIN_BACKEND", "kwallet5" } }, true, false },
        { "backend chosen: libsecret on KDE",
            { { "QTKEYCHAIN_BACKEND", "libsecret" }, { "XDG_CURRENT_DESKTOP", "KDE" } }, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A name missing from the map yields an empty array, just as qgetenv does for an unset
        // variable.
        const auto environment = [&c](const char *name) { return c.environment.value(QByteArray(name)); };
        EXPECT_EQ(secret_service_probe::keychainUsesSecretService(environment, c.libraryInstalled), c.usesSecretService);
    }
}

// Runs only as the child process of the test below: a fresh process, so what
// it has loaded is its own doing.
TEST(StorageFirstUseChild, AbsentKeysAreReadWithoutTheKeychainLibrary)
{
    if (qEnvironmentVariable(kFirstUseChildMarker) != QLatin1String("1"))
        GTEST_SKIP() << "runs only as the child process of StorageFirstUseTest";
    // RTLD_NOLOAD asks for the library without loading it, so the check does not cause what it
    // looks for. A handle that is returned still adds a reference, which dlclose gives back.
    const auto secretLibraryLoaded = [] {
        void *handle = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    // Without this starting point a library loaded by something else would be blamed on the reads
    // below.
    ASSERT_FALSE(secretLibraryLoaded());
    StorageAdapter adapter(false);
    const QString key = QStringLiteral("first_use_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_EQ(readNow(adapter.read(key)), std::nullopt);
    EXPECT_EQ(failureOf(adapter.remove(key)), nullptr);
    // Must stay ahead of the write, which is allowed to load the library; afterwards the check
    // could no longer tell which operation brought it in.
    EXPECT_FALSE(secretLibraryLoaded()) << "an absent key loaded the keychain library";

    // A stored item is still read through the library.
    ASSERT_TRUE(runTask(adapter.write(key, QStringLiteral("value"))));
    EXPECT_EQ(readNow(adapter.read(key)), QStringLiteral("value"));
    EXPECT_EQ(failureOf(adapter.remove(key)), nullptr);
    EXPECT_EQ(readNow(adapter.read(key)), std::nullopt);
}

TEST(StorageFirstUseTest, AbsentKeysAreReadWithoutTheKeychainLibrary)
{
    QString why;
    if (!secretServiceReachable(&why))
        GTEST_SKIP() << why.toStdString();
    // With another keychain backend the child's claim about libsecret would say nothing, so the
    // parent skips before starting it.
    if (!secret_service_probe::keychainUsesSecretService([](const char *name) { return qgetenv(name); }, true))
        GTEST_SKIP() << "this session keeps keychain items outside the Secret Service";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFirstUseChildMarker), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    // Puts standard output and error into one text, so a failure message here shows everything the
    // child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=StorageFirstUseChild.*") });
    // A child that could not be started ends up in the same state; the check for the passed line
    // below catches that.
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000)) << "child did not finish";
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: gtest also returns 0 when the test was skipped or the
    // filter matched nothing. The count in this line proves that the child test really ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// ---- without a Secret Service ----------------------------------------------

// Runs only as the child process started by the test below, whose session bus
// address leads nowhere; it must fail loudly, never fall back to plain text.
TEST(StorageUnavailableChild, EveryOperationFailsWithSecureStoreUnavailable)
{
    if (qEnvironmentVariable(kChildMarker) != QLatin1String("1"))
        GTEST_SKIP() << "runs only as the child process of StorageUnavailableTest";

    StorageAdapter adapter(false);
    // A fixed key will do, as no operation here is meant to reach a store.
    const QString key = QStringLiteral("refresh_token");
    // Each wrapper is a coroutine that drops the result, so read, write and remove share one type.
    // Their captures live in the lambda objects and not in the coroutine frames, so this vector
    // has to outlive the running tasks; the loop below waits for each one before moving on.
    const std::vector<std::pair<const char *, std::function<QCoro::Task<>()>>> operations{
        {"read", [&]() -> QCoro::Task<> { co_await adapter.read(key); }},
        {"write", [&]() -> QCoro::Task<> { co_await adapter.write(key, QStringLiteral("secret-value")); }},
        {"delete", [&]() -> QCoro::Task<> { co_await adapter.remove(key); }},
    };
    for (const auto &[name, operation] : operations) {
        SCOPED_TRACE(name);
        const std::exception_ptr error = failureOf(operation());
        // Ends the test on a null pointer, which must not be rethrown.
        ASSERT_NE(error, nullptr) << "the operation succeeded without a Secret Service";
        try {
            std::rethrow_exception(error);
        } catch (const SecureStoreUnavailableException &e) {
            std::printf("%s: %s\n", name, qPrintable(e.message()));
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Secure storage is unavailable: "))) << e.message().toStdString();
            // Something has to follow the fixed prefix, so that the message also carries a reason.
            EXPECT_GT(e.message().size(), QStringLiteral("Secure storage is unavailable: ").size());
            // The write case hands in this text; an error message may end up in a log and must not
            // repeat it.
            EXPECT_FALSE(e.message().contains(QStringLiteral("secret-value")));
        } catch (...) {
            ADD_FAILURE() << "unexpected error: " << messageOf(error).toStdString();
        }
    }
}

TEST(StorageUnavailableTest, SecureStoreWithoutSecretServiceFailsClearly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    // Overrides the inherited address with a socket path in the fresh folder, where nothing
    // listens.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    // Home and configuration folder are moved into the temporary folder, so a fallback file would
    // land where the last check of this test looks for it, and not among the user's own settings.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StorageUnavailableChild.*")});
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000)) << "child did not finish";
    const QString output = QString::fromUtf8(child.readAll());
    // Checked along with the exit code, because that code means nothing after a crash.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
    // No plain-text fallback file appeared in the child's configuration folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("config"))));
}

// ---- development flag: the plain preferences store -------------------------

class StoragePreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

    QString settingsPath() const { return _dir.filePath(QStringLiteral("prefs.ini")); }

    // Counts how often the adapter obtains its preferences store.
    StorageAdapter::SettingsFactory countingFactory()
    {
        // The lambda keeps a pointer to the fixture, so an adapter using it must not be used after
        // the test has ended. Each call opens the same path, which lets two adapters in one test
        // share a file.
        return [this] {
            ++obtained;
            return std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
        };
    }

    // Counts over all adapters made from this fixture's factory, not per adapter.
    int obtained = 0;

private:
    QTemporaryDir _dir;
};

TEST_F(StoragePreferencesTest, StoreIsObtainedOnFirstUseAndThenReused)
{
    StorageAdapter adapter(true, countingFactory());
    EXPECT_EQ(obtained, 0) << "nothing is opened before the first operation";

    EXPECT_EQ(readNow(adapter.read(QStringLiteral("app_theme_mode"))), std::nullopt);
    // Reading an absent key already counts as use, so the counter goes from 0 to 1 here and must
    // still be 1 after the write, the removal and the second read.
    EXPECT_EQ(obtained, 1);
    ASSERT_TRUE(runTask(adapter.write(QStringLiteral("app_theme_mode"), QStringLiteral("dark"))));
    ASSERT_TRUE(runTask(adapter.remove(QStringLiteral("selected_space_id"))));
    EXPECT_EQ(readNow(adapter.read(QStringLiteral("app_theme_mode"))), QStringLiteral("dark"));
    EXPECT_EQ(obtained, 1) << "later operations reuse the store";
}

TEST_F(StoragePreferencesTest, ValuesRoundTripAndReachTheFile)
{
    StorageRepositoryImpl repository(std::make_shared<StorageAdapter>(true, countingFactory()));
    EXPECT_EQ(readNow(repository.read(QStringLiteral("never_written"))), std::nullopt);

    for (const RoundTripCase &c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        // Spaces become underscores, as in key_multiline_and_padding. The check after the loop
        // relies on the case named "empty" giving key_empty.
        const QString key = QStringLiteral("key_%1").arg(QString::fromLatin1(c.name).replace(' ', '_'));
        ASSERT_TRUE(runTask(repository.write(key, c.value)));
        EXPECT_EQ(readNow(repository.read(key)), c.value);
        // Saved at once, so another reader of the file (or the next run) sees it.
        const QSettings file(settingsPath(), QSettings::IniFormat);
        // Needed ahead of the comparison: a missing key would read as an empty string and let the
        // "empty" case pass.
        ASSERT_TRUE(file.contains(key));
        EXPECT_EQ(file.value(key).toString(), c.value);
    }

    // A fresh store over the same file reads the empty text as text, not absence.
    StorageAdapter reopened(true, countingFactory());
    // Qt treats a null and an empty QString as equal, so this holds for stored empty text, while
    // nullopt would fail it.
    EXPECT_EQ(readNow(reopened.read(QStringLiteral("key_empty"))), QString());
}

TEST_F(StoragePreferencesTest, DeletingAbsentKeySucceedsAndDeleteRemoves)
{
    StorageAdapter adapter(true, countingFactory());
    EXPECT_EQ(failureOf(adapter.remove(QStringLiteral("never_written"))), nullptr);

    ASSERT_TRUE(runTask(adapter.write(QStringLiteral("pending_space_invite_link"), QStringLiteral("link"))));
    EXPECT_EQ(failureOf(adapter.remove(QStringLiteral("pending_space_invite_link"))), nullptr);
    EXPECT_EQ(readNow(adapter.read(QStringLiteral("pending_space_invite_link"))), std::nullopt);
    // Looks through a QSettings object of its own, so the removal is not judged by the adapter's
    // answer alone.
    EXPECT_FALSE(QSettings(settingsPath(), QSettings::IniFormat).contains(QStringLiteral("pending_space_invite_link")));
}

TEST_F(StoragePreferencesTest, SaveThatCannotReachTheFileIsAnError)
{
    // The folder of the settings file is a regular file, so nothing can be saved.
    QFile blocker(settingsPath());
    // Opening for writing creates the file; it stays empty and takes the name that the path below
    // uses as a folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Does not use countingFactory(), whose path can be written. This one ends in
    // prefs.ini/prefs.ini, with a plain file where the folder should be.
    StorageAdapter adapter(true, [&] {
        return std::make_unique<QSettings>(settingsPath() + QStringLiteral("/prefs.ini"), QSettings::IniFormat);
    });
    const std::exception_ptr error = failureOf(adapter.write(QStringLiteral("app_badge_enabled"), QStringLiteral("true")));
    EXPECT_NE(error, nullptr) << "a lost write was reported as stored";
    // The class name in front pins the exception type as well as the text. Without an error the
    // text would be "<no error>", so this check fails readably instead of crashing.
    EXPECT_TRUE(messageOf(error).startsWith(QStringLiteral("UnknownApiException: Preferences storage could not be saved")))
        << messageOf(error).toStdString();
}

} // namespace
