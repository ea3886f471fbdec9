#pragma once

// Shared pieces of the account screen tests: a window with a navigator whose
// routes to the signed-in part are stand-in pages, screenshots, widget lookup
// by text, and an authentication state holder over scriptable fakes.

#include "../../auth_provider_fakes.h"

#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/network/seq_tracker.h"
#include "core/services/device_info_service.h"
#include "data/services/file_upload_service.h"
#include "domain/services/draft_service.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/auth/delete_account_use_case.h"
#include "domain/use_cases/auth/email_verification_use_cases.h"
#include "domain/use_cases/auth/login_use_case.h"
#include "domain/use_cases/auth/logout_use_case.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "domain/use_cases/auth/register_use_case.h"
#include "domain/use_cases/auth/restore_account_use_case.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "in_memory_storage.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/auth_routes.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "screenshot.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace auth_screens_test {

using ::saveScreenshot;

// The visible button under `root` labelled `text`, or null.
template <typename T = QAbstractButton> T *buttonWithText(QWidget *root, const QString &text)
{
    for (T *button : root->findChildren<T *>()) {
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    }
    return nullptr;
}

inline QLabel *labelWithText(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// A window holding a navigator; the routes to pages outside the account
// screens lead to labelled stand-ins named after the route.
class NavigatorWindow
{
public:
    explicit NavigatorWindow(QSize size = QSize(900, 760))
    {
        // The application's style sheet, palette and font, as the root view applies them.
        ThemeController::instance().setBrightness(Brightness::light, false);
        window.resize(size);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new AppNavigator(&window);
        layout->addWidget(navigator);
        for (const QString &route : { AuthRoutes::gate, AuthRoutes::connectionFailure, AuthRoutes::main }) {
            navigator->registerRoute(route, [route] {
                auto *page = new QLabel(route);
                page->setObjectName(route);
                return page;
            });
        }
    }

    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
    }

    // The route name of the top page when it is a stand-in, else its class name.
    QString top() const
    {
        QWidget *page = navigator->currentPage();
        if (!page)
            return QString();
        return page->objectName().startsWith(QLatin1Char('/')) ? page->objectName()
                                                               : QString::fromLatin1(page->metaObject()->className());
    }

    QStringList stack() const
    {
        QStringList names;
        for (QWidget *page : navigator->pages()) {
            names << (page->objectName().startsWith(QLatin1Char('/'))
                    ? page->objectName()
                    : QString::fromLatin1(page->metaObject()->className()));
        }
        return names;
    }

    template <typename T> T *topAs() const { return qobject_cast<T *>(navigator->currentPage()); }

    AppDialog *openDialog() const { return qobject_cast<AppDialog *>(ModalHost::topModal(&window)); }

    QWidget window;
    AppNavigator *navigator = nullptr;
};

inline User alice(bool verified = true)
{
    return User(QStringLiteral("u-1"), QStringLiteral("alice"), QStringLiteral("alice@example.com"), verified);
}

inline AuthResult signedIn(const User &user = alice())
{
    return AuthResult::signInSuccess(
        user, QStringLiteral("access-1"), QStringLiteral("refresh-1"), 900, QStringLiteral("session-1"));
}

// The real state holder and use cases over a scriptable repository and
// supervisor, on virtual time. The holder is also in the registry, for
// screens that look it up.
class FakeAuthStack
{
public:
    FakeAuthStack()
    {
        auto &locator = ServiceLocator::instance();
        locator.reset();
        locator.registerSingleton<DraftService>(drafts);
        locator.registerSingleton<FileUploadService>(uploads);
        locator.registerSingleton<SeqTracker>(seq);
    }

    ~FakeAuthStack()
    {
        provider.reset();
        ServiceLocator::instance().reset();
    }

    AuthProvider &create()
    {
        AuthProvider::Dependencies deps;
        deps.login = std::make_shared<LoginUseCase>(repository);
        deps.registration
            = std::make_shared<HandleRegistrationFlowUseCase>(std::make_shared<RegisterUseCase>(repository));
        deps.logout = std::make_shared<LogoutUseCase>(repository);
        deps.verifyEmail = std::make_shared<VerifyEmailUseCase>(repository);
        deps.updateEmail = std::make_shared<UpdateEmailUseCase>(repository);
        deps.resendVerification = std::make_shared<ResendVerificationUseCase>(repository);
        deps.refreshToken = std::make_shared<RefreshTokenUseCase>(repository);
        deps.deleteAccount = std::make_shared<DeleteAccountUseCase>(repository);
        deps.restoreAccount = std::make_shared<RestoreAccountUseCase>(repository);
        deps.pendingInvitations = std::make_shared<GetPendingInvitationsUseCase>(invitations);
        deps.currentUserProfile = std::make_shared<GetCurrentUserProfileUseCase>(profiles);
        deps.repository = repository;
        deps.client = &client;
        deps.eventBus = &bus;
        deps.deviceInfo = &deviceInfo;
        deps.connectionManager = &manager;
        deps.syncState = syncState.get();
        deps.serverUrl = QStringLiteral("ws://server.test/ws");
        provider = std::make_unique<AuthProvider>(std::move(deps));
        // Screens that look the holder up find this one; the stack keeps ownership.
        ServiceLocator::instance().registerSingleton<AuthProvider>(
            std::shared_ptr<AuthProvider>(provider.get(), [](AuthProvider *) {}));
        return *provider;
    }

    // A holder whose start-up check ended signed out.
    AuthProvider &signedOut()
    {
        create();
        clock.settle();
        return *provider;
    }

    // A holder signed in as `user`.
    AuthProvider &signedInAs(const User &user)
    {
        signedOut();
        repository->signInResult = signedIn(user);
        bool done = false;
        auto run = [](AuthProvider *p, bool *flag) -> QCoro::Task<> {
            co_await p->login(QStringLiteral("alice@example.com"), QStringLiteral("correct-horse"));
            *flag = true;
        }(provider.get(), &done);
        clock.settle();
        EXPECT_TRUE(done);
        EXPECT_EQ(provider->state(), AuthState::authenticated);
        repository->calls.clear();
        return *provider;
    }

    ScopedVirtualClock time;
    VirtualClock &clock = time.clock;
    EventBus bus;
    DeviceInfoService deviceInfo;
    std::unique_ptr<InMemoryStorage> storage = std::make_unique<InMemoryStorage>();
    std::shared_ptr<DraftService> drafts = std::make_shared<DraftService>();
    std::shared_ptr<FileUploadService> uploads = std::make_shared<FileUploadService>(storage.get());
    std::shared_ptr<SeqTracker> seq = std::make_shared<SeqTracker>(storage.get());
    std::shared_ptr<SyncStateManager> syncState = std::make_shared<SyncStateManager>();
    std::shared_ptr<FakeAuthRepository> repository = std::make_shared<FakeAuthRepository>();
    std::shared_ptr<FakeInvitationsRepository> invitations = std::make_shared<FakeInvitationsRepository>();
    std::shared_ptr<FakeUserRepository> profiles = std::make_shared<FakeUserRepository>();
    FakeConnectionManager manager;
    StreamOnlyWebSocketClient client;
    std::unique_ptr<AuthProvider> provider;
};

} // namespace auth_screens_test
