#pragma once

#include "domain/entities/outgoing_webhook.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How a bot hears the space's events.
enum class BotEventDeliveryMode { none, poll, webhook };

namespace bot_delivery_mode {
QString wire(BotEventDeliveryMode mode);
// Exact match; anything else (or nothing) is `none`.
BotEventDeliveryMode fromWire(const std::optional<QString> &text);
} // namespace bot_delivery_mode

// One bot of a space. Never holds its token or signing secret.
struct BotAccount
{
    QString id;
    QString spaceId;
    QString name; // the lower-case handle
    std::optional<QString> displayName;
    QString description;
    std::optional<QString> avatarUrl;
    bool isActive = true;
    qint64 messageCount = 0;
    QString createdBy;
    QDateTime createdAt;
    QDateTime updatedAt;
    BotEventDeliveryMode eventDeliveryMode = BotEventDeliveryMode::none;
    QList<OutgoingWebhookEventType> eventTypes;
    QStringList channelIds; // empty: every text channel
    std::optional<QString> webhookUrl; // kept only when not blank

    // A member of the wrong JSON type throws json::TypeError.
    static BotAccount fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // The display name when set and not empty, else the handle.
    QString resolvedDisplayName() const;
    QString toString() const;

    bool operator==(const BotAccount &other) const { return id == other.id; }
};

// The reply to a create: the token and the secret are shown once, never kept.
struct BotCreationResult
{
    BotAccount bot;
    QString token;
    std::optional<QString> webhookSigningSecret; // none when blank

    static BotCreationResult fromJson(const QJsonObject &payload);
};

struct BotTokenRegenerationResult
{
    BotAccount bot;
    QString token;

    static BotTokenRegenerationResult fromJson(const QJsonObject &payload);
};
