#include "presentation/providers/rtc_provider.h"

RtcProvider::RtcProvider(QObject *parent)
    : QObject(parent)
{
}

RtcProvider::~RtcProvider() = default;

std::optional<QString> RtcProvider::activeRoomForConversation(const QString &) const
{
    return std::nullopt;
}

bool RtcProvider::hasActiveCallInConversation(const QString &conversationId) const
{
    return _status != RtcStatus::idle && _conversationId == conversationId;
}

std::optional<QString> RtcProvider::currentVoiceChannelConversationId() const
{
    if (_status == RtcStatus::idle || _status == RtcStatus::ended)
        return std::nullopt;
    return _conversationId;
}

QCoro::Task<> RtcProvider::joinVoiceChannel(QString conversationId)
{
    // No call engine yet: joining leaves the user where they are.
    Q_UNUSED(conversationId)
    co_return;
}
