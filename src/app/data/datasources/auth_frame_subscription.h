#pragma once

#include "data/datasources/web_socket_client.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"

#include <memory>

// Feeds the client's unsolicited frames to a use case that must not know the
// client type.
inline WaitForInvitationActivationUseCase::FrameSubscriber
frameSubscriberFor(std::shared_ptr<WebSocketClient> client)
{
    return [client](WaitForInvitationActivationUseCase::FrameListener listener) -> std::function<void()> {
        auto connection = std::make_shared<QMetaObject::Connection>(
            QObject::connect(client.get(), &WebSocketClient::messageReceived, client.get(),
                             [listener](const QJsonObject &frame) { listener(frame); }));
        return [connection] { QObject::disconnect(*connection); };
    };
}
