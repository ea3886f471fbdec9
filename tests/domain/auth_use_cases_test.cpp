/*
 * Drives the account use cases, from sign-in to sign-out, against a repository double and checks
 * the Result they return. Input is validated in a fixed order before a request is sent, the
 * repository's answer is then turned into data or a typed error, and raised exceptions are
 * expected to come back as failures instead of escaping. The fixture gives each test a fresh
 * repository. Within one test that repository is shared, so scripted answers and recorded calls
 * carry over from step to step until they are replaced or cleared.
 */
#include "fake_auth_repository.h"
#include "qstring_printer.h"
#include "task_probe.h"

#include "core/errors/plain_exception.h"
#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/auth/delete_account_use_case.h"
#include "domain/use_cases/auth/email_verification_use_cases.h"
#include "domain/use_cases/auth/login_use_case.h"
#include "domain/use_cases/auth/logout_use_case.h"
#include "domain/use_cases/auth/password_recovery_use_cases.h"
#include "domain/use_cases/auth/register_use_case.h"
#include "domain/use_cases/auth/restore_account_use_case.h"

#include <gtest/gtest.h>

namespace {
const QString kEmail = "ann@example.com";
// With 13 characters it passes the minimum of 8, so cases using it fail for some other reason.
const QString kPassword = "correct-horse";

AuthResult signedIn()
{
    return AuthResult::signInSuccess(User("u1", "ann", kEmail, false), "acc", "ref", 900, "s1");
}

// GoogleTest builds a new fixture for each test, so scripted answers do not leak between tests.
// The helpers check the error's class name as well as its text, since callers may act on the type.
class AuthUseCasesTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeAuthRepository> repo = std::make_shared<FakeAuthRepository>();

    template<typename T>
    void expectValidation(const Result<T> &result, const QString &message)
    {
        // Returns from this helper before error() is read on a success. It does not end the
        // calling test, which goes on with its next line.
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.error().className(), "ValidationException");
        EXPECT_EQ(result.error().message(), message);
    }
    template<typename T>
    void expectFailure(const Result<T> &result, const QString &kind, const QString &message,
                       std::optional<QString> code = std::nullopt)
    {
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.error().className(), kind);
        EXPECT_EQ(result.error().message(), message);
        // Leaving out the last argument does not skip this check: it then requires that the error
        // has no code.
        EXPECT_EQ(result.error().code(), code);
    }
};
} // namespace

TEST_F(AuthUseCasesTest, LoginChecksInputInOrderBeforeAnyRequest)
{
    struct Case
    {
        QString email, password, message;
    };
    // The third row breaks two rules, a malformed address and a short password, and must report
    // the address. This fixes the order: presence, then email format, then password length, where
    // 7 characters are too few.
    const std::vector<Case> cases{
        {"", kPassword, "Email and password are required"},
        {kEmail, "", "Email and password are required"},
        {"ann.example.com", "short", "Invalid email format"},
        {kEmail, "1234567", "Password must be at least 8 characters"},
    };
    LoginUseCase useCase(repo);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        expectValidation(runNow(useCase.execute(c.email, c.password, "dev", "ua")), c.message);
    }
    // Checked after the loop, so it covers all rows: refused input must not reach the repository.
    EXPECT_TRUE(repo->calls.isEmpty());
}

TEST_F(AuthUseCasesTest, LoginSucceedsWithTheUserAndSendsDesktop)
{
    repo->signInResult = signedIn();
    // Exactly 8 characters, the shortest password accepted.
    const auto result = runNow(LoginUseCase(repo).execute(kEmail, "12345678", "my-pc", "agent/1"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.data()->userId(), "u1");
    // The order is that of the repository's login parameters. "desktop" is not passed in by the
    // caller; the use case adds it.
    EXPECT_EQ(repo->lastArgs, (QStringList{kEmail, "12345678", "my-pc", "desktop", "agent/1"}));
}

TEST_F(AuthUseCasesTest, LoginMapsRefusals)
{
    struct Case
    {
        std::optional<QString> error, code;
        QString message;
        std::optional<QString> expectedCode;
    };
    // Texts about a password, something invalid or credentials collapse into one neutral message
    // with the code invalid_credentials, whatever their case. ACCOUNT_PENDING_DELETION has to
    // escape that rule: its text contains "Password" too, yet message and code must arrive
    // unchanged so the caller can recognise the state. Other texts pass through, and a missing
    // text becomes "Login failed".
    const std::vector<Case> cases{
        {QString("Wrong PASSWORD"), std::nullopt, "Invalid email or password", QString("invalid_credentials")},
        {QString("Invalid user"), std::nullopt, "Invalid email or password", QString("invalid_credentials")},
        {QString("Bad credentials"), std::nullopt, "Invalid email or password", QString("invalid_credentials")},
        {QString("Password ok but account is pending"), QString("ACCOUNT_PENDING_DELETION"),
         "Password ok but account is pending", QString("ACCOUNT_PENDING_DELETION")},
        {QString("User banned"), std::nullopt, "User banned", std::nullopt},
        {std::nullopt, std::nullopt, "Login failed", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // A default AuthResult is a refusal with neither text nor code, which failure() cannot
        // express because it takes a text.
        repo->signInResult = c.error ? AuthResult::failure(*c.error, c.code) : AuthResult();
        const auto result = runNow(LoginUseCase(repo).execute(kEmail, kPassword, "d", "u"));
        expectFailure(result, "AuthException", c.message, c.expectedCode);
        const auto &auth = dynamic_cast<const AuthException &>(result.error());
        // serverCode() keeps what the repository reported, while code() may be set by the use
        // case. In the first row code() is invalid_credentials and the server code stays empty.
        EXPECT_EQ(auth.serverCode(), c.code);
    }
}

TEST_F(AuthUseCasesTest, RaisedErrorsBecomeFailures)
{
    repo->requestThrows = std::make_exception_ptr(NetworkException("Нет соединения с сервером"));
    // An error that already has an API type keeps its type and text, with no prefix added.
    expectFailure(runNow(LoginUseCase(repo).execute(kEmail, kPassword, "d", "u")), "NetworkException",
                  "Нет соединения с сервером");
    repo->requestThrows = std::make_exception_ptr(std::runtime_error("boom"));
    // Other exceptions are expected as UnknownApiException with a prefix naming the operation,
    // followed by the original text.
    expectFailure(runNow(LoginUseCase(repo).execute(kEmail, kPassword, "d", "u")), "UnknownApiException",
                  "Unexpected error during login: boom");
    expectFailure(runNow(RestoreAccountUseCase(repo).execute(kEmail, kPassword, "d", "u")), "UnknownApiException",
                  "Unexpected error during account restore: boom");
    expectFailure(runNow(std::make_shared<RegisterUseCase>(repo)->execute("ann", kEmail, kPassword, "d", "u")),
                  "UnknownApiException", "Unexpected error during registration: boom");
    expectFailure(runNow(ForgotPasswordUseCase(repo).execute(kEmail)), "UnknownApiException",
                  "Unexpected error: boom");
    expectFailure(runNow(DeleteAccountUseCase(repo).execute("pw", "ua")), "UnknownApiException",
                  "Unexpected error during account delete: boom");
    repo->requestThrows = std::make_exception_ptr(PlainException("Email already taken"));
    // PlainException contributes its own "Exception: " in front of the text, so two prefixes
    // appear here.
    expectFailure(runNow(UpdateEmailUseCase(repo).execute("u1", "new@x.io")), "UnknownApiException",
                  "Unexpected error during email update: Exception: Email already taken");
    repo->requestThrows = std::make_exception_ptr(RateLimitException("Too many requests"));
    // The code 429 has to come through as well, which is why it is passed explicitly.
    expectFailure(runNow(ForgotPasswordUseCase(repo).execute(kEmail)), "RateLimitException", "Too many requests",
                  QString("429"));
}

TEST_F(AuthUseCasesTest, RegisterChecksInputInOrder)
{
    // These two lengths mark the edge: 50 characters are accepted and 51 are refused.
    const QString name50(50, QChar('a'));
    const QString name51(51, QChar('a'));
    struct Case
    {
        QString username, email, password;
        std::optional<QString> message; // none: passes to the repository
    };
    const std::vector<Case> cases {
        { "", "bad", "", QString("Username is required") },
        { "ab", "bad", "", QString("Username must be at least 3 characters") },
        { name51, kEmail, kPassword, QString("Username must be less than 50 characters") },
        { name50, kEmail, kPassword, std::nullopt },
        { "ann-lee", kEmail, kPassword, QString("Username can only contain letters, numbers, and underscore") },
        { "анна", kEmail, kPassword, QString("Username can only contain letters, numbers, and underscore") },
        { "ann_1", "", kPassword, QString("Email is required") },
        { "ann_1", "ann@example.c", kPassword, QString("Invalid email format") },
        { "ann_1", "ann@example", kPassword, QString("Invalid email format") },
        { "ann_1", "ann@sub.example.co", "", QString("Password is required") },
        { "ann_1", kEmail, "1234567", QString("Password must be at least 8 characters") },
        { "ann_1", "a.b+c%d@ex-ample.io", "12345678", std::nullopt },
        // A trailing line break is not part of a valid value.
        { "ann_1\n", kEmail, kPassword, QString("Username can only contain letters, numbers, and underscore") },
        { "ann_1", kEmail + "\n", kPassword, QString("Invalid email format") },
    };
    auto useCase = std::make_shared<RegisterUseCase>(repo);
    // Scripted once, so a row that passes validation ends in success and not in the default
    // failure.
    repo->signInResult = signedIn();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.username.toStdString() + " " + c.email.toStdString());
        // The repository is shared by all rows; without clearing, a request from an accepted row
        // would fail the next refused one.
        repo->calls.clear();
        const auto result = runNow(useCase->execute(c.username, c.email, c.password, "d", "u"));
        if (c.message) {
            expectValidation(result, *c.message);
            EXPECT_TRUE(repo->calls.isEmpty());
        } else {
            EXPECT_TRUE(result.isSuccess()) << result.toString().toStdString();
            // Compares the whole list, so a second request or a different one would be noticed.
            EXPECT_EQ(repo->calls, QStringList{"register"});
        }
    }
}

TEST_F(AuthUseCasesTest, RegisterRefusalDropsTheCodeAndTheFlowPassesItOn)
{
    auto registerUseCase = std::make_shared<RegisterUseCase>(repo);
    HandleRegistrationFlowUseCase flow(registerUseCase);
    // Compares pointers: the flow must use the instance it was given and not a copy.
    EXPECT_EQ(flow.registerUseCase(), registerUseCase);

    // The code EMAIL_TAKEN is expected to vanish, because expectFailure without a code demands an
    // empty one. Unlike a refused login, this is not an AuthException, so code that catches only
    // auth errors will miss it.
    repo->signInResult = AuthResult::failure("Email already registered", QString("EMAIL_TAKEN"));
    expectFailure(runNow(flow.execute("ann_1", kEmail, kPassword, "d", "u")), "UnknownApiException",
                  "Email already registered");
    repo->signInResult = AuthResult();
    expectFailure(runNow(flow.execute("ann_1", kEmail, kPassword, "d", "u")), "UnknownApiException",
                  "Registration failed");
    repo->signInResult = signedIn();
    const auto ok = runNow(flow.execute("ann_1", kEmail, kPassword, "d", "u"));
    ASSERT_TRUE(ok.isSuccess());
    // The name comes from the user the repository returned, not from the "ann_1" that was typed
    // in.
    EXPECT_EQ(ok.data()->username(), "ann");
    // Index 4 is the device type: user name, email, password and device name come before it.
    EXPECT_EQ(repo->lastArgs[4], "desktop");
}

TEST_F(AuthUseCasesTest, RestoreHasNoLengthCheckAndPassesTheSaveFailureText)
{
    RestoreAccountUseCase useCase(repo);
    // The one-letter password is accepted throughout this test. An old account may only be
    // restored with the password it has, so just presence and email format are checked.
    expectValidation(runNow(useCase.execute("", "x", "d", "u")), "Email and password are required");
    expectValidation(runNow(useCase.execute("ann", "x", "d", "u")), "Invalid email format");

    // This text has none of the words that stand for wrong credentials, so it must reach the user
    // as it is and without a code.
    repo->signInResult = AuthResult::failure("Не удалось сохранить токены доступа после восстановления");
    expectFailure(runNow(useCase.execute(kEmail, "x", "d", "u")), "AuthException",
                  "Не удалось сохранить токены доступа после восстановления");
    repo->signInResult = AuthResult::failure("invalid credentials");
    // Credential refusals are mapped as in login, with the same message and code.
    expectFailure(runNow(useCase.execute(kEmail, "x", "d", "u")), "AuthException", "Invalid email or password",
                  QString("invalid_credentials"));
    repo->signInResult = AuthResult();
    expectFailure(runNow(useCase.execute(kEmail, "x", "d", "u")), "AuthException", "Account restore failed");
}

TEST_F(AuthUseCasesTest, PinAndEmailChecks)
{
    VerifyEmailUseCase verify(repo);
    // A PIN is exactly four ASCII digits. Arabic-Indic digits are refused although Unicode counts
    // them as digits, and so is a trailing line break, which a pattern ending in a plain dollar
    // sign could let through.
    const std::vector<std::pair<QString, QString>> verifyCases {
        { "", "PIN code is required" },
        { "12a4", "PIN code must be 4 digits" },
        { "123", "PIN code must be 4 digits" },
        { "12345", "PIN code must be 4 digits" },
        { QString::fromUtf8("١٢٣٤"), "PIN code must be 4 digits" },
        { "1234\n", "PIN code must be 4 digits" },
    };
    for (const auto &[pin, message] : verifyCases)
        expectValidation(runNow(verify.execute("u1", pin)), message);
    // Both values are empty, and the user ID is reported first.
    expectValidation(runNow(verify.execute("", "")), "User ID is required");

    ResetPasswordUseCase reset(repo);
    struct ResetCase
    {
        QString email, pin, password, message;
    };
    // Each row repairs the fault of the one before, which fixes the order as email, PIN, then new
    // password. The last row stops at 7 characters, one short of the minimum.
    const std::vector<ResetCase> resetCases{
        {"", "", "", "Email обязателен"},
        {"ann", "", "", "Введите корректный адрес email"},
        {kEmail, "", "", "PIN-код обязателен"},
        {kEmail, "12345", "", "PIN-код должен содержать 4 цифры"},
        {kEmail, "1234", "", "Новый пароль обязателен"},
        {kEmail, "1234", "1234567", "Пароль должен содержать не менее 8 символов"},
    };
    for (const auto &c : resetCases)
        expectValidation(runNow(reset.execute(c.email, c.pin, c.password)), c.message);

    UpdateEmailUseCase update(repo);
    expectValidation(runNow(update.execute("", kEmail)), "User ID is required");
    expectValidation(runNow(update.execute("u1", "")), "Email is required");
    expectValidation(runNow(update.execute("u1", "ann@example")), "Invalid email format");
    expectValidation(runNow(update.execute("u1", "ann.example.com")), "Invalid email format");
    expectValidation(runNow(ForgotPasswordUseCase(repo).execute("")), "Email обязателен");
    expectValidation(runNow(ResendVerificationUseCase(repo).execute("")), "User ID is required");
    expectValidation(runNow(DeleteAccountUseCase(repo).execute("", "ua")), "Password is required");
    // Holds for the whole test: none of the refused inputs above may have touched the repository.
    EXPECT_TRUE(repo->calls.isEmpty());
}

TEST_F(AuthUseCasesTest, BooleanAnswersOfTheRepository)
{
    // The same negative answer is read in three ways. Verification and resending report a
    // ValidationException, a password reset reports an UnknownApiException, and forgotten password
    // succeeds with the value false.
    repo->boolResult = false;
    expectValidation(runNow(VerifyEmailUseCase(repo).execute("u1", "1234")),
                     "Invalid PIN code or email already verified");
    expectValidation(runNow(ResendVerificationUseCase(repo).execute("u1")), "Failed to resend verification email");
    expectFailure(runNow(ResetPasswordUseCase(repo).execute(kEmail, "1234", "12345678")), "UnknownApiException",
                  "Не удалось сбросить пароль");
    const auto forgot = runNow(ForgotPasswordUseCase(repo).execute(kEmail));
    ASSERT_TRUE(forgot.isSuccess());
    // Success here means that the request was answered, so callers have to read the value as well.
    EXPECT_FALSE(*forgot.data());

    repo->boolResult = true;
    // Leading zeros count: the PIN is handled as text, so "0000" is a proper four-digit value.
    EXPECT_TRUE(*runNow(VerifyEmailUseCase(repo).execute("u1", "0000")).data());
    EXPECT_TRUE(*runNow(ResetPasswordUseCase(repo).execute(kEmail, "1234", "12345678")).data());
    // The result is the address the repository confirms, taken from confirmedEmail, whose default
    // equals the one requested here.
    EXPECT_EQ(*runNow(UpdateEmailUseCase(repo).execute("u1", "new@x.io")).data(), "new@x.io");
}

TEST_F(AuthUseCasesTest, DeleteAccountPassesTheRefusalInsideTheResult)
{
    // The refusal arrives as data inside a successful Result. A caller that checks only
    // isSuccess() would take a wrong password for a deleted account.
    repo->deleteResult = AccountDeleteResult::fromJson(QJsonObject{{"error_code", "INVALID_PASSWORD"}});
    const auto result = runNow(DeleteAccountUseCase(repo).execute("pw", "ua/1"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(result.data()->isInvalidPassword());
    EXPECT_EQ(repo->lastArgs, (QStringList{"pw", "ua/1"}));
}

TEST_F(AuthUseCasesTest, LogoutSucceedsUnlessARefreshTokenSurvives)
{
    LogoutUseCase useCase(repo);
    // The double's logout drops the refresh token by itself, so this is the plain path.
    EXPECT_TRUE(runNow(useCase.execute()).isSuccess());

    // The wipe failed on some key, but a second wipe removed the refresh token.
    repo->refreshToken = QString("r");
    repo->logoutThrows = std::make_exception_ptr(std::runtime_error("storage delete failed"));
    repo->reads.clear();
    EXPECT_TRUE(runNow(useCase.execute()).isSuccess());
    EXPECT_EQ(repo->calls.mid(repo->calls.size() - 2), (QStringList { "logout", "clearSession" }));
    // Only the read after the second wipe can find the refresh token gone.
    EXPECT_EQ(repo->reads, QStringList { "getRefreshToken" });

    // The store keeps failing and the refresh token is still there.
    repo->refreshToken = QString("r");
    // Makes the clearing fail once, so the refresh token set above stays stored.
    repo->clearSessionFailures = 1;
    const auto failed = runNow(useCase.execute());
    // The storage error's own text is replaced by a message about the outcome that matters: a
    // token that could resume the session is still there.
    expectFailure(failed, "UnknownApiException", "Sign-out could not remove the stored session");

    // The wipe failed on another key only: nothing that could resume the session is left.
    repo->refreshToken.reset();
    // The counter fell to zero when the previous failure was thrown, so it has to be set again.
    repo->clearSessionFailures = 1;
    // The outcome hangs on whether the refresh token is left and not on whether each cleanup step
    // worked.
    EXPECT_TRUE(runNow(useCase.execute()).isSuccess());
}
