#include "domain/use_cases/auth/auth_validation.h"

#include <QRegularExpression>

namespace {
// The whole value must match: "$" alone would let a trailing line break through.
bool matchesWhole(const QString &value, const QString &pattern)
{
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(value).hasMatch();
}
} // namespace

namespace auth_validation {
bool isUsernameFormat(const QString &username)
{
    return matchesWhole(username, QStringLiteral("[a-zA-Z0-9_]+"));
}

bool isStrictEmail(const QString &email)
{
    return matchesWhole(email, QStringLiteral(R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})"));
}

bool isFourDigitPin(const QString &pin)
{
    // Not \d: it would accept digits of other scripts.
    return matchesWhole(pin, QStringLiteral("[0-9]{4}"));
}

bool mentionsBadCredentials(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("invalid")) || lower.contains(QLatin1String("credentials"))
        || lower.contains(QLatin1String("password"));
}
} // namespace auth_validation
