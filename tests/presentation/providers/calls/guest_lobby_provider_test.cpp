// The guest lobby of a room: a burst of lobby updates makes one reload 500 ms
// after the last, a late list reply after clearRoom is dropped, a repeated
// knock adds no second guest, and a guest admitted elsewhere leaves quietly.
#include "presentation/providers/guest_lobby_provider.h"

#include "core/platform/channel_names.h"
#include "core/platform/method_channel.h"
#include "core/services/call_sound_service.h"
#include "domain/events/voice_server_events.h"
#include "domain/use_cases/calls/rtc_use_cases.h"

#include "qstring_printer.h"
#include "scripted_rtc_repository.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

class GuestLobbyProviderTest : public ::testing::Test
{
protected:
    GuestLobbyProviderTest()
    {
        messenger.setMethodHandler(
            channel_names::sound, &host, [this](const QString &, const QVariant &args, MethodReply reply) {
                sounds << args.toMap().value("id").toString();
                reply.success();
            });
        lobby = std::make_unique<GuestLobbyProvider>(Clock::instance(), bus,
            GuestLobbyProvider::UseCases { std::make_shared<AdmitGuestUseCase>(repository),
                std::make_shared<ListWaitingGuestsUseCase>(repository),
                std::make_shared<RejectGuestUseCase>(repository) },
            std::make_shared<CallSoundService>(messenger));
    }
    static WaitingGuest guest(const QString &id)
    {
        return WaitingGuest { id, "Гость " + id, QDateTime(), std::nullopt };
    }

    ScopedVirtualClock time;
    EventBus bus;
    PlatformMessenger messenger;
    QObject host;
    QStringList sounds;
    std::shared_ptr<ScriptedRtcRepository> repository = std::make_shared<ScriptedRtcRepository>();
    std::unique_ptr<GuestLobbyProvider> lobby;
};

TEST_F(GuestLobbyProviderTest, ThreeUpdatesAHundredMillisecondsApartMakeOneListAfterTheLast)
{
    repository->waitingGuests.insert("room-1", { guest("g1") });
    for (int i = 0; i < 3; ++i) {
        bus.emitEvent(GuestLobbyUpdatedEvent { "room-1" });
        time.clock.advance(100);
    }
    bus.emitEvent(GuestLobbyUpdatedEvent { "room-2" });
    time.clock.advance(399);
    EXPECT_TRUE(repository->requests.isEmpty());
    time.clock.advance(1);
    EXPECT_EQ(repository->requests, QStringList { "guests room-1" }) << "another room's update is ignored";
    EXPECT_EQ(lobby->waitingCount(), 1);

    // A repeated knock lists the guest once and knocks once.
    bus.emitEvent(GuestWaitingEvent { "room-1", "g2", "Вера", std::nullopt });
    bus.emitEvent(GuestWaitingEvent { "room-1", "g2", "Вера", std::nullopt });
    time.clock.advance(10);
    EXPECT_EQ(lobby->waitingCount(), 2);
    EXPECT_EQ(sounds.count("knock"), 1);

    // Admitted elsewhere (an internal error): gone without a text; another failure keeps the guest.
    repository->failures.insert("admit room-1 g1", "INTERNAL_ERROR");
    repository->failures.insert("reject room-1 g2", "boom");
    auto admitting = startTask(lobby->admitGuest("room-1", "g1"));
    auto rejecting = startTask(lobby->rejectGuest("room-1", "g2"));
    time.clock.advance(10);
    EXPECT_EQ(lobby->waitingCount(), 1);
    EXPECT_EQ(lobby->waitingGuests().first().guestId, "g2");
    EXPECT_EQ(lobby->error(), QString("Не удалось отклонить гостя"));
    EXPECT_FALSE(lobby->isAnyAdmitting());
}

TEST_F(GuestLobbyProviderTest, ALateListReplyAfterClearRoomIsDropped)
{
    repository->waitingGuests.insert("room-1", { guest("g1"), guest("g2") });
    const auto listing = repository->gate("guests room-1");
    auto loading = startTask(lobby->loadWaitingGuests("room-1"));
    EXPECT_TRUE(lobby->isLoading());
    lobby->clearRoom();
    listing->complete(true);
    time.clock.advance(10);
    ASSERT_TRUE(loading.done());
    EXPECT_EQ(lobby->waitingCount(), 0);
    EXPECT_FALSE(lobby->roomId().has_value());
    EXPECT_FALSE(lobby->isLoading());

    // A lobby update after the clear adopts its room and loads it.
    bus.emitEvent(GuestLobbyUpdatedEvent { "room-1" });
    time.clock.advance(500);
    EXPECT_EQ(lobby->roomId(), QString("room-1"));
    EXPECT_EQ(lobby->waitingCount(), 2);
}

} // namespace
