#pragma once

#include <QPointer>
#include <QToolButton>

class ChannelNotificationPopup;
class NotificationProvider;

// The bell of a conversation's header. Unmuted, it opens the conversation's
// notification popup; muted, it shows the crossed-out bell and a tap unmutes
// at once. It follows the notification state holder.
class NotificationBellButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 20;
    static constexpr int kButtonSize = 36;

    NotificationBellButton(QString conversationId, QString spaceId, QString conversationName,
        NotificationProvider &notifications, QWidget *parent = nullptr);

    const QString &conversationId() const { return _conversationId; }
    const QString &spaceId() const { return _spaceId; }
    const QString &conversationName() const { return _conversationName; }
    bool showsMuted() const { return _muted; }
    // The popup this bell opened last, while it is open.
    ChannelNotificationPopup *popup() const;

    // "Unmute", with " (until HH:mm)" in local time for a mute that ends.
    static QString mutedToolTip(const std::optional<QDateTime> &mutedUntil);

private:
    void refresh();
    void onClicked();

    QString _conversationId;
    QString _spaceId;
    QString _conversationName;
    NotificationProvider &_notifications;
    QPointer<ChannelNotificationPopup> _popup;
    bool _muted = false;
};
