#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One incoming webhook of a space: an address outside tools post messages to.
// Never holds the address or the signing secret, only a token prefix.
struct Webhook
{
    QString id;
    QString spaceId;
    QString name;
    QString description;
    QString channelId;
    std::optional<QString> iconUrl;
    std::optional<QString> iconEmoji;
    bool isActive = true;
    int errorCount = 0;
    int consecutiveFailures = 0;
    std::optional<QString> disabledReason;
    QString createdBy;
    std::optional<QString> tokenPrefix;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> lastDeliveryAt;
    std::optional<bool> defaultPush; // a value that is not a flag reads as none
    bool requireSignature = true; // a value that is not a flag reads as true

    static inline const QString kAutoFailures = QStringLiteral("auto_failures");

    // A member of the wrong JSON type throws json::TypeError (but see above).
    static Webhook fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool isAutoDisabled() const { return !isActive && disabledReason == kAutoFailures; }
    Webhook switchedOff(const QString &reason) const;
    QString toString() const;

    bool operator==(const Webhook &other) const { return id == other.id; }
};

// The replies that carry the address and the secret: shown once, never kept.
struct WebhookCreationResult
{
    Webhook webhook;
    QString webhookUrl;
    QString signingSecret;

    static WebhookCreationResult fromJson(const QJsonObject &payload);
};

struct WebhookTokenRotationResult
{
    Webhook webhook;
    QString webhookUrl;
    QString signingSecret;

    static WebhookTokenRotationResult fromJson(const QJsonObject &payload);
};

struct WebhookTestResult
{
    QString messageId;
    Webhook webhook;

    static WebhookTestResult fromJson(const QJsonObject &payload);
};

// One delivery to an incoming webhook.
struct WebhookDeliveryLog
{
    QDateTime timestamp;
    int httpStatus = 0;
    int responseMs = 0;
    std::optional<QString> error;

    static WebhookDeliveryLog fromJson(const QJsonObject &json);
    QString toString() const;
};
