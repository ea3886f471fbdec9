/*
 * Checks a new space's name and description, then has the repository create it and returns the
 * space in a Result.
 */
#include "domain/use_cases/spaces/create_space_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

CreateSpaceUseCase::CreateSpaceUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<Space>> CreateSpaceUseCase::execute(QString name, QString description)
{
    using R = Result<Space>;
    // The bounds themselves are allowed; lengths are UTF-16 code units.
    if (name.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Space name is required")));
    // Counting code units, an emoji outside the basic plane takes two: 50 of them make 100 and
    // pass, 51 make 102 and fail.
    if (name.size() > 100)
        co_return R::failure(ValidationException(QStringLiteral("Space name must be less than 100 characters")));
    // Only the length is limited; an empty description is fine.
    if (description.size() > 500)
        co_return R::failure(ValidationException(QStringLiteral("Description must be less than 500 characters")));
    try {
        // Moving is allowed since neither string is used again, not even in the handlers.
        co_return R::success(co_await _repository->createSpace(std::move(name), std::move(description)));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<Space>(QStringLiteral("Unexpected error creating space: "), e);
    }
}
