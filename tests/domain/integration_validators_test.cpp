// The input rules of bots, incoming and outgoing webhooks, edge by edge.
#include "domain/use_cases/integrations/bot_use_cases.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"
#include "domain/use_cases/integrations/webhook_use_cases.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using T = OutgoingWebhookEventType;
// One message covers both a forbidden character and a hyphen at either end, so several rows of the
// name table share it.
const QString kNameChars = QStringLiteral("Имя бота: только строчные буквы, цифры и дефисы");

// One input and the answer expected for it; nullopt means the input is accepted.
struct TextCase
{
    QString input;
    std::optional<QString> message;
};

// Takes any callable from text to an optional message. The whole optional is compared, so a row
// fails on a wrong wording as well as on a wrong verdict, and the trace names the input because
// rows have no title.
template <typename Check> void runTable(const std::vector<TextCase> &cases, Check check)
{
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(check(c.input), c.message);
    }
}
} // namespace

TEST(BotValidatorsTest, NamesAvatarsAndWebhookAddresses)
{
    // The name is trimmed before the rules apply: "  ci  " passes although a space inside is
    // refused, and three spaces are reported as a missing name, not as bad characters. The length
    // limit sits between 32 and 33 letters.
    runTable({ { "a", std::nullopt }, { "7", std::nullopt }, { "ci-bot-2", std::nullopt }, { "  ci  ", std::nullopt },
                 { QString(32, 'a'), std::nullopt },
                 { QString(33, 'a'), QString("Имя бота не должно превышать 32 символа") },
                 { "   ", QString("Имя бота обязательно") }, { "-ci", kNameChars }, { "ci-", kNameChars },
                 { "Ci", kNameChars }, { "ci_bot", kNameChars }, { "ci bot", kNameChars } },
        [](const QString &text) { return bot_validators::validateName(text); });

    // The avatar is optional, so blank input passes. A complete address with another scheme gets
    // its own message, while one without a scheme or without a host gets this one.
    const QString badAvatar = "Введите корректный URL аватара";
    runTable({ { "", std::nullopt }, { "   ", std::nullopt }, { "https://cdn.example/a.png", std::nullopt },
                 { "http://cdn.example/a.png", std::nullopt }, { "HTTPS://cdn.example/a.png", std::nullopt },
                 { "ftp://cdn.example/a.png", QString("URL аватара должен начинаться с http:// или https://") },
                 { "cdn.example/a.png", badAvatar }, { "https://", badAvatar } },
        [](const QString &text) { return bot_validators::validateAvatarUrl(text); });

    const QString badHook = "Введите HTTPS URL webhook";
    runTable({ { "https://hooks.example/in?x=1", std::nullopt }, { "HTTPS://hooks.example/in", std::nullopt },
                 { "http://hooks.example/in", badHook }, { "https:///in", badHook },
                 { "https://hooks.example/in#frag", badHook }, { "  ", badHook } },
        [](const QString &text) { return bot_validators::validateWebhookUrl(text); });
    EXPECT_EQ(bot_validators::validateWebhookUrl(std::nullopt), badHook);

    // With mode none nothing is delivered, so neither events nor an address are asked for.
    EXPECT_EQ(bot_validators::validateDelivery({}, BotEventDeliveryMode::none, std::nullopt), std::nullopt);
    EXPECT_EQ(bot_validators::validateDelivery({}, BotEventDeliveryMode::poll, std::nullopt),
        QString("Выберите хотя бы одно событие"));
    // One event is supplied so that the events check passes and the address becomes the reported
    // problem.
    EXPECT_EQ(
        bot_validators::validateDelivery({ T::messageCreated }, BotEventDeliveryMode::webhook, QString("x")), badHook);
}

TEST(WebhookValidatorsTest, CreateAndUpdateChecks)
{
    // Fills a draft with only the members under test and runs the static check on it, so no use
    // case object is needed. Without a third argument the icon stays unset, which is accepted.
    const auto create
        = [](std::optional<QString> name, std::optional<QString> channel, std::optional<QString> icon = std::nullopt) {
              WebhookDraft draft;
              draft.name = std::move(name);
              draft.channelId = std::move(channel);
              draft.iconUrl = std::move(icon);
              return CreateWebhookUseCase::check(draft);
          };
    EXPECT_EQ(create(QString(80, 'w'), "c1"), std::nullopt);
    EXPECT_EQ(create(QString(81, 'w'), "c1"), QString("Название не должно превышать 80 символов"));
    EXPECT_EQ(create("   ", "c1"), QString("Название webhook обязательно"));
    // The channel is checked for content and not just for presence, so a single space counts as no
    // channel.
    EXPECT_EQ(create("CI", " "), QString("Необходимо выбрать канал"));
    EXPECT_EQ(create("CI", "c1", "cdn.example/i.png"), QString("Некорректный URL иконки"));
    EXPECT_EQ(create("CI", "c1", "data:image/png"), std::nullopt) << "any scheme passes";
    EXPECT_EQ(create("CI", "c1", ""), std::nullopt);

    // In an update an unset member means "no change", so the missing channel is no error here. A
    // name that is present but blank is still refused, with a wording of its own.
    WebhookDraft update;
    update.name = "   ";
    EXPECT_EQ(UpdateWebhookUseCase::check(update), QString("Название webhook не может быть пустым"));
    update.name = QString(81, 'w');
    EXPECT_EQ(UpdateWebhookUseCase::check(update), QString("Название не должно превышать 80 символов"));
    // The name must go back to unset, as the 81 letters would still be reported and hide the
    // result for the icon.
    update.name.reset();
    update.iconUrl = "cdn.example/i.png";
    EXPECT_EQ(UpdateWebhookUseCase::check(update), std::nullopt) << "the icon is not checked on update";
}

TEST(OutgoingValidatorsTest, UrlsKeywordsAndTriggers)
{
    // Being well formed is judged apart from the scheme: a complete http address is told to use
    // HTTPS, while "hooks.example/out" without a scheme and "https:/out" without a host are called
    // incorrect. The scheme may be written in capitals.
    runTable({ { "https://hooks.example/out", std::nullopt }, { "HTTPS://hooks.example/out", std::nullopt },
                 { "http://hooks.example/out", QString("URL должен использовать HTTPS") },
                 { "hooks.example/out", QString("Некорректный URL") }, { "https:/out", QString("Некорректный URL") },
                 { "  ", QString("URL обязателен") } },
        [](const QString &text) { return outgoing_validators::validateUrl(text); });

    QStringList many;
    // Each turn adds two words, 42 in all, and the cut below leaves 21, one over the limit of 20.
    // The list opens with the one-letter "k", which is too short by itself, so getting the count
    // message proves that the number is checked before the lengths.
    for (int i = 0; i < 21; ++i)
        many << QString("k") << QString("w%1").arg(i);
    many = many.mid(0, 21);
    struct TriggerCase
    {
        const char *name;
        TriggerMode mode;
        std::optional<TriggerConfig> config;
        std::optional<QString> message;
    };
    // Keywords are measured after trimming: " x " shrinks to one letter and fails although
    // "deploy" before it is fine, so a valid first word does not end the check. The upper limit is
    // crossed with 101 letters where 100 is the maximum.
    const std::vector<TriggerCase> cases {
        { "all without config", TriggerMode::all, std::nullopt, std::nullopt },
        { "kind mismatch", TriggerMode::keywords, TriggerConfig(TriggerConfigMention { "b" }),
            QString("Конфигурация триггера не соответствует выбранному режиму") },
        { "no keywords", TriggerMode::keywords, TriggerConfig(TriggerConfigKeywords {}),
            QString("Добавьте хотя бы одно ключевое слово") },
        { "21 keywords before lengths", TriggerMode::keywords, TriggerConfig(TriggerConfigKeywords { many, false }),
            QString("Не более 20 ключевых слов") },
        { "second trims short", TriggerMode::keywords,
            TriggerConfig(TriggerConfigKeywords { { "deploy", " x " }, false }),
            QString("Ключевое слово должно быть длиной от 2 символов") },
        { "too long", TriggerMode::keywords, TriggerConfig(TriggerConfigKeywords { { QString(101, 'k') }, false }),
            QString("Ключевое слово не должно превышать 100 символов") },
        { "mention without bot", TriggerMode::mention, TriggerConfig(TriggerConfigMention { " " }),
            QString("Выберите бота для режима \"Упоминание\"") },
        { "mention", TriggerMode::mention, TriggerConfig(TriggerConfigMention { "b1" }), std::nullopt },
    };
    for (const TriggerCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outgoing_validators::validateTrigger(c.mode, c.config), c.message);
    }
}

// The prepare functions return a variant: either the cleaned draft that is to be sent or the
// message of the rule that failed.
TEST(OutgoingValidatorsTest, CreateAndUpdatePrepareWhatIsSent)
{
    // The padded name and address and the blank description make trimming visible in the result.
    // The context size of 0 is accepted only because context is switched off.
    const auto draftOf = [](QList<T> types, TriggerMode mode, TriggerConfig config) {
        OutgoingWebhookDraft draft;
        draft.name = " CI ";
        draft.url = " https://hooks.example/out ";
        draft.description = "   ";
        draft.eventTypes = std::move(types);
        draft.trigger = mode;
        draft.triggerConfig = std::move(config);
        draft.includeContext = false;
        draft.contextSize = 0;
        return draft;
    };
    // Reactions only: the empty keyword trigger is dropped for `all`.
    auto prepared = CreateOutgoingWebhookUseCase::prepare(
        draftOf({ T::reactionAdded }, TriggerMode::keywords, TriggerConfigKeywords {}));
    // This has to hold first, since std::get throws when the variant holds the message instead.
    ASSERT_TRUE(std::holds_alternative<OutgoingWebhookDraft>(prepared));
    const OutgoingWebhookDraft sent = std::get<OutgoingWebhookDraft>(prepared);
    EXPECT_EQ(sent.trigger, TriggerMode::all);
    EXPECT_EQ(sent.triggerConfig, TriggerConfig(TriggerConfigAll {}));
    EXPECT_EQ(sent.name, QString("CI"));
    EXPECT_EQ(sent.url, QString("https://hooks.example/out"));
    // A blank description becomes an empty text that is present, not an unset member.
    EXPECT_EQ(sent.description, QString(""));
    EXPECT_EQ(sent.contextSize, 0);

    struct Case
    {
        const char *name;
        OutgoingWebhookDraft draft;
        QString message;
    };
    // The size is still the 0 set by draftOf; switching context on brings it under the range of 1
    // to 50, and the same number now fails.
    OutgoingWebhookDraft context = draftOf({ T::messageCreated }, TriggerMode::all, TriggerConfigAll {});
    context.includeContext = true;
    OutgoingWebhookDraft longName = draftOf({ T::messageCreated }, TriggerMode::all, TriggerConfigAll {});
    longName.name = QString(81, 'n');
    // Each draft breaks one rule, so the table does not depend on the order of the checks. The
    // first two rows use messageCreated because their trigger has to be examined; with reactions
    // alone it would be replaced by all.
    const std::vector<Case> failing {
        { "mention without bot", draftOf({ T::messageCreated }, TriggerMode::mention, TriggerConfigMention {}),
            "Выберите бота для режима \"Упоминание\"" },
        { "mismatch", draftOf({ T::messageCreated }, TriggerMode::keywords, TriggerConfigMention { "b" }),
            "Конфигурация триггера не соответствует выбранному режиму" },
        { "context 0 when on", context, "Размер контекста должен быть от 1 до 50" },
        { "no events", draftOf({}, TriggerMode::all, TriggerConfigAll {}), "Выберите хотя бы одно событие" },
        { "81 characters", longName, "Название не должно превышать 80 символов" },
    };
    for (const Case &c : failing) {
        SCOPED_TRACE(c.name);
        const auto outcome = CreateOutgoingWebhookUseCase::prepare(c.draft);
        ASSERT_TRUE(std::holds_alternative<QString>(outcome));
        EXPECT_EQ(std::get<QString>(outcome), c.message);
    }

    // Name, address and events stay unset and are not demanded, unlike on creation.
    OutgoingWebhookDraft update;
    update.includeContext = false;
    update.contextSize = 30;
    update.description = "   ";
    const auto updated = UpdateOutgoingWebhookUseCase::prepare(update);
    ASSERT_TRUE(std::holds_alternative<OutgoingWebhookDraft>(updated));
    // With context switched off the given size of 30 is not sent on but reset to 0.
    EXPECT_EQ(std::get<OutgoingWebhookDraft>(updated).contextSize, 0);
    EXPECT_EQ(std::get<OutgoingWebhookDraft>(updated).description, QString("")) << "clears the description";
}
