#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ConversationsProvider;
class MessagesProvider;
class RtcProvider;
class ThreadProvider;
class Message;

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

    struct Dependencies
    {
        RtcProvider *rtc = nullptr;
        ConversationsProvider *conversations = nullptr;
        ThreadProvider *threads = nullptr;
        // Makes the column's own message store; called at most once per screen.
        std::function<std::shared_ptr<MessagesProvider>()> makeStore;
        // The full-window thread page (thread id, parent conversation id, root).
        std::function<QWidget *(QString threadId, QString parentId, std::optional<Message> root)> threadPage;
    };

    VoiceChannelSideChat(QString channelId, Dependencies deps, QWidget *parent = nullptr);
    ~VoiceChannelSideChat() override;

    // The screen's chat control. `narrow`: the window is narrower than
    // kNarrowWindowWidth.
    void openChat(bool narrow);
    bool isOpen() const { return _open; }
    MessagesProvider *store() const { return _store.get(); }

signals:
    // The column is to be shown or hidden.
    void openChanged(bool open);
    // The chat went to the main screen: the voice channel screen closes.
    void closeScreenRequested();

private:
    QString _channelId;
    Dependencies _deps;
    std::shared_ptr<MessagesProvider> _store;
    bool _open = false;
};
