/*
 * Validates a partial space update and sends it to the repository when no problem is found. Fields
 * that are not set are skipped by the checks. The first problem met becomes a validation failure.
 */
#include "domain/use_cases/spaces/update_space_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

#include <QRegularExpression>

namespace {
// Returns the message of the first failed check, or nullopt when the update may be sent. An update
// that carries just a space id passes as well.
std::optional<QString> validate(const SpaceUpdate &update)
{
    if (update.spaceId.isEmpty())
        return QStringLiteral("Space ID is required");
    if (update.name) {
        if (update.name->isEmpty())
            return QStringLiteral("Space name cannot be empty");
        // size() counts UTF-16 units, so an emoji outside the basic plane counts as two: 50 of
        // them make 100 and pass, 51 make 102 and fail.
        if (update.name->size() > 100)
            return QStringLiteral("Space name must be less than 100 characters");
    }
    if (update.slug) {
        static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]+$"));
        if (update.slug->isEmpty())
            return QStringLiteral("Slug cannot be empty");
        if (update.slug->size() > 64)
            return QStringLiteral("Slug must be less than 64 characters");
        if (!pattern.match(*update.slug).hasMatch())
            return QStringLiteral("Slug can only contain lowercase letters, numbers, and underscores");
    }
    // An empty description passes, unlike an empty name or slug.
    if (update.description && update.description->size() > 500)
        return QStringLiteral("Description must be less than 500 characters");
    return std::nullopt;
}
} // namespace

UpdateSpaceUseCase::UpdateSpaceUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<Space>> UpdateSpaceUseCase::execute(SpaceUpdate update)
{
    using R = Result<Space>;
    if (auto problem = validate(update))
        co_return R::failure(ValidationException(*problem));
    try {
        co_return R::success(co_await _repository->updateSpace(std::move(update)));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<Space>(QStringLiteral("Unexpected error updating space: "), e);
    }
}
