/*
 * Checks form fields in a fixed order, emptiness first, then length and allowed characters where a
 * field has such limits, and returns the message of the first check that fails. The patterns are
 * function statics, so each is built on first use and shared by later calls. Confirming a password
 * needs a second value, so that check is a returned closure rather than a plain function.
 */
#include "core/utils/validators.h"

#include <QRegularExpression>

namespace {
// Whole-value pattern: anchoredPattern also rejects a trailing line break, which "$" would let through.
QRegularExpression whole(const QString &pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

// Runs first in every check, which is what makes the later dereferences of the optional valid.
// Spaces alone do not count as blank.
bool isBlank(const std::optional<QString> &value)
{
    return !value || value->isEmpty();
}
} // namespace

std::optional<QString> Validators::email(const std::optional<QString> &value)
{
    if (isBlank(value))
        return QStringLiteral("Email обязателен");
    static const QRegularExpression pattern = whole(QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}"));
    if (!pattern.match(*value).hasMatch())
        return QStringLiteral("Введите корректный адрес email");
    return std::nullopt;
}

std::optional<QString> Validators::password(const std::optional<QString> &value)
{
    if (isBlank(value))
        return QStringLiteral("Пароль обязателен");
    // The size counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // counts as two.
    if (value->size() < 8)
        return QStringLiteral("Пароль должен содержать не менее 8 символов");
    return std::nullopt;
}

std::optional<QString> Validators::username(const std::optional<QString> &value)
{
    if (isBlank(value))
        return QStringLiteral("Никнейм обязателен");
    if (value->size() < 3)
        return QStringLiteral("Никнейм должен содержать не менее 3 символов");
    if (value->size() > 50)
        return QStringLiteral("Никнейм должен быть менее 50 символов");
    static const QRegularExpression pattern = whole(QStringLiteral("[a-zA-Z0-9_]+"));
    if (!pattern.match(*value).hasMatch())
        return QStringLiteral("Никнейм может содержать только латинские буквы, цифры и _");
    return std::nullopt;
}

std::optional<QString> Validators::spaceSlug(const std::optional<QString> &value)
{
    if (isBlank(value))
        return QStringLiteral("Slug обязателен");
    if (value->size() > 64)
        return QStringLiteral("Slug должен быть менее 64 символов");
    static const QRegularExpression pattern = whole(QStringLiteral("[a-z0-9_]+"));
    if (!pattern.match(*value).hasMatch())
        return QStringLiteral("Slug может содержать только строчные буквы, цифры и подчёркивание");
    return std::nullopt;
}

Validators::Validator Validators::passwordConfirmWithController(std::function<QString()> currentPassword)
{
    // The closure owns the callable, but whatever the callable refers to must live as long as the
    // validator.
    return
        [currentPassword = std::move(currentPassword)](const std::optional<QString> &value) -> std::optional<QString> {
            if (isBlank(value))
                return QStringLiteral("Подтвердите пароль");
            if (*value != currentPassword())
                return QStringLiteral("Пароли не совпадают");
            return std::nullopt;
        };
}
