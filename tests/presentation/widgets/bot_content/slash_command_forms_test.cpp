#include "presentation/widgets/bot_content/slash_command_forms.h"

#include "wait.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using slash_command_form::RemindTimeMode;

TEST(SlashCommandFormsTest, ArgumentsAreQuotedSoTheServerReadsThemBack)
{
    struct Case
    {
        const char *name;
        QString argument;
        QString quoted;
    };
    const std::vector<Case> cases {
        { "plain, trimmed", "  где встречаемся? ", "\"где встречаемся?\"" },
        { "quote escaped", "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "backslash doubled before quotes are escaped", "a\\\"b", "\"a\\\\\\\"b\"" },
        { "line feed becomes a space", "one\ntwo", "\"one two\"" },
        { "tab and carriage return stay", "a\tb\rc", "\"a\tb\rc\"" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slash_command_form::quoteArg(c.argument), c.quoted);
    }
}

TEST(SlashCommandFormsTest, PollSubmitChecksInOrderAndKeepsFilledOptions)
{
    struct Case
    {
        const char *name;
        bool attachments;
        QString question;
        QStringList options;
        QString text;
        QString error;
    };
    const std::vector<Case> cases {
        { "three of five filled, in field order", false, " Где? ", { "Дом", " ", "Офис", "", "Кафе" },
            "/poll \"Где?\" \"Дом\" \"Офис\" \"Кафе\"", "" },
        { "attachments refuse first", true, "", {}, "", "Команды нельзя отправлять с вложениями" },
        { "blank question", false, "  ", { "a", "b" }, "", "Введите вопрос" },
        { "one filled option", false, "Q", { "a", " " }, "", "Добавьте минимум 2 варианта" },
        { "eleven options", false, "Q", QString("a b c d e f g h i j k").split(' '), "",
            "Можно добавить не больше 10 вариантов" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const slash_command_form::Outcome outcome
            = slash_command_form::pollOutcome(c.attachments, c.question, c.options);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.result.has_value(), !c.text.isEmpty());
        if (outcome.result) {
            EXPECT_EQ(outcome.result->text, c.text);
            EXPECT_EQ(outcome.result->mentionDetails, std::nullopt);
        }
    }
}

TEST(SlashCommandFormsTest, RemindSubmitBuildsTheTimePartOrRefuses)
{
    struct Case
    {
        const char *name;
        RemindTimeMode mode;
        QString amount;
        QString unit;
        QString time;
        QString text;
        QString error;
    };
    const std::vector<Case> cases {
        { "defaults", RemindTimeMode::relative, "30", "m", "", "/remind me \"проверить билд\" in 30m", "" },
        { "leading zeros dropped", RemindTimeMode::relative, " 007 ", "h", "", "/remind me \"проверить билд\" in 7h",
            "" },
        { "zero", RemindTimeMode::relative, "0", "d", "", "", "Введите положительное число" },
        { "negative", RemindTimeMode::relative, "-3", "d", "", "", "Введите положительное число" },
        { "letters", RemindTimeMode::relative, "ten", "m", "", "", "Введите положительное число" },
        { "at a time", RemindTimeMode::at, "", "", " 09:05 ", "/remind me \"проверить билд\" at 09:05", "" },
        { "one-digit hour", RemindTimeMode::at, "", "", "9:05", "", "Введите время в формате 14:00" },
        { "hour 24", RemindTimeMode::at, "", "", "24:00", "", "Введите время в формате 14:00" },
        { "minute 60", RemindTimeMode::at, "", "", "12:60", "", "Введите время в формате 14:00" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const slash_command_form::Outcome outcome
            = slash_command_form::remindOutcome(false, " проверить билд ", c.mode, c.amount, c.unit, c.time);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.result ? outcome.result->text : QString(), c.text);
    }
    EXPECT_EQ(slash_command_form::remindOutcome(true, "x", RemindTimeMode::relative, "30", "m", "").error,
        "Команды нельзя отправлять с вложениями");
    EXPECT_EQ(slash_command_form::remindOutcome(false, "  ", RemindTimeMode::relative, "30", "m", "").error,
        "Введите текст напоминания");
}

TEST(SlashCommandFormsTest, TheTestHookAnswersInPlaceOfTheDialogs)
{
    struct Call
    {
        SlashCommandFormKind kind;
        bool attachments;
        QString spaceId;
    };
    QList<Call> calls;
    setSlashCommandFormHookForTesting([&calls](SlashCommandFormKind kind, bool attachments,
                                          const QString &spaceId) -> std::optional<SlashCommandFormResult> {
        calls.append({ kind, attachments, spaceId });
        if (kind == SlashCommandFormKind::remind)
            return std::nullopt;
        return SlashCommandFormResult { "/poll \"a\" \"b\" \"c\"", std::nullopt };
    });
    QWidget context;

    const auto poll = runTask(showPollCommandForm(&context, true));
    const auto remind = runTask(showRemindCommandForm(&context, false, "s1"));
    setSlashCommandFormHookForTesting({});

    ASSERT_TRUE(poll.has_value());
    EXPECT_EQ(*poll, (SlashCommandFormResult { "/poll \"a\" \"b\" \"c\"", std::nullopt }));
    ASSERT_TRUE(remind.has_value());
    EXPECT_EQ(*remind, std::nullopt);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].kind, SlashCommandFormKind::poll);
    EXPECT_TRUE(calls[0].attachments);
    EXPECT_EQ(calls[1].kind, SlashCommandFormKind::remind);
    EXPECT_EQ(calls[1].spaceId, "s1");
}
