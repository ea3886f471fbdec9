// The bot, incoming and outgoing webhook records read from server JSON: the
// defaults, the lenient members and the shapes that fail the whole read.
#include "core/json/json_read.h"
#include "core/time/clock.h"
#include "domain/entities/bot_account.h"
#include "domain/entities/outgoing_webhook.h"
#include "domain/entities/webhook.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <vector>

namespace {
using T = OutgoingWebhookEventType;

// A missing timestamp falls back to the current moment, which a test cannot match exactly. A
// distance under one minute in either direction counts as now, measured with the same Clock the
// test can reach.
bool nearNow(const QDateTime &time)
{
    return qAbs(time.msecsTo(Clock::instance().now())) < 60'000;
}
} // namespace

// The trigger is read from two members: "trigger" gives the mode, and "trigger_config_json" holds
// JSON as text that is read according to that mode. An unknown mode becomes all and its config is
// ignored. Config text that is blank, broken or not an object gives the empty config of the chosen
// mode and does not fail the read.
TEST(OutgoingWebhookTest, ReadsEventTypesTriggersAndConfigs)
{
    struct Case
    {
        const char *name;
        QJsonObject json;
        QList<T> types;
        TriggerMode mode;
        TriggerConfig config;
    };
    // Rows without "event_types" expect an empty list. In the first row two of four items survive:
    // the lower-case name and the number 7 are dropped, and the other two keep their order.
    const std::vector<Case> cases {
        { "wire names match exactly; other items drop",
            { { "event_types", QJsonArray { "MESSAGE_CREATED", "message_created", 7, "MEMBER_LEFT" } } },
            { T::messageCreated, T::memberLeft }, TriggerMode::all, TriggerConfigAll {} },
        { "a trigger in other case reads as all, whatever the config",
            { { "trigger", "KEYWORDS" }, { "trigger_config_json", "{\"keywords\":[\"a\"]}" } }, {}, TriggerMode::all,
            TriggerConfigAll {} },
        { "keywords of blanks", { { "trigger", "keywords" }, { "trigger_config_json", "   " } }, {},
            TriggerMode::keywords, TriggerConfigKeywords {} },
        { "keywords of broken JSON", { { "trigger", "keywords" }, { "trigger_config_json", "{nope" } }, {},
            TriggerMode::keywords, TriggerConfigKeywords {} },
        { "keywords of a JSON list", { { "trigger", "keywords" }, { "trigger_config_json", "[1]" } }, {},
            TriggerMode::keywords, TriggerConfigKeywords {} },
        { "keywords keep text items in order",
            { { "trigger", "keywords" },
                { "trigger_config_json", "{\"keywords\":[\"b\",1,\"a\"],\"case_sensitive\":true}" } },
            {}, TriggerMode::keywords, TriggerConfigKeywords { { "b", "a" }, true } },
        { "mention with a null bot", { { "trigger", "mention" }, { "trigger_config_json", "{\"bot_id\":null}" } }, {},
            TriggerMode::mention, TriggerConfigMention { "" } },
        { "mention without config", { { "trigger", "mention" } }, {}, TriggerMode::mention,
            TriggerConfigMention { "" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OutgoingWebhook webhook = OutgoingWebhook::fromJson(c.json);
        EXPECT_EQ(webhook.eventTypes, c.types);
        EXPECT_EQ(webhook.trigger, c.mode);
        // The comparison covers the kind of config as well as its contents, so the keyword rows
        // with unusable text must hold an empty keyword config and not the config of mode all.
        EXPECT_EQ(webhook.triggerConfig, c.config);
    }
}

TEST(OutgoingWebhookTest, DefaultsDerivedFlagsAndWrongTypes)
{
    // An empty object is valid input: every member has a fallback. The context size is 10 even
    // though sending context is off by default.
    const OutgoingWebhook empty = OutgoingWebhook::fromJson({});
    EXPECT_EQ(empty.contextSize, 10);
    EXPECT_TRUE(empty.isActive);
    EXPECT_FALSE(empty.includeContext);
    EXPECT_TRUE(nearNow(empty.createdAt));
    // Unlike the creation time, a missing delivery time stays absent, since a fallback to now
    // would claim a delivery that never happened.
    EXPECT_FALSE(empty.lastDeliveryAt.has_value());

    struct AutoCase
    {
        bool active;
        std::optional<QString> reason;
        bool autoDisabled;
    };
    // Two things are needed together: the webhook is off and the reason is the automatic one.
    // "auto_disabled" shows that starting with "auto_" is not enough, and the last row shows that
    // a reason left on an active webhook does not count.
    for (const AutoCase &c : std::vector<AutoCase> { { false, QString("auto_outgoing_consecutive_failures"), true },
             { false, QString("auto_disabled"), false }, { false, QString("failures"), false },
             { false, std::nullopt, false }, { true, QString("auto_outgoing_consecutive_failures"), false } }) {
        SCOPED_TRACE(c.reason.value_or("none").toStdString());
        OutgoingWebhook webhook;
        webhook.isActive = c.active;
        webhook.disabledReason = c.reason;
        EXPECT_EQ(webhook.isAutoDisabled(), c.autoDisabled);
    }

    OutgoingWebhook deletedOnly;
    deletedOnly.eventTypes = { T::messageDeleted, T::reactionAdded };
    EXPECT_FALSE(deletedOnly.supportsTriggerConfig());
    // One event type that supports triggers is enough: deletions and reactions alone give false,
    // and adding messageUpdated to the same list turns the answer to true.
    deletedOnly.eventTypes.append(T::messageUpdated);
    EXPECT_TRUE(deletedOnly.supportsTriggerConfig());

    // A member of the wrong type fails the whole read, while a wrong item inside the event list is
    // only dropped. The last two rows carry well-formed config text with a wrong type inside, so
    // they throw where broken text would have given an empty config. They also set the trigger,
    // because the config is read only under a matching mode.
    for (const QJsonObject &bad :
        std::vector<QJsonObject> { { { "event_types", "MESSAGE_CREATED" } }, { { "channel_ids", 1 } },
            { { "trigger_config_json", QJsonObject {} } }, { { "is_active", "yes" } }, { { "context_size", "10" } },
            { { "trigger", "keywords" }, { "trigger_config_json", "{\"case_sensitive\":1}" } },
            { { "trigger", "mention" }, { "trigger_config_json", "{\"bot_id\":5}" } } }) {
        SCOPED_TRACE(json::compact(bad).toStdString());
        EXPECT_THROW(OutgoingWebhook::fromJson(bad), json::TypeError);
    }
}

TEST(OutgoingWebhookTest, ConfigEqualityAndWireForms)
{
    // Keyword order is part of equality, so the same words in another order count as a different
    // config.
    EXPECT_NE(TriggerConfig(TriggerConfigKeywords { { "a", "b" }, false }),
        TriggerConfig(TriggerConfigKeywords { { "b", "a" }, false }));
    EXPECT_NE(TriggerConfig(TriggerConfigKeywords { { "a" }, true }),
        TriggerConfig(TriggerConfigKeywords { { "a" }, false }));
    EXPECT_NE(TriggerConfig(TriggerConfigAll {}), TriggerConfig(TriggerConfigKeywords {}));
    // Mode all has nothing to configure and is written as an empty text, not as an empty JSON
    // object.
    EXPECT_EQ(trigger_config::toJsonString(TriggerConfigAll {}), "");
    EXPECT_EQ(trigger_config::toJsonString(TriggerConfigMention { "b1" }), "{\"bot_id\":\"b1\"}");
    // The key order belongs to the expected text: "case_sensitive" comes before "keywords", the
    // sorted order that QJsonObject keeps, although the struct lists them the other way round.
    EXPECT_EQ(trigger_config::toJsonString(TriggerConfigKeywords { { "x", "y" }, true }),
        "{\"case_sensitive\":true,\"keywords\":[\"x\",\"y\"]}");
    EXPECT_EQ(outgoing_event_type::selectableValues().size(), 7);
    // The selectable list is narrower than the enum: memberJoined exists as a value but is not
    // offered.
    EXPECT_FALSE(outgoing_event_type::selectableValues().contains(T::memberJoined));
}

TEST(OutgoingWebhookTest, ReplyRecordsAndDeliveries)
{
    // An error made of blanks counts as no error. Blanks decide only whether there is one: "
    // timeout " below keeps its spaces.
    const OutgoingWebhookTestResult blank = OutgoingWebhookTestResult::fromJson({ { "error", "   " } });
    EXPECT_FALSE(blank.error.has_value());
    // The reply holds no webhook at all, yet the nested record is still built from its defaults.
    EXPECT_EQ(blank.webhook.id, "");
    const OutgoingWebhookTestResult padded
        = OutgoingWebhookTestResult::fromJson({ { "error", " timeout " }, { "http_status", 504 } });
    EXPECT_EQ(padded.error, QString(" timeout "));
    EXPECT_EQ(padded.httpStatus, 504);

    struct StatusCase
    {
        QJsonValue wire;
        OutgoingDeliveryStatus status;
    };
    // An unknown or null status reads as failed and does not throw, so a status added on the
    // server cannot break the list of deliveries.
    for (const StatusCase &c : std::vector<StatusCase> { { "delivered", OutgoingDeliveryStatus::delivered },
             { "dead_letter", OutgoingDeliveryStatus::deadLetter }, { "in_flight", OutgoingDeliveryStatus::inFlight },
             { "FAILED", OutgoingDeliveryStatus::failed }, { "unknown", OutgoingDeliveryStatus::failed },
             { QJsonValue(), OutgoingDeliveryStatus::failed } }) {
        SCOPED_TRACE(json::textForm(c.wire).toStdString());
        EXPECT_EQ(OutgoingWebhookDelivery::fromJson({ { "status", c.wire } }).status, c.status);
    }
    const OutgoingWebhookDelivery bare = OutgoingWebhookDelivery::fromJson({});
    EXPECT_TRUE(nearNow(bare.createdAt));
    EXPECT_FALSE(bare.nextAttemptAt.has_value());
    EXPECT_EQ(outgoing_delivery_status::color(OutgoingDeliveryStatus::retrying), 0xFFFAA61A);
    EXPECT_EQ(outgoing_delivery_status::label(OutgoingDeliveryStatus::deadLetter), "Не доставлено");
    EXPECT_THROW(OutgoingWebhookDelivery::fromJson({ { "webhook_id", 3 } }), json::TypeError);
}

// Members differ in how strict they are. An unknown delivery mode reads as none and a
// "channel_ids" that is no list reads as empty, while a mistyped "is_active" or "event_types"
// throws. The outgoing webhook is stricter with the same key: there a "channel_ids" of the wrong
// type fails the read.
TEST(BotAccountTest, ReadsDefaultsModesAndLenientMembers)
{
    const BotAccount only = BotAccount::fromJson({ { "id", "b1" } });
    EXPECT_EQ(only.name, "");
    EXPECT_TRUE(only.isActive);
    EXPECT_EQ(only.messageCount, 0);
    EXPECT_TRUE(nearNow(only.createdAt));
    EXPECT_TRUE(nearNow(only.updatedAt));
    EXPECT_EQ(only.eventDeliveryMode, BotEventDeliveryMode::none);
    EXPECT_TRUE(only.eventTypes.isEmpty());
    EXPECT_TRUE(only.channelIds.isEmpty());
    EXPECT_FALSE(only.webhookUrl.has_value());

    struct Case
    {
        const char *name;
        QJsonObject json;
        BotEventDeliveryMode mode;
        QStringList channels;
        std::optional<QString> webhook;
        // The display name when it is not empty, otherwise the plain name.
        QString resolved;
    };
    const std::vector<Case> cases {
        { "mode in other case", { { "event_delivery_mode", "Webhook" }, { "name", "ci" } }, BotEventDeliveryMode::none,
            {}, std::nullopt, "ci" },
        { "blank endpoint", { { "event_delivery_mode", "webhook" }, { "webhook_url", "  " }, { "name", "ci" } },
            BotEventDeliveryMode::webhook, {}, std::nullopt, "ci" },
        { "endpoint kept untrimmed", { { "webhook_url", " https://x " }, { "name", "ci" } }, BotEventDeliveryMode::none,
            {}, QString(" https://x "), "ci" },
        { "empty display name falls back", { { "display_name", "" }, { "name", "ci" } }, BotEventDeliveryMode::none, {},
            std::nullopt, "ci" },
        { "display name", { { "display_name", "CI Бот" }, { "name", "ci" } }, BotEventDeliveryMode::none, {},
            std::nullopt, "CI Бот" },
        { "channels as a text", { { "channel_ids", "c1" }, { "name", "ci" } }, BotEventDeliveryMode::none, {},
            std::nullopt, "ci" },
        { "channels keep texts", { { "channel_ids", QJsonArray { "c1", 2, "c3" } }, { "name", "ci" } },
            BotEventDeliveryMode::none, { "c1", "c3" }, std::nullopt, "ci" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BotAccount bot = BotAccount::fromJson(c.json);
        EXPECT_EQ(bot.eventDeliveryMode, c.mode);
        EXPECT_EQ(bot.channelIds, c.channels);
        // A blank endpoint becomes absent, but one with content is kept exactly as sent,
        // surrounding spaces included.
        EXPECT_EQ(bot.webhookUrl, c.webhook);
        EXPECT_EQ(bot.resolvedDisplayName(), c.resolved);
    }
    // The text "true" is not converted to a flag; only a JSON boolean is accepted here.
    EXPECT_THROW(BotAccount::fromJson({ { "is_active", "true" } }), json::TypeError);
    EXPECT_THROW(BotAccount::fromJson({ { "event_types", "MESSAGE_CREATED" } }), json::TypeError);

    const BotCreationResult created
        = BotCreationResult::fromJson({ { "token", "tok" }, { "webhook_signing_secret", "  " } });
    EXPECT_EQ(created.token, "tok");
    // A secret of blanks counts as not given, so callers can test for presence alone.
    EXPECT_FALSE(created.webhookSigningSecret.has_value());
    EXPECT_EQ(created.bot.id, "");
    EXPECT_EQ(BotAccount::fromJson({ { "id", "x" }, { "name", "a" } }).toString(),
        "BotAccount(id: x, name: a, active: true)");
}

// Wrong types are handled per member: "require_signature" and "default_push" fall back to their
// defaults, while "name" and "payload_preview" throw.
TEST(WebhookTest, ReadsFallbacksByTypeAndAutoDisabling)
{
    struct Case
    {
        const char *name;
        QJsonObject json;
        // Stays on unless the server sends a real false; the text "no" leaves the signature
        // required.
        bool requireSignature;
        // Three states: on, off, and nullopt when no usable value came. The number 1 is not a
        // boolean and gives nullopt, not true.
        std::optional<bool> defaultPush;
        bool active;
        // Needs the webhook to be off and the reason to be automatic: "auto_failures" on an active
        // webhook gives false, and so does "manual" on one that is off.
        bool autoDisabled;
    };
    const std::vector<Case> cases {
        { "defaults", {}, true, std::nullopt, true, false },
        { "signature as a text", { { "require_signature", "no" } }, true, std::nullopt, true, false },
        { "signature off", { { "require_signature", false } }, false, std::nullopt, true, false },
        { "push as a number", { { "default_push", 1 } }, true, std::nullopt, true, false },
        { "push on", { { "default_push", true } }, true, true, true, false },
        { "auto-disabled", { { "is_active", false }, { "disabled_reason", "auto_failures" } }, true, std::nullopt,
            false, true },
        { "active with the same reason", { { "is_active", true }, { "disabled_reason", "auto_failures" } }, true,
            std::nullopt, true, false },
        { "off by hand", { { "is_active", false }, { "disabled_reason", "manual" } }, true, std::nullopt, false,
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Webhook webhook = Webhook::fromJson(c.json);
        EXPECT_EQ(webhook.requireSignature, c.requireSignature);
        EXPECT_EQ(webhook.defaultPush, c.defaultPush);
        EXPECT_EQ(webhook.isActive, c.active);
        EXPECT_EQ(webhook.isAutoDisabled(), c.autoDisabled);
    }
    EXPECT_THROW(Webhook::fromJson({ { "name", 5 } }), json::TypeError);
    EXPECT_THROW(WebhookDeliveryLog::fromJson({ { "payload_preview", 5 } }), json::TypeError);

    const WebhookCreationResult created = WebhookCreationResult::fromJson({ { "signing_secret", "s" } });
    EXPECT_EQ(created.webhookUrl, "");
    EXPECT_EQ(created.signingSecret, "s");
    // Starts from an active webhook, the default when "is_active" is missing, so switchedOff has
    // to change the flag and store the reason for the next check to hold.
    const Webhook off = Webhook::fromJson({ { "id", "w1" } }).switchedOff(Webhook::kAutoFailures);
    EXPECT_TRUE(off.isAutoDisabled());
    // Writing and reading back must keep the reason, otherwise an automatic switch-off would look
    // like a manual one after a reload.
    EXPECT_EQ(Webhook::fromJson(off.toJson()).disabledReason, QString("auto_failures"));
}
