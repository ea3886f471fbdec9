/*
 * Loads the spaces through the repository and yields them as a Result.
 */
#include "domain/use_cases/spaces/load_spaces_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

LoadSpacesUseCase::LoadSpacesUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<Space>>> LoadSpacesUseCase::execute()
{
    using R = Result<QList<Space>>;
    try {
        co_return R::success(co_await _repository->loadSpaces());
    } catch (const ApiException &e) {
        // An ApiException is handed on as the error; other standard exceptions are wrapped below
        // with a text that names the operation.
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<QList<Space>>(QStringLiteral("Unexpected error loading spaces: "), e);
    }
}
