#pragma once

#include "core/errors/result.h"
#include "domain/entities/app_update_info.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class AppUpdateService;

// One update check as a Result: the newer build, or none.
class CheckUpdateUseCase
{
public:
    explicit CheckUpdateUseCase(std::shared_ptr<AppUpdateService> service);

    [[nodiscard]] QCoro::Task<Result<std::optional<AppUpdateInfo>>> execute();

private:
    std::shared_ptr<AppUpdateService> _service;
};
