#pragma once

#include "domain/entities/message_status.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One recipient's status of one message. Two are equal when recipient and
// status are; the times and the error text take no part.
class DeliveryStatus
{
public:
    struct Fields
    {
        QString recipientId {};
        MessageStatus status = MessageStatus::pending;
        std::optional<QDateTime> sentAt {};
        std::optional<QDateTime> deliveredAt {};
        std::optional<QDateTime> readAt {};
        std::optional<QDateTime> failedAt {};
        std::optional<QString> errorMessage {};
    };

    DeliveryStatus() = default;
    explicit DeliveryStatus(Fields fields);

    // Times that cannot be read are none, never an error; other values of the
    // wrong JSON type throw json::TypeError.
    static DeliveryStatus fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &recipientId() const { return _f.recipientId; }
    MessageStatus status() const { return _f.status; }
    const std::optional<QDateTime> &sentAt() const { return _f.sentAt; }
    const std::optional<QDateTime> &deliveredAt() const { return _f.deliveredAt; }
    const std::optional<QDateTime> &readAt() const { return _f.readAt; }
    const std::optional<QDateTime> &failedAt() const { return _f.failedAt; }
    const std::optional<QString> &errorMessage() const { return _f.errorMessage; }

    bool isRead() const { return _f.status == MessageStatus::read; }
    bool isFailed() const { return _f.status == MessageStatus::failed; }

    // The new status always; each given time or text replaces its field.
    // Recipient and sent time never change.
    struct Changes
    {
        std::optional<QDateTime> readAt {};
        std::optional<QDateTime> deliveredAt {};
        std::optional<QDateTime> failedAt {};
        std::optional<QString> errorMessage {};
    };
    [[nodiscard]] DeliveryStatus copyWith(MessageStatus status, const Changes &changes) const;
    [[nodiscard]] DeliveryStatus copyWith(MessageStatus status) const;

    QString toString() const;

    bool operator==(const DeliveryStatus &other) const
    {
        return _f.recipientId == other._f.recipientId && _f.status == other._f.status;
    }

private:
    Fields _f;
};
