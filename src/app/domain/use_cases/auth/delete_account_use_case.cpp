/*
 * Deletes an account through the repository and reports the end as a Result: an empty password
 * fails before any call is made, and a caught exception becomes a failure.
 */
#include "domain/use_cases/auth/delete_account_use_case.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"

DeleteAccountUseCase::DeleteAccountUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<AccountDeleteResult>> DeleteAccountUseCase::execute(QString password, QString userAgent)
{
    using R = Result<AccountDeleteResult>;
    if (password.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Password is required")));
    try {
        co_return R::success(co_await _repository->deleteAccount(password, userAgent));
    } catch (const ApiException &e) {
        // Passed on as it came; other standard exceptions are wrapped as unknown, with their text
        // added.
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error during account delete: ") + errorTextForm(e)));
    }
}
