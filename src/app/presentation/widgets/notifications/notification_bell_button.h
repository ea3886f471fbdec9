#pragma once

#include <QToolButton>

// The bell of a conversation's header. It names the conversation it is for;
// the notification popup it opens arrives with the notification settings.
class NotificationBellButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 20;
    static constexpr int kButtonSize = 36;

    NotificationBellButton(
        QString conversationId, QString spaceId, QString conversationName, QWidget *parent = nullptr);

    const QString &conversationId() const { return _conversationId; }
    const QString &spaceId() const { return _spaceId; }
    const QString &conversationName() const { return _conversationName; }

private:
    void refreshIcon();

    QString _conversationId;
    QString _spaceId;
    QString _conversationName;
};
