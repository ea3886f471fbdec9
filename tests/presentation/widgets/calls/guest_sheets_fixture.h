#pragma once

// The guest holders over the real voice repository, talking to the fake
// server on loopback, with the sheets opened over a shown window.
#include "core/time/clock.h"
#include "data/repositories/rtc_repository_impl.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "presentation/providers/guest_invite_provider.h"
#include "presentation/providers/guest_lobby_provider.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "theme/theme_controller.h"

#include "loopback_client_test.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "voice_hub_fixture.h"

#include <QJsonArray>

class GuestSheetsTest : public VirtualTimeLoopbackClientTest
{
protected:
    void SetUp() override
    {
        VirtualTimeLoopbackClientTest::SetUp();
        const auto repository = makeRepository<RtcRepositoryImpl>();
        lobby = std::make_unique<GuestLobbyProvider>(Clock::instance(), bus,
            GuestLobbyProvider::UseCases { std::make_shared<AdmitGuestUseCase>(repository),
                std::make_shared<ListWaitingGuestsUseCase>(repository),
                std::make_shared<RejectGuestUseCase>(repository) },
            services.sounds);
        invites = std::make_unique<GuestInviteProvider>(bus,
            GuestInviteProvider::UseCases { std::make_shared<GenerateGuestInviteUseCase>(repository),
                std::make_shared<ListGuestInvitesUseCase>(repository),
                std::make_shared<RevokeGuestInviteUseCase>(repository) });
        window.resize(900, 760);
        window.show();
    }
    void TearDown() override
    {
        for (ModalPopup *popup : ModalHost::openModals(&window))
            popup->done(ModalPopup::Rejected);
        ThemeController::instance().setBrightness(Brightness::light, false);
        time.clock.advance(10);
        lobby.reset();
        invites.reset();
        VirtualTimeLoopbackClientTest::TearDown();
    }

    // Lets the sheet's first frame pass and the request it makes reach the server.
    void waitForRequests(const QString &type, int count)
    {
        time.clock.settle();
        ASSERT_TRUE(waitUntil([&] { return server.requests(type).size() >= count; })) << type.toStdString();
    }
    // Moves time past a scripted delay and lets the answer arrive.
    void deliverAfter(qint64 ms, const std::function<bool()> &arrived)
    {
        time.clock.advance(ms);
        ASSERT_TRUE(waitUntil(arrived));
        time.clock.settle();
    }
    // The window in both themes, as "<name>_light" and "<name>_dark".
    void shoot(const QString &name)
    {
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            time.clock.advance(250);
            saveScreenshot(&window, name + (brightness == Brightness::dark ? "_dark" : "_light"));
        }
        ThemeController::instance().setBrightness(Brightness::light, false);
        time.clock.advance(250);
    }

    static QJsonObject guestJson(
        const QString &id, const QString &name, const QDateTime &since, const QString &label = QString())
    {
        QJsonObject guest { { "guest_id", id }, { "display_name", name },
            { "joined_at", since.toUTC().toString(Qt::ISODate) } };
        if (!label.isEmpty())
            guest.insert("invite_label", label);
        return guest;
    }

    // The knock sound's channel.
    voice_test::HubServices services;
    // The current space the invitation names (none here).
    ScreenHolders holders { bus };
    QWidget window;
    std::unique_ptr<GuestLobbyProvider> lobby;
    std::unique_ptr<GuestInviteProvider> invites;
};
