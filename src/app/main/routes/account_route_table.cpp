#include "main/routes/account_route_table.h"

#include "main/app_context.h"
#include "main/app_initializer.h"
#include "main/routes/spaces_route_table.h"
#include "presentation/navigation/account_routes.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/account_deletion_provider.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/email_verification_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/sessions_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/account/appearance_settings_screen.h"
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/screens/account/security_screen.h"
#include "presentation/screens/auth/email_verification_screen.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/password_recovery_flow_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/screens/auth/registration_flow_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/screens/connection/connection_failure_screen.h"
#include "presentation/screens/debug/debug_logs_screen.h"
#include "presentation/screens/notifications/notification_settings_screen.h"
#include "presentation/services/badge_coordinator.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/users/image_picker.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void registerAccountRoutes(AppNavigator &navigator, AppContexts &ctx)
{
    SessionContext &session = ctx.session;
    navigator.registerRoute(AuthRoutes::welcome, [&session] { return new WelcomeScreen(session.auth); });
    navigator.registerRoute(AuthRoutes::login, [&session] { return new LoginScreen(session.auth); });
    navigator.registerRoute(AuthRoutes::registerForm, [&session] { return new RegisterScreen(session.auth); });
    navigator.registerRoute(AuthRoutes::registration, [&session] {
        return new RegistrationFlowScreen(
            session.auth, session.emailVerification, session.spaces, session.useCases.waitForActivation);
    });
    navigator.registerRoute(AuthRoutes::emailVerification,
        [&session] { return new EmailVerificationScreen({}, true, session.auth, session.emailVerification); });
    navigator.registerRoute(AuthRoutes::passwordRecovery, [&session] {
        return new PasswordRecoveryFlowScreen(session.useCases.forgotPassword, session.useCases.resetPassword);
    });
    navigator.registerRoute(AuthRoutes::gate, [&ctx] { return new AppInitializer(AppInitializer::from(ctx)); });
    // The main screen always sits inside the gate, so that signing out or
    // losing the connection from it leads back through the gate's rules.
    navigator.registerRoute(AuthRoutes::main, [&ctx] { return new AppInitializer(AppInitializer::from(ctx)); });
    navigator.registerRoute(
        AuthRoutes::connectionFailure, [&session] { return new ConnectionFailureScreen(session.auth); });

    // Each security page gets a devices holder of its own, disposed with it.
    navigator.registerRoute(AccountRoutes::security, [&session] {
        return new SecurityScreen(std::make_unique<SessionsProvider>(
            session.useCases.listSessions, session.useCases.revokeSession, session.useCases.revokeAllSessions));
    });
    // The profile page keeps account deletion within reach.
    navigator.registerRoute(AccountRoutes::profile, [&ctx] {
        DeleteAccountFlowDependencies deletion;
        deletion.deletion = &ctx.session.accountDeletion;
        deletion.auth = &ctx.session.auth;
        deletion.spaces = &ctx.session.spaces;
        deletion.members = &ctx.session.members;
        deletion.tags = &ctx.session.tags;
        deletion.invites = &ctx.session.invites;
        deletion.conversations = &ctx.session.conversations;
        deletion.editSpacePage = [&ctx](const Space &space) { return buildEditSpacePage(ctx, space); };
        EditProfileScreen::ProfileDependencies profile { .bus = ctx.app.bus,
            .getProfile = ctx.session.useCases.currentUserProfile,
            .updateProfile = ctx.session.useCases.updateProfile,
            .uploadAvatar = ctx.session.useCases.uploadAvatar,
            .picker = std::make_shared<FileDialogImagePicker>(),
            .images = &ctx.app.images };
        return new EditProfileScreen(std::move(deletion), std::move(profile));
    });
    navigator.registerRoute(AccountRoutes::appearance,
        [&ctx] { return new AppearanceSettingsScreen(ctx.session.appearance, ctx.session.chatSettings); });
    navigator.registerRoute(AccountRoutes::notifications, [&ctx] {
        return new NotificationSettingsScreen({ ctx.session.notifications, ctx.app.badge });
    });
    navigator.registerRoute(AccountRoutes::debugLogs, [&ctx] {
        DebugLogsScreen::Dependencies deps;
        deps.storage = ctx.app.storage;
        deps.folders = DebugLogsScreen::Folders::standard();
        // The file manager opens on the folder that holds the file.
        deps.reveal = [](const QString &path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        };
        return new DebugLogsScreen(std::move(deps));
    });
}
