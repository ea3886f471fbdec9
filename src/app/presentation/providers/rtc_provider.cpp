#include "presentation/providers/rtc_provider.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/notification_events.h"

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

void RtcProvider::startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl, QString displayName,
    std::optional<QString> targetUserId, std::optional<QString> spaceId)
{
    // No call engine yet: nothing is dialled.
    Q_UNUSED(conversationId)
    Q_UNUSED(imageUrl)
    Q_UNUSED(displayName)
    Q_UNUSED(targetUserId)
    Q_UNUSED(spaceId)
}

void RtcProvider::listenTo(EventBus &bus)
{
    _pushCalls = bus.on<IncomingPushCallEvent>(
        [this](const IncomingPushCallEvent &event) { onIncomingPushCall(event); }, this);
}

void RtcProvider::onIncomingPushCall(const IncomingPushCallEvent &event)
{
    // Ids only: the caller's name stays out of the log.
    consoleDebug(lcPresentation(), QStringLiteral("RtcProvider: no call engine yet, ignored ") + textForm(event));
}
