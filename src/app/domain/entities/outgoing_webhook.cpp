/*
 * Models outgoing webhooks, their triggers and their deliveries as read from JSON, and supplies
 * the wire names, labels and colours that go with them. Two static tables, one for event types and
 * one for delivery statuses, are searched by wire text when reading and indexed by enumerator when
 * writing or labelling. OutgoingWebhook::fromJson() reads the trigger mode first, because the mode
 * decides how the separate trigger configuration text is parsed. The results of creating, rotating
 * and testing a webhook all reuse that reader for the webhook object inside their payload.
 */
#include "domain/entities/outgoing_webhook.h"

#include "domain/entities/integration_json.h"

#include <QJsonDocument>

#include <array>

namespace {

// One row of the event table. The pointers refer to string literals, so they stay valid for the
// whole run and nobody frees them.
struct EventTypeInfo
{
    OutgoingWebhookEventType type;
    const char *wire;
    const char *label;
    const char *description;
    // Set for created and updated messages but not for deleted ones; through anyMessageEvent() it
    // decides whether a webhook supports a trigger configuration.
    bool isMessageEvent;
    // Keeps the event out of selectableValues() while fromWireList() and toWireList() still handle
    // it, so a webhook that already has it does not lose it.
    bool isHidden;
};

const std::array<EventTypeInfo, 9> &eventTypeTable()
{
    using T = OutgoingWebhookEventType;
    // Row order matters: infoOf() uses the enumerator's numeric value as the index, so a row out
    // of step with the enum would give an event the wire name and label of another. A new event
    // needs its row at the matching position and a larger array size.
    static const std::array<EventTypeInfo, 9> table { {
        { T::messageCreated, "MESSAGE_CREATED", "Новое сообщение", "Сообщение опубликовано в канале", true, false },
        { T::messageUpdated, "MESSAGE_UPDATED", "Сообщение изменено", "Автор отредактировал текст сообщения", true,
            false },
        { T::messageDeleted, "MESSAGE_DELETED", "Сообщение удалено", "Сообщение удалено (текст не передаётся)", false,
            false },
        { T::reactionAdded, "REACTION_ADDED", "Реакция добавлена", "Пользователь поставил реакцию", false, false },
        { T::reactionRemoved, "REACTION_REMOVED", "Реакция снята", "Пользователь убрал свою реакцию", false, false },
        { T::conversationCreated, "CONVERSATION_CREATED", "Канал создан", "В пространстве появился новый канал", false,
            false },
        { T::conversationArchived, "CONVERSATION_ARCHIVED", "Канал заархивирован", "Канал перемещён в архив", false,
            false },
        { T::memberJoined, "MEMBER_JOINED", "Участник присоединился", "Новый участник вошёл в пространство", false,
            true },
        { T::memberLeft, "MEMBER_LEFT", "Участник ушёл", "Участник покинул пространство или был исключён", false,
            true },
    } };
    return table;
}

const EventTypeInfo &infoOf(OutgoingWebhookEventType type)
{
    // at() checks the bound, so a value without a row throws std::out_of_range instead of reading
    // past the table.
    return eventTypeTable().at(static_cast<std::size_t>(type));
}

} // namespace

namespace outgoing_event_type {

QList<OutgoingWebhookEventType> allValues()
{
    QList<OutgoingWebhookEventType> out;
    for (const EventTypeInfo &info : eventTypeTable())
        out.append(info.type);
    return out;
}

QList<OutgoingWebhookEventType> selectableValues()
{
    QList<OutgoingWebhookEventType> out;
    for (const EventTypeInfo &info : eventTypeTable()) {
        // Two of the nine rows are hidden, memberJoined and memberLeft, so seven events are
        // offered, in table order.
        if (!info.isHidden)
            out.append(info.type);
    }
    return out;
}

QString wire(OutgoingWebhookEventType type)
{
    // Wire names are plain ASCII, so Latin-1 decoding is enough; the labels and descriptions are
    // Cyrillic and need fromUtf8().
    return QString::fromLatin1(infoOf(type).wire);
}
QString label(OutgoingWebhookEventType type)
{
    return QString::fromUtf8(infoOf(type).label);
}
QString description(OutgoingWebhookEventType type)
{
    return QString::fromUtf8(infoOf(type).description);
}
bool isMessageEvent(OutgoingWebhookEventType type)
{
    return infoOf(type).isMessageEvent;
}
bool isHidden(OutgoingWebhookEventType type)
{
    return infoOf(type).isHidden;
}

QList<OutgoingWebhookEventType> fromWireList(const QJsonValue &value)
{
    QList<OutgoingWebhookEventType> out;
    if (!value.isArray())
        return out;
    const QJsonArray items = value.toArray();
    for (const QJsonValue &item : items) {
        // Entries that are not strings are skipped, and so is a string that matches no row,
        // without an error. ["MESSAGE_CREATED", 5, "OTHER"] gives just messageCreated. A name
        // dropped here is also absent from a later toWireList().
        if (!item.isString())
            continue;
        const QString text = item.toString();
        for (const EventTypeInfo &info : eventTypeTable()) {
            if (text == QLatin1String(info.wire)) {
                // Input order is kept and repeated names are appended again; the break ends the
                // table search, not the loop over the items.
                out.append(info.type);
                break;
            }
        }
    }
    return out;
}

QStringList toWireList(const QList<OutgoingWebhookEventType> &types)
{
    QStringList out;
    for (const OutgoingWebhookEventType type : types)
        out.append(wire(type));
    return out;
}

bool anyMessageEvent(const QList<OutgoingWebhookEventType> &types)
{
    // One message event is enough: messageDeleted with messageUpdated gives true, messageDeleted
    // alone gives false, and so does an empty list.
    return std::any_of(types.cbegin(), types.cend(), [](OutgoingWebhookEventType t) { return isMessageEvent(t); });
}

} // namespace outgoing_event_type

namespace trigger_mode {

QString wire(TriggerMode mode)
{
    switch (mode) {
    case TriggerMode::mention:
        return QStringLiteral("mention");
    case TriggerMode::keywords:
        return QStringLiteral("keywords");
    case TriggerMode::all:
        break;
    }
    return QStringLiteral("all");
}

QString label(TriggerMode mode)
{
    switch (mode) {
    case TriggerMode::mention:
        return QStringLiteral("Упоминание бота");
    case TriggerMode::keywords:
        return QStringLiteral("Ключевые слова");
    case TriggerMode::all:
        break;
    }
    return QStringLiteral("Все сообщения");
}

TriggerMode fromWire(const std::optional<QString> &text)
{
    for (const TriggerMode mode : { TriggerMode::all, TriggerMode::mention, TriggerMode::keywords }) {
        // Comparing against wire() keeps the spelling in one place. The match is exact, so
        // "Mention" ends up as all, just like missing text. A mode missing from this loop's list
        // could be written but not read back.
        if (text && *text == wire(mode))
            return mode;
    }
    return TriggerMode::all;
}

} // namespace trigger_mode

TriggerConfigKeywords TriggerConfigKeywords::copyWith(
    std::optional<QStringList> newKeywords, std::optional<bool> newCaseSensitive) const
{
    // None keeps the current value, while an empty list is a value of its own and clears the
    // keywords.
    return TriggerConfigKeywords { newKeywords.value_or(keywords), newCaseSensitive.value_or(caseSensitive) };
}

namespace trigger_config {

TriggerMode modeOf(const TriggerConfig &config)
{
    if (std::holds_alternative<TriggerConfigMention>(config))
        return TriggerMode::mention;
    if (std::holds_alternative<TriggerConfigKeywords>(config))
        return TriggerMode::keywords;
    // The mode is not stored but follows from the alternative the variant holds, so a config
    // cannot disagree with its own mode. Whatever is neither a mention nor keywords counts as all.
    return TriggerMode::all;
}

bool belongsTo(const TriggerConfig &config, TriggerMode mode)
{
    return modeOf(config) == mode;
}

TriggerConfig emptyFor(TriggerMode mode)
{
    switch (mode) {
    case TriggerMode::mention:
        return TriggerConfigMention {};
    case TriggerMode::keywords:
        return TriggerConfigKeywords {};
    case TriggerMode::all:
        break;
    }
    return TriggerConfigAll {};
}

TriggerConfig fromJsonString(TriggerMode mode, const std::optional<QString> &text)
{
    QJsonObject object;
    // Missing, blank or unparsable text, and JSON that is not an object, all leave the object
    // empty, so the caller gets a configuration built from fallbacks instead of an error.
    const QString trimmed = text.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            object = document.object();
    }
    // The mode chooses the result, not the text: for mention mode, a text holding just keywords
    // still gives a TriggerConfigMention, and the keywords are ignored.
    switch (mode) {
    case TriggerMode::keywords:
        return TriggerConfigKeywords { integration_json::textItems(object.value(QStringLiteral("keywords"))),
            json::boolean(object, QStringLiteral("case_sensitive"), false) };
    case TriggerMode::mention:
        return TriggerConfigMention { json::string(object, QStringLiteral("bot_id")) };
    case TriggerMode::all:
        break;
    }
    return TriggerConfigAll {};
}

QString toJsonString(const TriggerConfig &config)
{
    QJsonObject object;
    if (const auto *keywords = std::get_if<TriggerConfigKeywords>(&config)) {
        object.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(keywords->keywords));
        object.insert(QStringLiteral("case_sensitive"), keywords->caseSensitive);
    } else if (const auto *mention = std::get_if<TriggerConfigMention>(&config)) {
        object.insert(QStringLiteral("bot_id"), mention->botId);
    } else {
        // The all mode has nothing to configure and gives a null string, not "{}";
        // fromJsonString() accepts that and returns TriggerConfigAll for the same mode.
        return QString();
    }
    // Compact output stays on one line: the keyword "bug" with case sensitivity on gives
    // {"case_sensitive":true,"keywords":["bug"]}.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace trigger_config

OutgoingWebhook OutgoingWebhook::fromJson(const QJsonObject &json)
{
    OutgoingWebhook w;
    // This has to come before triggerConfig below, which is parsed according to w.trigger.
    w.trigger = trigger_mode::fromWire(json::optionalString(json, QStringLiteral("trigger")));
    w.id = json::string(json, QStringLiteral("id"));
    w.spaceId = json::string(json, QStringLiteral("space_id"));
    w.name = json::string(json, QStringLiteral("name"));
    w.description = json::string(json, QStringLiteral("description"));
    w.url = json::string(json, QStringLiteral("url"));
    w.createdBy = json::string(json, QStringLiteral("created_by"));
    w.eventTypes = outgoing_event_type::fromWireList(
        json::optionalArray(json, QStringLiteral("event_types")).value_or(QJsonArray()));
    w.channelIds
        = integration_json::textItems(json::optionalArray(json, QStringLiteral("channel_ids")).value_or(QJsonArray()));
    // The configuration arrives as JSON text inside a string member, so it goes through a second
    // parse of its own.
    w.triggerConfig
        = trigger_config::fromJsonString(w.trigger, json::optionalString(json, QStringLiteral("trigger_config_json")));
    w.includeContext = json::boolean(json, QStringLiteral("include_context"), false);
    // A webhook counts as active unless the JSON says otherwise; isAutoDisabled() depends on this
    // flag.
    w.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    w.contextSize = json::wholeNumber(json, QStringLiteral("context_size"), 10);
    w.consecutiveFailures = json::wholeNumber(json, QStringLiteral("consecutive_failures"), 0);
    w.disabledReason = json::optionalString(json, QStringLiteral("disabled_reason"));
    w.createdAt = integration_json::timeOrNow(json, QStringLiteral("created_at"));
    w.updatedAt = integration_json::timeOrNow(json, QStringLiteral("updated_at"));
    w.lastDeliveryAt = integration_json::timeOrNone(json, QStringLiteral("last_delivery_at"));
    return w;
}

bool OutgoingWebhook::isAutoDisabled() const
{
    // The reason must contain both words, in either order and in lower case: "auto_disabled: 5
    // failures" matches, "Auto failure" does not. An active webhook gives false even if an old
    // reason is still set.
    return !isActive && disabledReason && disabledReason->contains(QLatin1String("auto"))
        && disabledReason->contains(QLatin1String("failure"));
}

bool OutgoingWebhook::supportsTriggerConfig() const
{
    return outgoing_event_type::anyMessageEvent(eventTypes);
}

OutgoingWebhook OutgoingWebhook::switchedOff(const std::optional<QString> &reason) const
{
    OutgoingWebhook copy = *this;
    copy.isActive = false;
    // The reason is replaced even by none, so an earlier one does not survive. The other members,
    // the failure count among them, are carried over, and the object itself is unchanged.
    copy.disabledReason = reason;
    return copy;
}

OutgoingWebhookCreationResult OutgoingWebhookCreationResult::fromJson(const QJsonObject &payload)
{
    // The signing secret stands beside the webhook object in the payload, not inside it, so
    // OutgoingWebhook itself does not carry it. The braces are evaluated left to right: if reading
    // the webhook throws, the secret is not read.
    return { OutgoingWebhook::fromJson(integration_json::objectOrEmpty(payload, QStringLiteral("webhook"))),
        json::string(payload, QStringLiteral("signing_secret")) };
}

OutgoingWebhookRotationResult OutgoingWebhookRotationResult::fromJson(const QJsonObject &payload)
{
    return { OutgoingWebhook::fromJson(integration_json::objectOrEmpty(payload, QStringLiteral("webhook"))),
        json::string(payload, QStringLiteral("signing_secret")) };
}

OutgoingWebhookTestResult OutgoingWebhookTestResult::fromJson(const QJsonObject &payload)
{
    OutgoingWebhookTestResult result;
    result.webhook = OutgoingWebhook::fromJson(integration_json::objectOrEmpty(payload, QStringLiteral("webhook")));
    result.httpStatus = json::wholeNumber(payload, QStringLiteral("http_status"), 0);
    result.durationMs = json::wholeNumber(payload, QStringLiteral("duration_ms"), 0);
    const std::optional<QString> error = json::optionalString(payload, QStringLiteral("error"));
    // A blank error counts as no error, so callers can test result.error alone. Text that is not
    // blank is stored untrimmed.
    if (error && !error->trimmed().isEmpty())
        result.error = error;
    return result;
}

namespace outgoing_delivery_status {

namespace {
struct StatusInfo
{
    OutgoingDeliveryStatus status;
    const char *wire;
    const char *label;
    quint32 color;
};
// Rows must follow the enumerators' order here too, since statusInfo() indexes by numeric value.
// The three unfinished states, pending, in flight and retrying, share the warning colour, and
// failed and dead letter share the error colour.
const std::array<StatusInfo, 6> &statusTable()
{
    using S = OutgoingDeliveryStatus;
    using namespace integration_colors;
    static const std::array<StatusInfo, 6> table { {
        { S::pending, "pending", "В очереди", kWarning },
        { S::inFlight, "in_flight", "Отправляется", kWarning },
        { S::delivered, "delivered", "Доставлено", kSuccess },
        { S::retrying, "retrying", "Повтор", kWarning },
        { S::failed, "failed", "Ошибка", kError },
        { S::deadLetter, "dead_letter", "Не доставлено", kError },
    } };
    return table;
}
const StatusInfo &statusInfo(OutgoingDeliveryStatus status)
{
    return statusTable().at(static_cast<std::size_t>(status));
}
} // namespace

OutgoingDeliveryStatus fromWire(const std::optional<QString> &text)
{
    for (const StatusInfo &info : statusTable()) {
        if (text && *text == QLatin1String(info.wire))
            return info.status;
    }
    // Missing or unknown text reads as failed, so a status this table does not know shows as an
    // error and not as still waiting. The match is exact: "IN_FLIGHT" is unknown, "in_flight" is
    // not.
    return OutgoingDeliveryStatus::failed;
}

QString wire(OutgoingDeliveryStatus status)
{
    return QString::fromLatin1(statusInfo(status).wire);
}
QString label(OutgoingDeliveryStatus status)
{
    return QString::fromUtf8(statusInfo(status).label);
}
quint32 color(OutgoingDeliveryStatus status)
{
    return statusInfo(status).color;
}

} // namespace outgoing_delivery_status

OutgoingWebhookDelivery OutgoingWebhookDelivery::fromJson(const QJsonObject &json)
{
    // Carried but not kept; still checked, like every member.
    json::optionalString(json, QStringLiteral("id"));
    json::optionalString(json, QStringLiteral("webhook_id"));
    json::optionalString(json, QStringLiteral("conversation_id"));
    OutgoingWebhookDelivery d;
    // The event type is taken as text without a lookup in the event table, so a delivery keeps a
    // name that fromWireList() would drop.
    d.eventType = json::string(json, QStringLiteral("event_type"));
    d.status = outgoing_delivery_status::fromWire(json::optionalString(json, QStringLiteral("status")));
    d.attemptCount = json::wholeNumber(json, QStringLiteral("attempt_count"), 0);
    d.httpStatus = json::wholeNumber(json, QStringLiteral("http_status"), 0);
    d.durationMs = json::wholeNumber(json, QStringLiteral("duration_ms"), 0);
    d.errorReason = json::optionalString(json, QStringLiteral("error_reason"));
    d.bodyPreview = json::optionalString(json, QStringLiteral("body_preview"));
    d.createdAt = integration_json::timeOrNow(json, QStringLiteral("created_at"));
    d.nextAttemptAt = integration_json::timeOrNone(json, QStringLiteral("next_attempt_at"));
    return d;
}
