#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The wire format: JSON objects in text messages, one per message or several
// separated by line feeds; requests carry "type", "request_id" and an
// optional "payload" object.
namespace local_server::frames {

// Texts longer than this (in UTF-8 bytes) are refused unread.
constexpr qsizetype kMaxTextBytes = 1024 * 1024;

QString encode(const QJsonObject &frame);

// One part of a text message: an object, or why it is not one.
struct Part
{
    std::optional<QJsonObject> object;
    QString error;
};

// The parts in the order they came, so their answers keep that order.
using Decoded = QList<Part>;

Decoded decode(const QString &text);

struct Request
{
    QString type;
    QString requestId;
    QJsonObject payload;
    // Set when the request cannot be served as it stands. `type` and
    // `requestId` are still filled when they were usable, so the refusal can
    // be addressed to the request.
    QString problem;
};

Request readRequest(const QJsonObject &frame);

// "<type>.response" with the payload, or "<type>.error" with it.
QJsonObject reply(const Request &request, bool ok, const QJsonObject &payload);
// An "error" frame for what cannot be answered as a request.
QJsonObject errorFrame(const QString &error, const QString &requestId = QString());

} // namespace local_server::frames
