/*
 * Declares the coroutine requests for user profiles and a user's tags in a space.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/user_repository.h"

#include <QPointer>

class WebSocketClient;

// The user requests over the WebSocket link.
class UserRepositoryImpl : public UserRepository
{
public:
    UserRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<User> getCurrentUserProfile() override;
    // The strings come by value, so the coroutine frame holds its own copies and the caller's may
    // go out of scope while the request is pending.
    QCoro::Task<User> getUserPublicProfile(QString spaceId, QString userId) override;
    QCoro::Task<UpdateProfileResult> updateProfile(
        std::optional<QString> avatarFileId, QString firstName, QString lastName, QString timeZone) override;
    QCoro::Task<UserSpaceTagsData> getUserSpaceTags(QString spaceId, QString userId) override;

private:
    ServerRequest _requests;
    ApiLogger _logger;
};
