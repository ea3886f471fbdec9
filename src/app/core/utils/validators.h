#pragma once

#include <QString>

#include <functional>
#include <optional>

// Form field checks. Each returns nothing when the value is valid, else the
// message to show under the field.
class Validators
{
public:
    using Validator = std::function<std::optional<QString>(const std::optional<QString> &value)>;

    static std::optional<QString> email(const std::optional<QString> &value);
    static std::optional<QString> password(const std::optional<QString> &value);
    static std::optional<QString> username(const std::optional<QString> &value);
    static std::optional<QString> spaceSlug(const std::optional<QString> &value);

    // Compares with the password field's text at the moment the validator
    // runs, not when it was made.
    static Validator passwordConfirmWithController(std::function<QString()> currentPassword);
};
