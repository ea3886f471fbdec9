/*
 * Sends a webhook delivery as an HTTP POST and reports the outcome through the callback given at
 * construction. A target outside the machine is answered within post itself, before anything is
 * sent; other answers come later from the event loop.
 */
#include "local_server/outgoing_poster.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace local_server {

OutgoingPoster::OutgoingPoster(Answer answer)
    : _answer(std::move(answer))
{
    _network.setProxy(QNetworkProxy::NoProxy);
}

void OutgoingPoster::post(const messaging_server::Model::OutgoingPost &post)
{
    QUrl target(post.url);
    const QString host = target.host();
    // The name is compared as text and never looked up; other names do not parse as an address and
    // are refused.
    if (host != QLatin1String("localhost") && !QHostAddress(host).isLoopback()) {
        _answer(post.deliveryId, 0, 0, QStringLiteral("not a loopback target"), {});
        return;
    }
    target.setScheme(QStringLiteral("http"));
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-Quorvelin-Signature", post.signature);
    request.setTransferTimeout(kTimeoutMs);
    QElapsedTimer took;
    took.start();
    QNetworkReply *reply = _network.post(request, post.body);
    const QString deliveryId = post.deliveryId;
    connect(reply, &QNetworkReply::finished, this, [this, reply, deliveryId, took] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means no HTTP response arrived, so only then is the error text passed on; a 404
        // or 500 counts as an answer.
        _answer(deliveryId, status, took.elapsed(), status == 0 ? reply->errorString() : QString(), reply->readAll());
    });
}

} // namespace local_server
