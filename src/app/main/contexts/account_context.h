/*
 * Groups the account's state holders and use cases into one struct, which accountContext() fills
 * from the service locator. The holders are plain references, so whoever owns them must outlive
 * this struct; the use cases are shared pointers, so the struct keeps those alive itself. Forward
 * declarations are enough here because references and shared pointers can both name incomplete
 * types.
 */
#pragma once

#include <memory>

class AccountDeletionProvider;
class AppearanceProvider;
class AuthProvider;
class ChatSettingsProvider;
class ConnectionStatusProvider;
class EmailVerificationProvider;
class ForgotPasswordUseCase;
class GetCurrentUserProfileUseCase;
class ListSessionsUseCase;
class NotificationProvider;
class ResetPasswordUseCase;
class RevokeAllSessionsUseCase;
class RevokeSessionUseCase;
class UpdateProfileUseCase;
class UploadAvatarUseCase;
class WaitForInvitationActivationUseCase;

// The signed-in user's own state: signing in and out, the profile, devices,
// notification settings and appearance.
struct AccountContext
{
    AuthProvider &auth;
    EmailVerificationProvider &emailVerification;
    AccountDeletionProvider &accountDeletion;
    ConnectionStatusProvider &connectionStatus;
    NotificationProvider &notifications;
    AppearanceProvider &appearance;
    ChatSettingsProvider &chatSettings;

    // accountContext() sets these members with designated initialisers, which C++ accepts only in
    // declaration order, so a reordering here has to be repeated there.
    struct UseCases
    {
        std::shared_ptr<WaitForInvitationActivationUseCase> waitForActivation;
        std::shared_ptr<ForgotPasswordUseCase> forgotPassword;
        std::shared_ptr<ResetPasswordUseCase> resetPassword;
        std::shared_ptr<ListSessionsUseCase> listSessions;
        std::shared_ptr<RevokeSessionUseCase> revokeSession;
        std::shared_ptr<RevokeAllSessionsUseCase> revokeAllSessions;
        std::shared_ptr<GetCurrentUserProfileUseCase> currentUserProfile;
        std::shared_ptr<UpdateProfileUseCase> updateProfile;
        std::shared_ptr<UploadAvatarUseCase> uploadAvatar;
    } useCases;
};
