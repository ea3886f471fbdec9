#pragma once

#include "core/errors/result.h"
#include "domain/repositories/user_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// Saves the signed-in user's names, time zone and, when given, a new avatar.
// The input is checked first, in a fixed order; texts are sent as given.
// Never throws.
class UpdateProfileUseCase
{
public:
    static constexpr int kMaxNameLength = 100;
    static inline const QString kFirstNameTooLong = QStringLiteral("Имя не может быть длиннее 100 символов");
    static inline const QString kLastNameTooLong = QStringLiteral("Фамилия не может быть длиннее 100 символов");
    static inline const QString kInvalidTimezone = QStringLiteral("Неверный часовой пояс");

    explicit UpdateProfileUseCase(std::shared_ptr<UserRepository> repository);
    virtual ~UpdateProfileUseCase() = default;

    // The first failing check's message, if any (lengths in UTF-16 units).
    static std::optional<QString> check(const QString &firstName, const QString &lastName, const QString &timeZone);

    [[nodiscard]] virtual QCoro::Task<Result<UpdateProfileResult>> execute(
        std::optional<QString> avatarFileId, QString firstName, QString lastName, QString timeZone);

private:
    std::shared_ptr<UserRepository> _repository;
};
