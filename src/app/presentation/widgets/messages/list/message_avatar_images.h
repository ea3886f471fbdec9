#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class Message;
class NetworkImageCache;

// Author avatars of painted rows, from the shared image cache. A row asks
// while it paints: an image in memory comes back at once; otherwise the
// address is requested once and `onArrived` names it when the image is
// there, so the rows showing it repaint. Failed addresses keep the initials.
class MessageAvatarImages : public QObject
{
    Q_OBJECT
public:
    MessageAvatarImages(QPointer<NetworkImageCache> images, std::function<void(const QString &url)> onArrived,
        QObject *parent = nullptr);

    // The address a row shows: the signed-in user's for their own messages,
    // the message's author address otherwise; none for a deleted author.
    static std::optional<QString> addressFor(
        const Message &message, bool own, const std::optional<QString> &ownAvatarUrl);

    // The image at `pixels`, or a null image while it loads or when it cannot.
    QImage image(const QString &url, QSize pixels);
    int requestCount() const { return _requests; }

private:
    QPointer<NetworkImageCache> _images;
    std::function<void(const QString &url)> _onArrived;
    QSet<QString> _asked;
    int _requests = 0;
};
