#pragma once

#include "presentation/widgets/messages/list/messages_list.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class MessagesProvider;
class Timer;

// The main message list's scroll handling: older pages near the top, the
// scroll-to-bottom button, jumps to a message or to the first attention row,
// and the 2 s highlight of the message jumped to. The pane attaches its list;
// until then every operation is safe to call and does nothing.
class MainScreenScrollMixin
{
public:
    static constexpr qint64 kScrollAnimationMs = 300;
    static constexpr qint64 kHighlightMs = 2000;
    static constexpr int kLoadAheadRows = 5;
    // How long a jump waits for the list to show a page just loaded.
    static constexpr qint64 kListSyncLimitMs = 1000;

    // The store whose pages load, the view whose window shows notices, and
    // what to call when the button or the highlight change. The store outlives
    // the mixin.
    MainScreenScrollMixin(MessagesProvider &store, QWidget &screen, std::function<void()> onScrollStateChanged);
    virtual ~MainScreenScrollMixin();

    void initScrollHandling();
    void disposeScrollHandling();
    bool isHandlingScroll() const { return _handling; }

    // The pane's list; a new list keeps the position of the old one when it
    // shows the same conversation.
    void attachList(MessagesList *list);
    bool isListAttached() const { return _list != nullptr; }
    MessagesList *attachedList() const { return _list; }

    bool showScrollToBottom() const { return _showScrollToBottom; }
    const std::optional<QString> &highlightedMessageId() const { return _highlightedMessageId; }

    void onScroll();
    void scrollToBottom(bool animate = true);
    [[nodiscard]] QCoro::Task<> scrollToMessage(QString messageId);
    [[nodiscard]] QCoro::Task<> scrollToAttention();

private:
    void setHighlight(const QString &messageId);
    void changed();
    bool screenShown() const { return _handling && _screen; }

    MessagesProvider &_store;
    QPointer<QWidget> _screen;
    QPointer<MessagesList> _list;
    std::function<void()> _onChanged;
    QMetaObject::Connection _positions;
    bool _handling = false;
    bool _showScrollToBottom = false;
    std::optional<QString> _highlightedMessageId;
    Timer *_highlightTimer = nullptr;
    QString _anchorConversation;
    std::optional<MessageScrollAnchor> _savedAnchor;
    // Lives as long as the mixin; coroutines check it after every wait.
    std::unique_ptr<QObject> _alive;
};
