/*
 * Turns one call of the update service into a Result, with a thrown std::exception becoming an
 * UnknownApiException behind a Russian prefix.
 */
#include "domain/use_cases/updates/check_update_use_case.h"

#include "core/errors/error_text.h"
#include "domain/services/app_update_service.h"

CheckUpdateUseCase::CheckUpdateUseCase(std::shared_ptr<AppUpdateService> service)
    : _service(std::move(service))
{
}

QCoro::Task<Result<std::optional<AppUpdateInfo>>> CheckUpdateUseCase::execute()
{
    using R = Result<std::optional<AppUpdateInfo>>;
    // Held for the whole check.
    const std::shared_ptr<AppUpdateService> service = _service;
    try {
        std::optional<AppUpdateInfo> found = co_await service->checkForUpdates();
        // An empty optional is still a success: finding no newer build is an answer, not an error.
        co_return R::success(std::move(found));
    } catch (const std::exception &e) {
        co_return R::failure(UnknownApiException(QStringLiteral("Ошибка проверки обновлений: ") + errorTextForm(e)));
    }
}
