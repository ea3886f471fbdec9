#pragma once

#include "domain/entities/message.h"
#include "presentation/widgets/messages/list/message_list_model.h"
#include "presentation/widgets/messages/list/message_row_layout.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppearanceProvider;
class HoveredMessageProvider;
class MessageAvatarImages;
class NetworkImageCache;
class Timer;

// One message painted as a row of the message list, with the list's own row
// layout. The thread views show their root message with it read-only: no
// actions, no thread row, never drawn as the user's own. Its text can be
// selected and copied, links open, code boxes copy, and hovering it tells
// the hovered-message holder.
class MessageBubble : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kHoverEndMs = 200;

    struct Options
    {
        // Replaces the author's avatar when given.
        std::optional<QString> avatarUrl;
        QString currentUserId;
        QPointer<NetworkImageCache> images;
        QPointer<HoveredMessageProvider> hovered;
        // The chat text size to follow; 14 px without it.
        QPointer<AppearanceProvider> appearance;
    };

    MessageBubble(const Message &message, Options options, QWidget *parent = nullptr);
    ~MessageBubble() override;

    const Message &message() const { return _message; }
    const MessageListModel::RowInfo &rowInfo() const { return _info; }
    const MessageRowGeometry &geometry() const { return _geometry; }
    // The rendered text as plain lines (empty without a body).
    QString bodyText() const;
    // The laid-out body, or none for a row without text.
    MessageBodyLayout *bodyLayout() const { return body(); }
    bool isHovered() const { return _hovered; }
    MessageAvatarImages *avatarImages() const { return _avatars; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshStyle();
    void relayout();
    MessageBodyLayout *body() const;

    Message _message;
    Options _options;
    MessageListModel::RowInfo _info;
    MessageRowStyle _style;
    quint64 _generation = 1;
    mutable MessageContentCache _content { 4 };
    MessageRowGeometry _geometry;
    MessageAvatarImages *_avatars = nullptr;
    bool _hovered = false;
    Timer *_hoverEnd = nullptr;
    MessageBodySelection _selection;
    bool _selecting = false;
};
