#pragma once

#include "core/errors/result.h"
#include "domain/entities/rtc_room.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class CallConsumer;
class CallCore;
class CallMediaControls;
class CallPermissions;
class CallSetup;
struct CallSessionState;

// The user's call operations: start, join, join a voice channel, leave, end,
// decline, switch rooms, the held call, moderation, and back to no call.
class CallActions
{
public:
    static inline const QString kRateLimitText
        = QStringLiteral("Превышен лимит создания голосовых каналов (10 в час). Попробуйте позже.");
    static inline const QString kEmptyRoomText = QStringLiteral("Server returned empty room_id");

    CallActions(CallCore &core, CallPermissions &permissions, CallSetup &setup, CallConsumer &consumer,
        CallMediaControls &controls);

    [[nodiscard]] QCoro::Task<bool> startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl,
        std::optional<QString> displayName, std::optional<QString> spaceId, std::optional<QString> targetUserId);
    [[nodiscard]] QCoro::Task<bool> joinCall(QString roomId);
    [[nodiscard]] QCoro::Task<bool> joinVoiceChannel(QString conversationId);
    [[nodiscard]] QCoro::Task<> leaveCall(bool endCall);
    [[nodiscard]] QCoro::Task<> declineCall(QString roomId);
    [[nodiscard]] QCoro::Task<bool> rejoinRoom(QString roomId, QString conversationId);
    [[nodiscard]] QCoro::Task<> cleanupPreviousRoom();
    [[nodiscard]] QCoro::Task<Result<ModerationResult>> applyModeration(QString targetUserId, ModerationAction action);
    [[nodiscard]] QCoro::Task<> acceptPendingInteraction();
    [[nodiscard]] QCoro::Task<> declinePendingInteraction();
    // No call any more; a held incoming call rings in its place.
    [[nodiscard]] QCoro::Task<> clearState();

private:
    // Leaves on the server; whether the server said the room ended.
    QCoro::Task<bool> leaveOnServer(QString roomId);
    void roomLeft(const std::optional<QString> &conversationId, bool ended);
    QCoro::Task<bool> failStart(QString error, bool stopRingtone);

    CallCore &_core;
    CallSessionState &_state;
    CallPermissions &_permissions;
    CallSetup &_setup;
    CallConsumer &_consumer;
    CallMediaControls &_controls;
    bool _isLeaving = false;
};
