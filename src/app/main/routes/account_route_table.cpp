/*
 * Ties the sign-in and account route names to functions that build their screens. Registration
 * itself builds no screen; each function makes a new one whenever it is called. Long-lived holders
 * come from the contexts by reference or pointer, while state that belongs to a single page, such
 * as password recovery or the device list, is created with the screen and handed over to it. The
 * contexts are captured by reference, so they must outlive every use of these functions.
 */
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
#include "presentation/providers/invitation_activation_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/password_recovery_provider.h"
#include "presentation/providers/profile_provider.h"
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
    // Capturing this reference by reference binds to the account context inside ctx and not to the
    // local name, so the functions stay valid after this one returns.
    AccountContext &account = ctx.account;
    navigator.registerRoute(AuthRoutes::welcome, [&account] { return new WelcomeScreen(account.auth); });
    navigator.registerRoute(AuthRoutes::login, [&account] { return new LoginScreen(account.auth); });
    navigator.registerRoute(AuthRoutes::registerForm, [&account] { return new RegisterScreen(account.auth); });
    // The whole of ctx is captured because this screen also needs the spaces holder. The
    // activation holder is made anew for each screen, so nothing of an earlier registration is
    // carried into the next one.
    navigator.registerRoute(AuthRoutes::registration, [&ctx] {
        return new RegistrationFlowScreen(ctx.account.auth, ctx.account.emailVerification, ctx.spaces.spaces,
            std::make_unique<InvitationActivationProvider>(ctx.account.useCases.waitForActivation));
    });
    navigator.registerRoute(AuthRoutes::emailVerification,
        [&account] { return new EmailVerificationScreen({}, true, account.auth, account.emailVerification); });
    // The recovery state is owned by the screen and goes away with it; opening the route again
    // starts with a new holder built from the same two use cases.
    navigator.registerRoute(AuthRoutes::passwordRecovery, [&account] {
        return new PasswordRecoveryFlowScreen(std::make_unique<PasswordRecoveryProvider>(
            account.useCases.forgotPassword, account.useCases.resetPassword));
    });
    // The values from the contexts are gathered inside the function, so they are read each time
    // the gate is built and not once at registration.
    navigator.registerRoute(AuthRoutes::gate, [&ctx] { return new AppInitializer(AppInitializer::from(ctx)); });
    // The main screen always sits inside the gate, so that signing out or
    // losing the connection from it leads back through the gate's rules.
    navigator.registerRoute(AuthRoutes::main, [&ctx] { return new AppInitializer(AppInitializer::from(ctx)); });
    navigator.registerRoute(
        AuthRoutes::connectionFailure, [&account] { return new ConnectionFailureScreen(account.auth); });

    // Each security page gets a devices holder of its own, disposed with it.
    navigator.registerRoute(AccountRoutes::security, [&account] {
        return new SecurityScreen(std::make_unique<SessionsProvider>(
            account.useCases.listSessions, account.useCases.revokeSession, account.useCases.revokeAllSessions));
    });
    // The profile page keeps account deletion within reach.
    navigator.registerRoute(AccountRoutes::profile, [&ctx] {
        // These are plain pointers to holders that the contexts own. Besides the account itself,
        // the deletion flow reaches into the spaces and the conversations, which is why this route
        // needs all of ctx.
        DeleteAccountFlowDependencies deletion;
        deletion.deletion = &ctx.account.accountDeletion;
        deletion.auth = &ctx.account.auth;
        deletion.spaces = &ctx.spaces.spaces;
        deletion.members = &ctx.spaces.members;
        deletion.tags = &ctx.spaces.tags;
        deletion.invites = &ctx.spaces.invites;
        deletion.conversations = &ctx.messaging.conversations;
        // The flow receives a function in place of a finished page, so the edit page is built only
        // if the flow asks for it, and for the space it names at that moment.
        deletion.editSpacePage = [&ctx](const Space &space) { return buildEditSpacePage(ctx, space); };
        // The profile holder and the picker are created for this page alone, while the image cache
        // is the application's shared one. The holder starts from the user that the auth holder
        // has when the page is built, so a page opened later starts from the user known by then.
        EditProfileScreen::ProfileDependencies profile { .holder
            = std::make_unique<ProfileProvider>(
                ProfileProvider::Dependencies { ctx.app.bus, ctx.account.useCases.currentUserProfile,
                    ctx.account.useCases.updateProfile, ctx.account.useCases.uploadAvatar },
                ctx.account.auth.user()),
            .picker = std::make_shared<FileDialogImagePicker>(),
            .images = &ctx.app.images };
        // The structs are moved because the profile part carries the page's new holder, whose
        // ownership passes to the screen.
        return new EditProfileScreen(std::move(deletion), std::move(profile));
    });
    // Both holders are the shared ones from the account context, so what this page changes in them
    // is there for their other users too.
    navigator.registerRoute(AccountRoutes::appearance,
        [&account] { return new AppearanceSettingsScreen(account.appearance, account.chatSettings); });
    // The two parts come from different contexts, the notification holder from the account and the
    // badge coordinator from the application, so ctx is captured whole.
    navigator.registerRoute(AccountRoutes::notifications, [&ctx] {
        return new NotificationSettingsScreen({ ctx.account.notifications, ctx.app.badge });
    });
    navigator.registerRoute(AccountRoutes::debugLogs, [&ctx] {
        DebugLogsScreen::Dependencies deps;
        deps.storage = ctx.app.storage;
        // The folders are worked out each time the page is built, not at registration.
        deps.folders = DebugLogsScreen::Folders::standard();
        // The file manager opens on the folder that holds the file.
        deps.reveal = [](const QString &path) {
            // absolutePath leaves out the file name, so "/tmp/logs/a.txt" opens "/tmp/logs".
            // Building the URL with fromLocalFile keeps characters such as "#" or "?" as part of
            // the path, where a plain URL string would read them as separators.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        };
        return new DebugLogsScreen(std::move(deps));
    });
}
