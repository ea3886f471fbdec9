/*
 * Checks how raw integration errors become texts for the user. Known phrases are found anywhere in
 * the error, whatever its case, and an error without one is shown unchanged. The second helper
 * puts the fallback in place of an absent or blank error.
 */
#include "presentation/widgets/integration/integration_error_messages.h"

#include <gtest/gtest.h>

#include <vector>

TEST(IntegrationErrorMapperTest, FirstPhraseFoundDecidesAndTheRestShowsAsReceived)
{
    const QString admins = "Только администраторы могут управлять webhook и ботами.";
    const QString tooMany = "Слишком много запросов. Попробуйте через несколько секунд.";
    struct Case
    {
        QString error;
        QString message;
    };
    // Order decides when two phrases match: "bot not found; rate limit" gives the bot text.
    // Surrounding blanks do not hinder a match, but they are kept wherever the received text is
    // shown.
    const std::vector<Case> cases {
        { "  PERMISSION DENIED for you ", admins },
        { "admin access required", admins },
        { "rate limit exceeded", tooMany },
        { "Too Many Requests", tooMany },
        { "bot not found; rate limit", "Бот не найден или находится в другом пространстве." },
        { "conversation not found", "Канал не найден или находится в другом пространстве." },
        { "not a member of this space", "Вы не участник этого пространства." },
        { "integration service unavailable", "Сервис интеграций временно недоступен. Попробуйте позже." },
        { " Webhook_ID is required ",
            "Внутренняя ошибка: не передан обязательный параметр ( Webhook_ID is required )." },
        { "  Something Else  ", "  Something Else  " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        EXPECT_EQ(IntegrationErrorMapper::map(c.error).message, c.message);
    }
}

TEST(IntegrationErrorMapperTest, AnAbsentOrBlankErrorTakesTheFallback)
{
    // The fallback is mapped too: an empty error with "rate limit" gives the text for too many
    // requests, while this one holds no known phrase and stays as it is.
    EXPECT_EQ(integrationErrorText(std::nullopt, "Ошибка удаления бота"), "Ошибка удаления бота");
    EXPECT_EQ(integrationErrorText(QString("  "), "Ошибка удаления бота"), "Ошибка удаления бота");
    EXPECT_EQ(
        integrationErrorText(QString(""), "rate limit"), "Слишком много запросов. Попробуйте через несколько секунд.");
    EXPECT_EQ(
        integrationErrorText(QString("bot not found"), "x"), "Бот не найден или находится в другом пространстве.");
}
