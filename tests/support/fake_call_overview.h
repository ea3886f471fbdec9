#pragma once

// FakeCallOverview: the call in brief as a test sets it, for the pages beside
// the call. Voice channel joins and outgoing calls are written down; a change
// reaches the pages when the test announces it, with the flags it names.

#include "presentation/providers/call_overview.h"

#include <QHash>
#include <QStringList>

#include <functional>

class FakeCallOverview : public CallOverview
{
public:
    RtcStatus callStatus = RtcStatus::idle;
    std::optional<QString> callRoom;
    std::optional<QString> callConversation;
    bool inVoiceChannel = false;
    std::optional<QString> voiceChannel;
    MediaActivityType activity = MediaActivityType::none;
    // Rooms running in conversations: conversation id to room id.
    QHash<QString, QString> rooms;

    // "conversation id" per join; "conversation|display name|target|space" per call.
    QStringList joined;
    QStringList started;

    RtcStatus status() const override { return callStatus; }
    std::optional<QString> roomId() const override { return callRoom; }
    std::optional<QString> conversationId() const override { return callConversation; }
    bool isInVoiceChannel() const override { return inVoiceChannel; }
    std::optional<QString> currentVoiceChannelConversationId() const override { return voiceChannel; }
    MediaActivityType currentMediaActivityType() const override { return activity; }

    std::optional<QString> activeRoomForConversation(const QString &conversationId) const override
    {
        if (ownCallIn(conversationId) || !rooms.contains(conversationId))
            return std::nullopt;
        return rooms.value(conversationId);
    }
    bool hasActiveCallInConversation(const QString &conversationId) const override
    {
        return ownCallIn(conversationId) || rooms.contains(conversationId);
    }

    QCoro::Task<> joinVoiceChannel(QString conversationId) override
    {
        joined << conversationId;
        co_return;
    }
    void startCall(std::optional<QString> conversationId, std::optional<QString>, QString displayName,
        std::optional<QString> targetUserId, std::optional<QString> spaceId) override
    {
        started << conversationId.value_or(QString()) + QLatin1Char('|') + displayName + QLatin1Char('|')
                + targetUserId.value_or(QString()) + QLatin1Char('|') + spaceId.value_or(QString());
    }

    // Applies `change`, then tells the pages that `what` changed.
    void announce(CallChanges what, const std::function<void(FakeCallOverview &)> &change = {})
    {
        if (change)
            change(*this);
        emit changed(what);
    }

private:
    bool ownCallIn(const QString &conversationId) const
    {
        return callStatus != RtcStatus::idle && callConversation == conversationId;
    }
};
