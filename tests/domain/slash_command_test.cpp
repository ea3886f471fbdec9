/*
 * Checks how a slash command is read from JSON, compared and written back. Missing and null keys
 * give empty texts, no usage hint and a false flag, while a value of another type makes the parse
 * throw. Two commands are equal when their triggers are, and the hint is an optional whose empty
 * text is kept apart from its absence.
 */
#include "core/json/json_read.h"
#include "domain/entities/slash_command.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <vector>

TEST(SlashCommandTest, ReadsEntriesWithDefaultsAndRefusesOtherShapes)
{
    struct Case
    {
        const char *name;
        QJsonObject json;
        // When false, the parse must throw and the expected values below go unused.
        bool readable;
        QString trigger;
        QString description;
        std::optional<QString> usage;
        bool builtin;
    };
    const std::vector<Case> cases {
        { "full",
            { { "trigger", "/poll" }, { "description", "Опрос" }, { "usage_hint", "\"q\" \"a\"" },
                { "is_builtin", true } },
            true, "/poll", "Опрос", QString("\"q\" \"a\""), true },
        { "empty entry", {}, true, "", "", std::nullopt, false },
        { "nulls take the defaults",
            { { "trigger", QJsonValue() }, { "description", QJsonValue() }, { "usage_hint", QJsonValue() },
                { "is_builtin", QJsonValue() } },
            true, "", "", std::nullopt, false },
        { "numeric trigger", { { "trigger", 5 } }, false, {}, {}, {}, false },
        { "list description", { { "description", QJsonArray {} } }, false, {}, {}, {}, false },
        { "text flag", { { "is_builtin", "true" } }, false, {}, {}, {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.readable) {
            EXPECT_THROW(SlashCommand::fromJson(c.json), json::TypeError);
            continue;
        }
        const SlashCommand command = SlashCommand::fromJson(c.json);
        EXPECT_EQ(command.trigger(), c.trigger);
        EXPECT_EQ(command.description(), c.description);
        EXPECT_EQ(command.usageHint(), c.usage);
        EXPECT_EQ(command.isBuiltin(), c.builtin);
    }
}

TEST(SlashCommandTest, EqualByTriggerAndWritesTheHintOnlyWhenSet)
{
    // Description, hint and flag all differ here, so the trigger alone makes these equal. The next
    // line keeps the description and changes one letter's case, which is enough to make them
    // unequal.
    EXPECT_EQ(SlashCommand("/poll", "one"), SlashCommand("/poll", "two", QString("x"), true));
    EXPECT_FALSE(SlashCommand("/poll", "one") == SlashCommand("/Poll", "one"));

    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. No hint was given, so the key is absent rather than null.
    EXPECT_EQ(SlashCommand("/deploy", "d").toJson(),
        (QJsonObject { { "trigger", "/deploy" }, { "description", "d" }, { "is_builtin", false } }));
    const SlashCommand full("/remind", "r", QString(""), true);
    EXPECT_EQ(full.toJson(),
        (QJsonObject {
            { "trigger", "/remind" }, { "description", "r" }, { "usage_hint", "" }, { "is_builtin", true } }));
    // Reading back must give an optional holding empty text, not nullopt.
    EXPECT_EQ(SlashCommand::fromJson(full.toJson()).usageHint(), std::optional<QString>(""));
    EXPECT_EQ(full.toString(), "SlashCommand(trigger: /remind, builtin: true)");
}
