#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The events a subscription (an outgoing webhook or a bot) can carry, in the
// order the chips show them.
enum class OutgoingWebhookEventType {
    messageCreated,
    messageUpdated,
    messageDeleted,
    reactionAdded,
    reactionRemoved,
    conversationCreated,
    conversationArchived,
    memberJoined,
    memberLeft,
};

namespace outgoing_event_type {
QList<OutgoingWebhookEventType> allValues();
// The values offered for choosing: all but the member events.
QList<OutgoingWebhookEventType> selectableValues();
QString wire(OutgoingWebhookEventType type);
QString label(OutgoingWebhookEventType type);
QString description(OutgoingWebhookEventType type);
// Only created and updated messages: a trigger filter applies to them.
bool isMessageEvent(OutgoingWebhookEventType type);
bool isHidden(OutgoingWebhookEventType type);
// Texts matching a wire name exactly, in order; anything else is dropped.
QList<OutgoingWebhookEventType> fromWireList(const QJsonValue &value);
QStringList toWireList(const QList<OutgoingWebhookEventType> &types);
bool anyMessageEvent(const QList<OutgoingWebhookEventType> &types);
} // namespace outgoing_event_type

enum class TriggerMode { all, mention, keywords };

namespace trigger_mode {
QString wire(TriggerMode mode);
QString label(TriggerMode mode);
// Exact match; anything else is `all`.
TriggerMode fromWire(const std::optional<QString> &text);
} // namespace trigger_mode

struct TriggerConfigAll
{
    bool operator==(const TriggerConfigAll &) const = default;
};

struct TriggerConfigMention
{
    QString botId; // empty: no bot chosen yet
    bool operator==(const TriggerConfigMention &) const = default;
};

struct TriggerConfigKeywords
{
    QStringList keywords; // order matters for equality
    bool caseSensitive = false;

    TriggerConfigKeywords copyWith(
        std::optional<QStringList> newKeywords, std::optional<bool> newCaseSensitive = std::nullopt) const;
    bool operator==(const TriggerConfigKeywords &) const = default;
};

// The settings of a trigger; each kind belongs to one mode.
using TriggerConfig = std::variant<TriggerConfigAll, TriggerConfigMention, TriggerConfigKeywords>;

namespace trigger_config {
TriggerMode modeOf(const TriggerConfig &config);
bool belongsTo(const TriggerConfig &config, TriggerMode mode);
// The empty config of a mode.
TriggerConfig emptyFor(TriggerMode mode);
// The config carried as JSON text; a broken or non-object text reads as the
// empty object. A present member of the wrong type throws json::TypeError.
TriggerConfig fromJsonString(TriggerMode mode, const std::optional<QString> &text);
// Keywords and mention as compact JSON text, `all` as the empty text.
QString toJsonString(const TriggerConfig &config);
} // namespace trigger_config

// One outgoing webhook of a space. Never holds the signing secret.
struct OutgoingWebhook
{
    QString id;
    QString spaceId;
    QString name;
    QString description;
    QString url;
    QList<OutgoingWebhookEventType> eventTypes;
    QStringList channelIds; // empty: every channel of the space
    TriggerMode trigger = TriggerMode::all;
    TriggerConfig triggerConfig = TriggerConfigAll {};
    bool includeContext = false;
    int contextSize = 10;
    bool isActive = true;
    std::optional<QString> disabledReason;
    int consecutiveFailures = 0;
    QString createdBy;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> lastDeliveryAt;

    // A member of the wrong JSON type throws json::TypeError.
    static OutgoingWebhook fromJson(const QJsonObject &json);

    // Off after repeated delivery failures: the reason names both.
    bool isAutoDisabled() const;
    bool supportsTriggerConfig() const;
    // Marked off with the given reason, everything else kept.
    OutgoingWebhook switchedOff(const std::optional<QString> &reason) const;

    bool operator==(const OutgoingWebhook &other) const { return id == other.id; }
};

struct OutgoingWebhookCreationResult
{
    OutgoingWebhook webhook;
    QString signingSecret; // shown once, never stored

    static OutgoingWebhookCreationResult fromJson(const QJsonObject &payload);
};

struct OutgoingWebhookRotationResult
{
    OutgoingWebhook webhook;
    QString signingSecret; // shown once, never stored

    static OutgoingWebhookRotationResult fromJson(const QJsonObject &payload);
};

struct OutgoingWebhookTestResult
{
    OutgoingWebhook webhook;
    int httpStatus = 0;
    int durationMs = 0;
    std::optional<QString> error; // none when blank; otherwise as sent

    static OutgoingWebhookTestResult fromJson(const QJsonObject &payload);
};

enum class OutgoingDeliveryStatus { pending, inFlight, delivered, retrying, failed, deadLetter };

namespace outgoing_delivery_status {
// Exact match; anything else is `failed`.
OutgoingDeliveryStatus fromWire(const std::optional<QString> &text);
QString wire(OutgoingDeliveryStatus status);
QString label(OutgoingDeliveryStatus status);
// ARGB: green, amber or red.
quint32 color(OutgoingDeliveryStatus status);
} // namespace outgoing_delivery_status

struct OutgoingWebhookDelivery
{
    QString eventType;
    OutgoingDeliveryStatus status = OutgoingDeliveryStatus::failed;
    int attemptCount = 0;
    int httpStatus = 0;
    int durationMs = 0;
    std::optional<QString> errorReason;
    std::optional<QString> bodyPreview;
    QDateTime createdAt;
    std::optional<QDateTime> nextAttemptAt;

    static OutgoingWebhookDelivery fromJson(const QJsonObject &json);
};

namespace integration_colors {
inline constexpr quint32 kSuccess = 0xFF57F287;
inline constexpr quint32 kWarning = 0xFFFAA61A;
inline constexpr quint32 kError = 0xFFED4245;
inline constexpr quint32 kAccent = 0xFF2BA9B3;
} // namespace integration_colors
