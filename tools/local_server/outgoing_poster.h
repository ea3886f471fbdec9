#pragma once

#include "messaging/messaging_model.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <functional>

namespace local_server {

// Posts outgoing webhook deliveries to their loopback receivers and hands
// each answer back. A receiver is reached over plain HTTP on its port: the
// local server holds no certificate store to check a loopback one with, and
// it never posts beyond the machine.
class OutgoingPoster : public QObject
{
public:
    // The receiver's status, or 0 with the reason; the time taken; its body.
    using Answer = std::function<void(
        const QString &deliveryId, int httpStatus, qint64 durationMs, const QString &error, const QByteArray &body)>;
    static constexpr int kTimeoutMs = 10'000;

    explicit OutgoingPoster(Answer answer);
    void post(const messaging_server::Model::OutgoingPost &post);

private:
    QNetworkAccessManager _network;
    Answer _answer;
};

} // namespace local_server
