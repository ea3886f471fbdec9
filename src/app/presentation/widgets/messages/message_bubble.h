#pragma once

#include "domain/entities/message.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class HoveredMessageProvider;
class NetworkImageCache;
class QLabel;
class UserAvatarWithStatus;

// One message row. The thread views show their root message with it
// read-only: no actions, no thread row, never drawn as the user's own.
class MessageBubble : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 36;

    struct Options
    {
        // Replaces the author's avatar when given.
        std::optional<QString> avatarUrl;
        QString currentUserId;
        QPointer<NetworkImageCache> images;
        QPointer<HoveredMessageProvider> hovered;
    };

    MessageBubble(const Message &message, Options options, QWidget *parent = nullptr);

    const Message &message() const { return _message; }
    QLabel *authorLabel() const { return _author; }
    QLabel *textLabel() const { return _text; }
    QLabel *timeLabel() const { return _time; }
    UserAvatarWithStatus *avatar() const { return _avatar; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshColors();

    Message _message;
    Options _options;
    UserAvatarWithStatus *_avatar = nullptr;
    QLabel *_author = nullptr;
    QLabel *_time = nullptr;
    QLabel *_text = nullptr;
};
