#pragma once

#include "domain/entities/message.h"
#include "presentation/widgets/messages/messages_panel.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AuthProvider;
class ConversationsProvider;
class MessagesList;
class MessagesProvider;
class RtcProvider;
class Spinner;
class ThreadProvider;
class QStackedLayout;

// The chat beside a voice channel: the channel's own conversation in a store
// of its own, and the threads off its messages (among them the call thread)
// shown inside the column. The voice channel screen owns it and shows it as
// its side column while it is open.
class VoiceChannelSideChat : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 350;
    // Windows narrower than this hand the chat elsewhere instead of a column.
    static constexpr int kNarrowWindowWidth = 700;
    static constexpr qint64 kScrollToMessageMs = 300;
    static inline const QString kCallThreadTitle = QStringLiteral("Чат звонка");
    static inline const QString kCallThreadSystemType = QStringLiteral("guest_call_thread");

    struct Dependencies
    {
        // The panes' verification banners follow the signed-in user.
        AuthProvider &auth;
        RtcProvider &rtc;
        ConversationsProvider &conversations;
        ThreadProvider &threads;
        // Where the panes' call banners ask for the call screen.
        EventBus &bus;
        // The panes' header bells.
        NotificationProvider &notifications;
        // The three below must be set.
        // Makes the column's own message store; called at most once per screen.
        std::function<std::shared_ptr<MessagesProvider>()> makeStore {};
        // The full-window thread page (thread id, parent conversation id, root).
        std::function<QWidget *(QString threadId, QString parentId, std::optional<Message> root)> threadPage {};
        // What both panes draw and write with (images, hover, text size, the
        // composer, attachments).
        std::function<void(MessagesPanel::Inputs &)> paneServices {};
    };

    VoiceChannelSideChat(QString channelId, Dependencies deps, QWidget *parent = nullptr);
    ~VoiceChannelSideChat() override;

    // The screen's chat control. `narrow`: the window is narrower than
    // kNarrowWindowWidth.
    void openChat(bool narrow);
    bool isOpen() const { return _open; }
    MessagesProvider *store() const { return _store.get(); }

    // The channel pane's close: the column goes, the open thread stays.
    void closeChat();
    // A thread indicator tapped in the channel pane.
    void threadTap(const Message &message);
    // The inline thread's back arrow and close.
    void closeInlineThread();
    const std::optional<Message> &inlineThreadRoot() const { return _inlineRoot; }

    MessagesPanel *channelPane() const { return _channelPane; }
    MessagesPanel *threadPane() const { return _threadPane; }
    bool isShowingThreadProgress() const;
    // The call thread was asked for before its id was known: the chat waits
    // for the anchor message to name it.
    bool isAwaitingCallThread() const { return _awaitingCallThread.has_value(); }

    // The root the thread views show for a call thread whose anchor message
    // need not be loaded: a system row without author.
    static Message callThreadRoot(
        const QString &threadId, const QString &anchorId, const QString &channelId, const QDateTime &startedAt);

signals:
    // The column is to be shown or hidden.
    void openChanged(bool open);
    // The chat went to the main screen: the voice channel screen closes.
    void closeScreenRequested();

private:
    std::optional<QString> anchorId() const;
    // The call thread's conversation: the room's, else the loaded anchor's summary.
    std::optional<QString> callThreadId() const;
    void openCallThread(const QString &threadId, bool narrow);
    // Opens the awaited call thread once its id is known.
    void followCallThread();
    bool isWindowNarrow() const;
    void ensureStore();
    void setOpen(bool open);
    void pushThreadPage(const QString &threadId, const Message &root);
    void refresh();
    void refreshChannelPane();
    void refreshThreadPane();
    Conversation channelRecord() const;
    Conversation inlineThreadRecord() const;
    void scrollToNewest(MessagesList *list);
    void scrollToMessage(MessagesList *list, MessagesProvider *store, const QString &messageId);

    QString _channelId;
    Dependencies _deps;
    std::shared_ptr<MessagesProvider> _store;
    bool _open = false;
    // Set while the call thread waits for its id; true on a narrow window.
    std::optional<bool> _awaitingCallThread;
    std::optional<Message> _inlineRoot;
    std::optional<Message> _chatEditTarget;
    std::optional<Message> _chatReplyTarget;
    std::optional<Message> _threadEditTarget;
    std::optional<Message> _threadReplyTarget;

    QStackedLayout *_stack = nullptr;
    QWidget *_emptyPage = nullptr;
    QWidget *_progressPage = nullptr;
    Spinner *_progress = nullptr;
    QPointer<MessagesPanel> _channelPane;
    QPointer<MessagesPanel> _threadPane;
    QPointer<MessagesList> _chatList;
    QPointer<MessagesList> _threadList;
    // What the shown panes were built for; a change rebuilds them.
    QString _channelPaneKey;
    QPointer<MessagesProvider> _threadPaneStore;
    QString _threadPaneKey;
};
