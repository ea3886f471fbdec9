#include "auth_test_support.h"

#include "domain/events/space_events.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {
// Stands in for the client's frame stream.
struct FrameSource
{
    std::vector<WaitForInvitationActivationUseCase::FrameListener> listeners;
    int cancelled = 0;

    WaitForInvitationActivationUseCase::FrameSubscriber subscriber()
    {
        return [this](WaitForInvitationActivationUseCase::FrameListener listener) -> std::function<void()> {
            listeners.push_back(std::move(listener));
            const size_t index = listeners.size() - 1;
            return [this, index] {
                listeners[index] = nullptr;
                ++cancelled;
            };
        };
    }
    void push(const QJsonObject &frame)
    {
        for (const auto &listener : listeners) {
            if (listener)
                listener(frame);
        }
    }
};

class AuthWaitForInvitationTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    FrameSource source;
    EventBus bus;
    std::vector<std::pair<int, QStringList>> events;
    EventSubscription subscription = bus.on<InvitationsActivatedEvent>(
        [this](const InvitationsActivatedEvent &e) { events.emplace_back(e.acceptedCount, e.spaceIds); });
    WaitForInvitationActivationUseCase useCase{source.subscriber(), &bus, nullptr};
};
} // namespace

TEST_F(AuthWaitForInvitationTest, NoEventForTenSecondsIsASuccessWithoutAnnouncement)
{
    auto probe = startTask(useCase.execute());
    source.push(QJsonObject{{"type", "space.created"}});
    time.clock.advance(9999);
    EXPECT_FALSE(probe.done());
    time.clock.advance(1);
    ASSERT_TRUE(probe.done());
    EXPECT_TRUE(probe.result().isSuccess());
    time.clock.settle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(source.cancelled, 1);
}

TEST_F(AuthWaitForInvitationTest, AnnouncesTheFirstAcceptance)
{
    auto probe = startTask(useCase.execute());
    time.clock.advance(3000);
    source.push(QJsonObject{
        {"type", "space.invitations_accepted"},
        {"payload", QJsonObject{{"accepted_count", 2}, {"space_ids", QJsonArray{"s1", 42}}}}});
    ASSERT_TRUE(probe.done());
    EXPECT_TRUE(probe.result().isSuccess());
    source.push(QJsonObject{{"type", "space.invitations_accepted"}, {"payload", QJsonObject{{"accepted_count", 9}}}});
    time.clock.settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 2);
    EXPECT_EQ(events[0].second, (QStringList{"s1", "42"}));
    EXPECT_EQ(source.cancelled, 1);
    EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST_F(AuthWaitForInvitationTest, AcceptanceWithoutPayloadObjectAnnouncesNothing)
{
    auto probe = startTask(useCase.execute());
    source.push(QJsonObject{{"type", "space.invitations_accepted"}, {"payload", "x"}});
    ASSERT_TRUE(probe.done());
    EXPECT_TRUE(probe.result().isSuccess());
    time.clock.settle();
    EXPECT_TRUE(events.empty());
}
