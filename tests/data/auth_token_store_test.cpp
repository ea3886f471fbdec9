/*
 * Pins down which parts of a session AuthTokenStore writes to storage and which it keeps in
 * memory, and when it deletes them. Tests write through the store and read the storage map
 * directly, or edit the map behind the store's back and ask the store what it sees. Expiry results
 * depend on the virtual clock, which moves only when a test advances it, so stored times can be
 * compared as exact strings.
 */
#include "in_memory_storage.h"
#include "qstring_printer.h"
#include "session_storage_keys.h"
#include "task_probe.h"

#include "data/datasources/auth_token_store.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {
class AuthTokenStoreTest : public ::testing::Test
{
protected:
    // Declared first so that virtual time is already in place when the store is built and is still
    // there when the store is destroyed.
    ScopedVirtualClock time; // 2026-12-14 12:00 local
    // Shared with the store, so a test can inspect, edit or break the stored values without going
    // through the store.
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    AuthTokenStore store{storage};

    // Builds the result from JSON, so parsing is part of what the tests exercise. Passing nullopt
    // leaves expires_in out of the payload altogether instead of sending a null.
    static AuthResult signIn(std::optional<int> expiresIn = 600)
    {
        QJsonObject payload{{"access_token", "acc-1"}, {"refresh_token", "ref-1"}, {"session_id", "s-1"},
                            {"user_id", "u-1"},        {"username", "ann"},        {"email", "ann@x.io"},
                            {"email_verified", true}};
        if (expiresIn)
            payload.insert("expires_in", *expiresIn);
        return AuthResult::fromJson(payload);
    }
    void saveSignIn(std::optional<int> expiresIn = 600)
    {
        // The user is dereferenced without a check, so the payload in signIn must keep the fields
        // that AuthResult needs to build one.
        const AuthResult result = signIn(expiresIn);
        runNow(store.saveFullAuth(result, *result.user()));
    }
};
} // namespace

TEST_F(AuthTokenStoreTest, FullSaveWritesTheSevenKeysInOrderAndKeepsTheAccessTokenInMemory)
{
    saveSignIn();
    // Compares the whole list, so a missing, extra or reordered write fails, not just a wrong
    // value.
    EXPECT_EQ(storage->writeOrder, sessionStorageKeys());
    EXPECT_FALSE(storage->values.contains("access_token"));
    EXPECT_EQ(storage->values.value("refresh_token"), "ref-1");
    EXPECT_EQ(storage->values.value("session_id"), "s-1");
    // Virtual now is 12:00:00 and the lifetime 600 s, which gives 12:10:00.000 in local time with
    // no zone suffix.
    EXPECT_EQ(storage->values.value("token_expiry"), "2026-12-14T12:10:00.000");
    EXPECT_EQ(storage->values.value("email_verified"), "true");
    // Reading the token must not consume it.
    EXPECT_EQ(runNow(store.getAccessToken()), "acc-1");
    EXPECT_EQ(runNow(store.getAccessToken()), "acc-1");
    EXPECT_EQ(store.accessTokenNow(), "acc-1");
    EXPECT_TRUE(runNow(store.hasValidToken()));
}

// A token expires strictly after its stored time: at 12:00:00 an expiry of 12:00:00.000 still
// counts as good. A missing or unparsable value counts as expired and yields no expiry time.
TEST_F(AuthTokenStoreTest, ExpiryTestHasNoMargin)
{
    struct Case
    {
        std::optional<QString> stored;
        bool expired;
        bool readable;
    };
    // The microsecond rows guard against rounding: 11:59:59.999999 rounded to milliseconds would
    // become 12:00:00.000 and wrongly pass as unexpired.
    const std::vector<Case> cases{
        {QString("2026-12-14T12:00:00.000"), false, true},
        {QString("2026-12-14T12:00:00"), false, true},
        {QString("2026-12-14T11:59:59.999999"), true, true}, // one microsecond ago
        {QString("2026-12-14T11:59:59.999"), true, true},
        {QString("2026-12-14T12:00:00.000001"), false, true},
        {QString("2026-12-14T13:00:00.000"), false, true},
        {std::nullopt, true, false},
        {QString("tomorrow"), true, false},
        {QString(""), true, false},
        {QString("2026-13-40T99:00:00"), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.value_or("<missing>").toStdString());
        // The same store serves all rows, so it has to read token_expiry from storage on each
        // call; a cached expiry would fail as soon as the expected answer changes.
        if (c.stored)
            storage->values.insert("token_expiry", *c.stored);
        else
            storage->values.remove("token_expiry");
        EXPECT_EQ(runNow(store.isAccessTokenExpired()), c.expired);
        EXPECT_EQ(runNow(store.getAccessTokenExpiry()).has_value(), c.readable);
    }
    storage->values.insert("token_expiry", "2026-12-14T12:30:15.250");
    EXPECT_EQ(*runNow(store.getAccessTokenExpiry()), QDateTime(QDate(2026, 12, 14), QTime(12, 30, 15, 250)));
}

TEST_F(AuthTokenStoreTest, AfterARestartTheTokenIsGoneButTheUserStays)
{
    saveSignIn();
    // A second store on the same storage stands for a new process: it sees the seven keys but has
    // no access token, since that was held only in the first store's memory.
    AuthTokenStore restarted(storage);
    EXPECT_FALSE(runNow(restarted.hasValidToken()));
    EXPECT_FALSE(runNow(restarted.getAccessToken()));
    const auto user = runNow(restarted.getCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->sameFields(User("u-1", "ann", "ann@x.io", true)));
    EXPECT_TRUE(storage->holdsAnyOf(sessionStorageKeys())); // nothing wiped: the caller refreshes
}

TEST_F(AuthTokenStoreTest, ExpiredTokenWithoutRefreshTokenWipesTheSession)
{
    saveSignIn();
    // One millisecond past 12:10:00.000, the smallest step on this clock that makes the token
    // expired, because the exact expiry time is still valid.
    time.clock.advance(600 * 1000 + 1);
    EXPECT_FALSE(runNow(store.hasValidToken()));
    EXPECT_TRUE(storage->holdsAnyOf(sessionStorageKeys())); // a refresh token is left: the caller refreshes

    storage->values.insert("refresh_token", "");
    // hasValidToken is more than a query: with the token expired and no refresh token to recover
    // with, it deletes the stored session and forgets the access token in memory.
    EXPECT_FALSE(runNow(store.hasValidToken()));
    EXPECT_FALSE(storage->holdsAnyOf(sessionStorageKeys()));
    EXPECT_FALSE(store.accessTokenNow());
}

TEST_F(AuthTokenStoreTest, StoredUserNeedsIdNameAndEmail)
{
    saveSignIn();
    // The flag is compared exactly with "true", so other spellings read as unverified.
    storage->values.insert("email_verified", "TRUE");
    EXPECT_FALSE(runNow(store.getCurrentUser())->emailVerified());
    // A missing flag only lowers the user to unverified, whereas a missing email below means no
    // user at all.
    storage->values.remove("email_verified");
    EXPECT_FALSE(runNow(store.getCurrentUser())->emailVerified());
    storage->values.remove("email");
    EXPECT_FALSE(runNow(store.getCurrentUser()));
}

TEST_F(AuthTokenStoreTest, RefreshSaveKeepsUserKeysAndASessionIdNotResent)
{
    saveSignIn();
    // Forgets the seven writes of the sign-in, so the list checked below holds only what the
    // refresh wrote.
    storage->writeOrder.clear();
    time.clock.advance(60 * 1000);
    runNow(store.saveRefreshedTokens(AuthResult::fromRefreshJson(QJsonObject{{"access_token", "acc-2"},
                                                                             {"refresh_token", "ref-2"}})));
    EXPECT_EQ(storage->writeOrder, (QStringList{"refresh_token", "token_expiry"}));
    EXPECT_EQ(storage->values.value("session_id"), "s-1");
    // The refresh came at 12:01 without expires_in, so 12:01 plus 900 s gives 12:16.
    EXPECT_EQ(storage->values.value("token_expiry"), "2026-12-14T12:16:00.000"); // default 900 s
    EXPECT_EQ(store.accessTokenNow(), "acc-2");

    // This answer does carry a session id, so it replaces s-1, while the user keys stay as the
    // sign-in left them.
    runNow(store.saveRefreshedTokens(AuthResult::refreshSuccess("acc-3", 60, "ref-3", QString("s-2"))));
    EXPECT_EQ(storage->values.value("session_id"), "s-2");
    EXPECT_EQ(storage->values.value("username"), "ann");
}

TEST_F(AuthTokenStoreTest, WipeTriesEveryKeyEvenWhenOneDeleteFails)
{
    saveSignIn();
    storage->failOnRemove.insert("session_id");
    // The failure is still reported, but only after the remaining keys were tried: the five keys
    // after session_id must appear in removeOrder and be gone from the map.
    EXPECT_THROW(runNow(store.clearAll()), std::runtime_error);
    EXPECT_EQ(storage->removeOrder, (QStringList{"access_token", "refresh_token", "session_id", "token_expiry",
                                                 "user_id", "username", "email", "email_verified"}));
    EXPECT_EQ(storage->values.keys(), QStringList{"session_id"});
    EXPECT_FALSE(store.accessTokenNow());
}

TEST_F(AuthTokenStoreTest, EmailUpdatesAndVerification)
{
    saveSignIn();
    runNow(store.updateStoredEmail("new@x.io"));
    EXPECT_EQ(storage->values.value("email"), "new@x.io");
    // Verification belongs to the address, so storing a new one sets the flag back to "false"
    // until markEmailVerified runs.
    EXPECT_EQ(storage->values.value("email_verified"), "false");
    runNow(store.markEmailVerified());
    EXPECT_TRUE(runNow(store.getCurrentUser())->emailVerified());
}

TEST_F(AuthTokenStoreTest, LegacyTokenMigration)
{
    saveSignIn();
    runNow(store.migrateFromSingleToken());
    EXPECT_TRUE(storage->holdsAnyOf(sessionStorageKeys())); // no legacy key: nothing happens

    storage->values.insert("jwt_token", "");
    storage->values.insert("token_timestamp", "123");
    // A stored jwt_token triggers the migration, which converts nothing: it empties the storage,
    // the current session included, and drops the access token from memory.
    runNow(store.migrateFromSingleToken());
    EXPECT_TRUE(storage->values.isEmpty());
    EXPECT_FALSE(store.accessTokenNow());
}

TEST_F(AuthTokenStoreTest, ExpiryFormatAndMicrosecondParsing)
{
    // Milliseconds are padded to three digits, so 6 ms is written as .006.
    EXPECT_EQ(AuthTokenStore::formatExpiry(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6))), "2026-01-02T03:04:05.006");
    const auto base = AuthTokenStore::parseExpiryMicros("2026-01-02T03:04:05");
    // An assertion that stops the test, because the lines below dereference base.
    ASSERT_TRUE(base);
    EXPECT_EQ(*AuthTokenStore::parseExpiryMicros("2026-01-02T03:04:05.123456"), *base + 123456);
    // Digits after the point are a decimal fraction, not a count: .1 is 100000 microseconds, not
    // 1.
    EXPECT_EQ(*AuthTokenStore::parseExpiryMicros("2026-01-02T03:04:05.1"), *base + 100000);
    EXPECT_EQ(*AuthTokenStore::parseExpiryMicros("2026-01-02 03:04:05"), *base);
    EXPECT_TRUE(AuthTokenStore::parseExpiryMicros("2026-01-02T00:04:05Z"));
}
