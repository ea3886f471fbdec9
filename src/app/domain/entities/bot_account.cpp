/*
 * Converts bots and the replies that bring them from JSON, and bots back to JSON under the same
 * keys. The create and token replies hand their nested "bot" object to BotAccount::fromJson(), so
 * a bot is read by the same rules wherever it arrives. Delivery modes pass through wire() and
 * fromWire(), which share one set of spellings. Optional members without a value are left out of
 * the written object instead of being written as null.
 */
#include "domain/entities/bot_account.h"

#include "domain/entities/integration_json.h"

namespace bot_delivery_mode {

QString wire(BotEventDeliveryMode mode)
{
    switch (mode) {
    case BotEventDeliveryMode::poll:
        return QStringLiteral("poll");
    case BotEventDeliveryMode::webhook:
        return QStringLiteral("webhook");
    // Shares the last return with any value outside the enumerators, so the result is a valid wire
    // text in either case.
    case BotEventDeliveryMode::none:
        break;
    }
    return QStringLiteral("none");
}

// Compares against wire() instead of repeating the texts, so a spelling is changed in one place. A
// new mode must also join the list below, or its text would read back as none. Case matters:
// "Poll" gives none.
BotEventDeliveryMode fromWire(const std::optional<QString> &text)
{
    for (const BotEventDeliveryMode mode :
        { BotEventDeliveryMode::none, BotEventDeliveryMode::poll, BotEventDeliveryMode::webhook }) {
        if (text && *text == wire(mode))
            return mode;
    }
    return BotEventDeliveryMode::none;
}

} // namespace bot_delivery_mode

BotAccount BotAccount::fromJson(const QJsonObject &json)
{
    BotAccount bot;
    bot.id = json::string(json, QStringLiteral("id"));
    bot.spaceId = json::string(json, QStringLiteral("space_id"));
    bot.name = json::string(json, QStringLiteral("name"));
    bot.displayName = json::optionalString(json, QStringLiteral("display_name"));
    bot.description = json::string(json, QStringLiteral("description"));
    bot.avatarUrl = json::optionalString(json, QStringLiteral("avatar_url"));
    // A bot whose reply lacks the flag counts as active, matching the member's own default.
    bot.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    bot.messageCount = json::optionalWholeNumber(json, QStringLiteral("message_count")).value_or(0);
    bot.createdBy = json::string(json, QStringLiteral("created_by"));
    bot.createdAt = integration_json::timeOrNow(json, QStringLiteral("created_at"));
    bot.updatedAt = integration_json::timeOrNow(json, QStringLiteral("updated_at"));
    bot.eventDeliveryMode
        = bot_delivery_mode::fromWire(json::optionalString(json, QStringLiteral("event_delivery_mode")));
    // Without the key an empty array is read, so fromWireList() needs no case for absence.
    bot.eventTypes = outgoing_event_type::fromWireList(
        json::optionalArray(json, QStringLiteral("event_types")).value_or(QJsonArray()));
    bot.channelIds = integration_json::textItems(json.value(QStringLiteral("channel_ids")));
    // Trimming serves only the blank test; the address is stored untrimmed, so " x " keeps its
    // spaces while "  " leaves webhookUrl unset.
    const std::optional<QString> webhook = json::optionalString(json, QStringLiteral("webhook_url"));
    if (webhook && !webhook->trimmed().isEmpty())
        bot.webhookUrl = webhook;
    return bot;
}

QJsonObject BotAccount::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("space_id"), spaceId);
    json.insert(QStringLiteral("name"), name);
    // Tests presence only, so a display name that is set but empty is still written.
    if (displayName)
        json.insert(QStringLiteral("display_name"), *displayName);
    json.insert(QStringLiteral("description"), description);
    if (avatarUrl)
        json.insert(QStringLiteral("avatar_url"), *avatarUrl);
    json.insert(QStringLiteral("is_active"), isActive);
    json.insert(QStringLiteral("message_count"), messageCount);
    json.insert(QStringLiteral("created_by"), createdBy);
    json.insert(QStringLiteral("created_at"), DateTimeParser::toIsoString(createdAt));
    json.insert(QStringLiteral("updated_at"), DateTimeParser::toIsoString(updatedAt));
    // Written for each bot, with none as the text "none", not as a missing key.
    json.insert(QStringLiteral("event_delivery_mode"), bot_delivery_mode::wire(eventDeliveryMode));
    json.insert(QStringLiteral("event_types"), QJsonArray::fromStringList(outgoing_event_type::toWireList(eventTypes)));
    json.insert(QStringLiteral("channel_ids"), QJsonArray::fromStringList(channelIds));
    if (webhookUrl && !webhookUrl->isEmpty())
        json.insert(QStringLiteral("webhook_url"), *webhookUrl);
    return json;
}

// Only an empty display name falls back to the handle; one made of spaces is returned as it
// stands.
QString BotAccount::resolvedDisplayName() const
{
    return displayName && !displayName->isEmpty() ? *displayName : name;
}

QString BotAccount::toString() const
{
    return QStringLiteral("BotAccount(id: %1, name: %2, active: %3)")
        .arg(id, name, isActive ? QStringLiteral("true") : QStringLiteral("false"));
}

BotCreationResult BotCreationResult::fromJson(const QJsonObject &payload)
{
    BotCreationResult result;
    result.bot = BotAccount::fromJson(integration_json::objectOrEmpty(payload, QStringLiteral("bot")));
    result.token = json::string(payload, QStringLiteral("token"));
    // Uses the same blank rule as the webhook address, so callers can take a set secret as one
    // with visible text.
    const std::optional<QString> secret = json::optionalString(payload, QStringLiteral("webhook_signing_secret"));
    if (secret && !secret->trimmed().isEmpty())
        result.webhookSigningSecret = secret;
    return result;
}

BotTokenRegenerationResult BotTokenRegenerationResult::fromJson(const QJsonObject &payload)
{
    // The braces fill members in declaration order, bot and then token; the order here must follow
    // the struct.
    return { BotAccount::fromJson(integration_json::objectOrEmpty(payload, QStringLiteral("bot"))),
        json::string(payload, QStringLiteral("token")) };
}
