#pragma once

#include "core/errors/api_exception.h"
#include "domain/repositories/user_repository.h"
#include "virtual_clock.h"

#include <QHash>
#include <QStringList>

#include <exception>
#include <optional>

// The signed-in user's profile, or a failure without one; every call first
// yields to the event loop once.
class FakeUserRepository : public UserRepository
{
public:
    std::optional<User> profile;
    int calls = 0;
    // "user.get": the members' profiles by user id; others fail.
    QHash<QString, User> publicProfiles;
    QStringList publicProfileRequests; // "space id/user id"

    QCoro::Task<User> getCurrentUserProfile() override
    {
        co_await yieldOnce();
        ++calls;
        if (!profile)
            throw UnknownApiException(QStringLiteral("profile unavailable"));
        co_return User(*profile);
    }

    QCoro::Task<User> getUserPublicProfile(QString spaceId, QString userId) override
    {
        co_await yieldOnce();
        publicProfileRequests << spaceId + QLatin1Char('/') + userId;
        if (!publicProfiles.contains(userId))
            throw UnknownApiException(QStringLiteral("user not found"));
        co_return User(publicProfiles.value(userId));
    }

    // "user.update_profile": each call's arguments as
    // "avatar|first|last|zone" (avatar "-" when none); a set failure throws.
    QStringList updates;
    std::exception_ptr updateFailure;
    QCoro::Task<UpdateProfileResult> updateProfile(
        std::optional<QString> avatarFileId, QString firstName, QString lastName, QString timeZone) override
    {
        co_await yieldOnce();
        updates << QStringList { avatarFileId.value_or(QStringLiteral("-")), firstName, lastName, timeZone }.join(
            QLatin1Char('|'));
        if (updateFailure)
            std::rethrow_exception(updateFailure);
        if (profile) {
            User::Changes changes;
            changes.firstName = firstName.isEmpty() ? std::nullopt : std::optional<QString>(firstName);
            changes.lastName = lastName.isEmpty() ? std::nullopt : std::optional<QString>(lastName);
            changes.timezone = timeZone.isEmpty() ? std::nullopt : std::optional<QString>(timeZone);
            if (avatarFileId)
                changes.avatarUrl = std::optional<QString>(QStringLiteral("https://files.test/") + *avatarFileId);
            profile = profile->copyWith(changes);
        }
        co_return UpdateProfileResult {};
    }

    // The answer to "user.space_tags"; a failure without one.
    std::optional<UserSpaceTagsData> spaceTags;
    QCoro::Task<UserSpaceTagsData> getUserSpaceTags(QString, QString) override
    {
        co_await yieldOnce();
        ++calls;
        if (!spaceTags)
            throw UnknownApiException(QStringLiteral("space tags unavailable"));
        co_return UserSpaceTagsData(*spaceTags);
    }
};
