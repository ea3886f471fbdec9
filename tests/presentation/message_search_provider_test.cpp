// The message search holder's clearing and disposal.
#include "domain/use_cases/search/search_messages_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "fake_message_repository.h"
#include "fake_space_repository.h"
#include "presentation/providers/message_search_provider.h"
#include "virtual_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(MessageSearchProviderTest, ClearingNotifiesOnceAndNothingAfterDispose)
{
    // Declared before the search so that it is in place when Clock::instance() is read for the
    // constructor, and so that it outlives the search.
    ScopedVirtualClock clock;
    MessageSearchProvider search(Clock::instance(),
        std::make_shared<GetSpaceMembersUseCase>(std::make_shared<FakeSpaceRepository>()),
        std::make_shared<SearchMessagesUseCase>(std::make_shared<FakeMessageRepository>()));
    int notifications = 0;
    QObject::connect(&search, &MessageSearchProvider::changed, [&] { ++notifications; });

    search.clearResults();
    EXPECT_EQ(notifications, 0) << "notifications come when the loop turns";
    QCoreApplication::processEvents();
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(search.generation(), 1) << "a reply still in flight is stale now";
    EXPECT_TRUE(search.results().isEmpty());
    EXPECT_FALSE(search.hasMore());
    EXPECT_FALSE(search.isLoading());
    EXPECT_FALSE(search.isInCooldown());

    search.dispose();
    // Clearing again after disposal must leave the count at 1. The loop is turned once more
    // because a notification would be delivered only then, so a check straight after the call
    // would prove nothing.
    search.clearResults();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifications, 1);
}

} // namespace
