#include "domain/use_cases/auth/auth_validation.h"

#include <QRegularExpression>

namespace auth_validation {
bool isUsernameFormat(const QString &username)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]+$"));
    return pattern.match(username).hasMatch();
}

bool isStrictEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)"));
    return pattern.match(email).hasMatch();
}

bool isFourDigitPin(const QString &pin)
{
    // Not \d: it would accept digits of other scripts.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}$"));
    return pattern.match(pin).hasMatch();
}

bool mentionsBadCredentials(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("invalid")) || lower.contains(QLatin1String("credentials"))
        || lower.contains(QLatin1String("password"));
}
} // namespace auth_validation
