#include "qstring_printer.h"
#include "task_probe.h"

#include "domain/events/space_events.h"
#include "domain/events/space_server_events.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "fake_server_events.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {
class AuthWaitForInvitationTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    FakeServerEvents server;
    EventBus bus;
    std::vector<std::pair<int, QStringList>> events;
    EventSubscription subscription = bus.on<InvitationsActivatedEvent>(
        [this](const InvitationsActivatedEvent &e) { events.emplace_back(e.acceptedCount, e.spaceIds); });
    WaitForInvitationActivationUseCase useCase { server, &bus, nullptr };
};
} // namespace

TEST_F(AuthWaitForInvitationTest, NoEventForTenSecondsIsASuccessWithoutAnnouncement)
{
    auto probe = startTask(useCase.execute());
    time.clock.advance(9999);
    EXPECT_FALSE(probe.done());
    time.clock.advance(1);
    ASSERT_TRUE(probe.done());
    EXPECT_TRUE(probe.result().isSuccess());
    time.clock.settle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(server.listenerCount(), 0);
}

TEST_F(AuthWaitForInvitationTest, AnnouncesTheFirstAcceptance)
{
    auto probe = startTask(useCase.execute());
    time.clock.advance(3000);
    server.push(server::SpaceInvitationsAccepted { 2, { "s1", "42" } });
    ASSERT_TRUE(probe.done());
    EXPECT_TRUE(probe.result().isSuccess());
    server.push(server::SpaceInvitationsAccepted { 9, {} });
    time.clock.settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 2);
    EXPECT_EQ(events[0].second, (QStringList { "s1", "42" }));
    EXPECT_EQ(time.clock.pendingTimers(), 0);
    EXPECT_EQ(server.listenerCount(), 0);
}
