/*
 * Turns a failed integration request into one Russian sentence and puts it in a snack bar. The
 * snack bar function asks integrationErrorText for the text, which picks the error or the fallback
 * and passes it through IntegrationErrorMapper. The mapper walks a fixed table of phrases and
 * keeps no state between calls.
 */
#include "presentation/widgets/integration/integration_error_messages.h"

#include "presentation/widgets/ui_kit/snack_bar.h"

#include <array>

namespace {
constexpr qint64 kErrorNoticeMs = 5000;

struct Rule
{
    const char *phrase;
    const char *message; // null: the text as received, in parentheses
};
} // namespace

IntegrationErrorMessage IntegrationErrorMapper::map(const QString &error)
{
    // Phrases are matched against lower-cased text, so they must be written in lower case. The
    // first hit ends the search, so a narrower phrase must stand before a wider one that it
    // contains.
    static const std::array<Rule, 12> rules { {
        { "permission denied", "Только администраторы могут управлять webhook и ботами." },
        { "admin access required", "Только администраторы могут управлять webhook и ботами." },
        { "not a member of this space", "Вы не участник этого пространства." },
        { "integration service unavailable", "Сервис интеграций временно недоступен. Попробуйте позже." },
        { "bot not found", "Бот не найден или находится в другом пространстве." },
        { "conversation not found", "Канал не найден или находится в другом пространстве." },
        { "space_id is required", nullptr },
        { "bot_id is required", nullptr },
        { "conversation_id is required", nullptr },
        { "webhook_id is required", nullptr },
        { "rate limit", "Слишком много запросов. Попробуйте через несколько секунд." },
        { "too many requests", "Слишком много запросов. Попробуйте через несколько секунд." },
    } };
    const QString lowered = error.toLower().trimmed();
    for (const Rule &rule : rules) {
        if (!lowered.contains(QLatin1String(rule.phrase)))
            continue;
        // The original text goes into the parentheses, with its case and spaces kept.
        if (!rule.message)
            return { QStringLiteral("Внутренняя ошибка: не передан обязательный параметр (") + error
                + QStringLiteral(").") };
        return { QString::fromUtf8(rule.message) };
    }
    return { error };
}

QString integrationErrorText(const std::optional<QString> &error, const QString &fallback)
{
    // A blank error says nothing: the action's own words stand in.
    const bool blank = !error || error->trimmed().isEmpty();
    // The fallback is mapped too, so one that holds a known phrase is replaced by that phrase's
    // message.
    return IntegrationErrorMapper::map(blank ? fallback : *error).message;
}

void showIntegrationErrorSnackBar(QWidget *context, const std::optional<QString> &error, const QString &fallback)
{
    // Without a host for this widget the notice is dropped silently.
    if (SnackBarHost *host = SnackBarHost::of(context))
        host->show(integrationErrorText(error, fallback), SnackBarKind::error, kErrorNoticeMs);
}
