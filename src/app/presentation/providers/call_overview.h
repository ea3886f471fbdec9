#pragma once

#include "calls/call_changes.h"
#include "calls/call_session_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// What the pages beside the call (the side panel, the message pane, the
// members page, the main screen) read of it and ask of it: the user's call in
// brief, the rooms running in conversations, a voice channel join and an
// outgoing call. The call pages take the whole holder.
class CallOverview : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CallOverview() override;

    // The user's own call or voice channel.
    virtual RtcStatus status() const = 0;
    virtual std::optional<QString> roomId() const = 0;
    virtual std::optional<QString> conversationId() const = 0;
    // Active, in a conversation that is a known voice channel.
    virtual bool isInVoiceChannel() const = 0;
    // The voice channel the user is in or joining.
    virtual std::optional<QString> currentVoiceChannelConversationId() const = 0;
    virtual MediaActivityType currentMediaActivityType() const = 0;

    // The active room of a conversation, unless it is the user's own call in progress.
    virtual std::optional<QString> activeRoomForConversation(const QString &conversationId) const = 0;
    virtual bool hasActiveCallInConversation(const QString &conversationId) const = 0;

    [[nodiscard]] virtual QCoro::Task<> joinVoiceChannel(QString conversationId) = 0;
    // An outgoing call in a direct chat, or, without one, to `targetUserId`
    // in `spaceId` (the server then creates the chat).
    virtual void startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl, QString displayName,
        std::optional<QString> targetUserId = std::nullopt, std::optional<QString> spaceId = std::nullopt)
        = 0;

signals:
    // What of the call changed; a page repaints only for what it shows.
    void changed(CallChanges what);
};
