/*
 * Picks the avatar address for a message and fetches its image at the size being painted,
 * answering from the cache or with a null image until the load reports back.
 */
#include "presentation/widgets/messages/list/message_avatar_images.h"

#include "domain/entities/message.h"
#include "presentation/services/network_image_cache.h"

#include <QUrl>

MessageAvatarImages::MessageAvatarImages(
    QPointer<NetworkImageCache> images, std::function<void(const QString &url)> onArrived, QObject *parent)
    : QObject(parent)
    , _images(std::move(images))
    , _onArrived(std::move(onArrived))
{
}

std::optional<QString> MessageAvatarImages::addressFor(
    const Message &message, bool own, const std::optional<QString> &ownAvatarUrl)
{
    if (message.authorIsDeleted())
        return std::nullopt;
    // An own message falls back to the author address when no own address is known.
    const std::optional<QString> &url = own && ownAvatarUrl ? ownAvatarUrl : message.authorAvatarUrl();
    if (!url || url->trimmed().isEmpty())
        return std::nullopt;
    return url;
}

QImage MessageAvatarImages::image(const QString &url, QSize pixels)
{
    if (!_images || url.isEmpty() || pixels.isEmpty())
        return {};
    const QUrl address(url);
    if (std::optional<QImage> cached = _images->cached(address, pixels))
        return *cached;
    const QString key = QStringLiteral("%1@%2x%3").arg(url).arg(pixels.width()).arg(pixels.height());
    if (_asked.contains(key))
        return {};
    // The key stays after a failed load, so repaints do not ask for that address and size again.
    _asked.insert(key);
    QPointer<MessageAvatarImages> self(this);
    const bool asked = _images->request(address, pixels, this, [self, url](const QImage &loaded) {
        if (self && !loaded.isNull() && self->_onArrived)
            self->_onArrived(url);
    });
    // Only requests for which the cache returned true are counted.
    if (asked)
        ++_requests;
    return {};
}

#include "moc_message_avatar_images.cpp"
