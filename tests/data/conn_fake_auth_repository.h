/*
 * Plays the token side of an AuthRepository from values a test sets in public fields.
 * refreshTokens picks an answer, optionally waits for the test to supply another, and on success
 * updates the fields that the token getters read. The two hold flags park a call on a gate until
 * the matching release method completes it, which lets a test act while a refresh or expiry check
 * is under way. Calls outside the token side return fixed neutral answers.
 */
#pragma once

#include "core/network/network_exception.h"
#include "core/time/clock.h"
#include "data/network/shared_completion.h"
#include "domain/repositories/auth_repository.h"

#include <deque>

// Token side of the repository, scripted. Refresh answers come from
// `refreshResults` (then `defaultRefresh`), or are held until the test
// releases them. A successful refresh replaces the stored access token like
// the real token store does.
class ConnFakeAuthRepository final : public AuthRepository
{
public:
    std::deque<AuthResult> refreshResults;
    // With nothing scripted, each refresh fails and leaves the token fields untouched.
    AuthResult defaultRefresh = AuthResult::failure(
        QStringLiteral("Token refresh failed after 3 attempts: NetworkException: Connection lost"));
    bool holdRefresh = false;
    int refreshCalls = 0;

    std::optional<QString> accessToken = QStringLiteral("access-1");
    std::optional<QString> refreshToken = QStringLiteral("refresh-1");
    std::optional<QDateTime> accessTokenExpiry;
    // A plain flag, not derived from accessTokenExpiry: moving the clock past that time does not
    // set it. A successful refresh clears it.
    bool expired = false;
    // When set, isAccessTokenExpired waits for releaseExpiryCheck().
    bool holdExpiryCheck = false;
    // Counted before any wait, so a held check is already included.
    int expiryChecks = 0;

    // Passing nullopt gives the same 900 s as leaving the argument out.
    static AuthResult success(const QString &token, std::optional<int> expiresIn = 900)
    {
        return AuthResult::refreshSuccess(token, expiresIn.value_or(900), QStringLiteral("refresh-next"));
    }

    void releaseRefresh(AuthResult result)
    {
        // The gate is taken out of the member before it is completed, because completing it may
        // resume code that starts another refresh and stores a new gate; clearing the member
        // afterwards would lose that one. With nothing held this does nothing.
        auto gate = std::exchange(_refreshGate, std::nullopt);
        if (gate)
            gate->complete(std::move(result));
    }
    bool refreshHeld() const { return _refreshGate.has_value(); }

    void releaseExpiryCheck(bool isExpired)
    {
        auto gate = std::exchange(_expiryGate, std::nullopt);
        if (gate)
            gate->complete(isExpired);
    }

    // The token fields change only after any wait, so while a refresh is held the getters still
    // return the old values.
    QCoro::Task<AuthResult> refreshTokens(QString, QString, QString) override
    {
        ++refreshCalls;
        AuthResult result = defaultRefresh;
        if (!refreshResults.empty()) {
            result = refreshResults.front();
            refreshResults.pop_front();
        }
        // The answer given to releaseRefresh replaces the one picked above, though a queued result
        // has been consumed by then. There is room for one held refresh, so release it before
        // starting another.
        if (holdRefresh) {
            _refreshGate = SharedCompletion<AuthResult>();
            result = co_await *_refreshGate;
        }
        // A failure changes nothing. Success updates the access token, flag and expiry, but
        // refreshToken keeps its value even though the result carries a new one.
        if (result.isSuccess()) {
            accessToken = result.accessToken();
            expired = false;
            // Uses the replaceable clock, so under virtual time a 60 s token got at 12:00:00
            // expires at 12:01:00.
            accessTokenExpiry = Clock::instance().now().addSecs(result.expiresIn().value_or(900));
        }
        co_return result;
    }

    // Copies: QCoro moves from an lvalue given to co_return.
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return std::optional<QString>(accessToken); }
    QCoro::Task<std::optional<QString>> getRefreshToken() override { co_return std::optional<QString>(refreshToken); }
    QCoro::Task<std::optional<QString>> getSessionId() override { co_return QStringLiteral("session-1"); }
    QCoro::Task<std::optional<QDateTime>> getAccessTokenExpiry() override
    {
        co_return std::optional<QDateTime>(accessTokenExpiry);
    }
    QCoro::Task<bool> isAccessTokenExpired() override
    {
        ++expiryChecks;
        // A held check answers with the value passed to releaseExpiryCheck and leaves the expired
        // flag as it was.
        if (holdExpiryCheck) {
            _expiryGate = SharedCompletion<bool>();
            co_return co_await *_expiryGate;
        }
        co_return bool(expired);
    }
    // Reads the flag directly, so holdExpiryCheck does not delay it.
    QCoro::Task<bool> hasValidToken() override { co_return accessToken.has_value() && !expired; }
    QCoro::Task<std::optional<User>> getCurrentUser() override { co_return std::nullopt; }
    QCoro::Task<> migrateFromSingleToken() override { co_return; }

    // Not used by the supervisor.
    QCoro::Task<AuthResult> login(QString, QString, QString, QString, QString) override { co_return unused(); }
    QCoro::Task<AuthResult> registerUser(QString, QString, QString, QString, QString, QString) override
    {
        co_return unused();
    }
    QCoro::Task<AuthResult> restoreAccount(QString, QString, QString, QString, QString) override { co_return unused(); }
    QCoro::Task<bool> forgotPassword(QString) override { co_return false; }
    QCoro::Task<bool> resetPassword(QString, QString, QString) override { co_return false; }
    QCoro::Task<bool> verifyEmail(QString, QString) override { co_return false; }
    QCoro::Task<bool> resendVerification(QString) override { co_return false; }
    QCoro::Task<QString> updateEmail(QString, QString) override { co_return QString(); }
    QCoro::Task<AccountDeleteResult> deleteAccount(QString, QString) override { co_return AccountDeleteResult(); }
    QCoro::Task<> logout() override { co_return; }
    QCoro::Task<> clearSession() override { co_return; }

private:
    static AuthResult unused() { return AuthResult::failure(QStringLiteral("not scripted")); }

    // Each gate has a value only while a call is parked on it, which is what refreshHeld reports.
    std::optional<SharedCompletion<AuthResult>> _refreshGate;
    std::optional<SharedCompletion<bool>> _expiryGate;
};
