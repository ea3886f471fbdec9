/*
 * Runs the messages registration against the fixture's service locator and then asks the locator
 * for what was registered. Repeated lookups of one type must give the same object, while a lookup
 * or a registration that lacks something it depends on must throw an error naming the missing
 * type. Each test calls the registration itself, so that the last one can empty the locator first.
 */
#include "core_services_fixture.h"

#include "domain/repositories/message_repository.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "main/registration/messages_registration.h"
#include "presentation/providers/messages_provider.h"

namespace {

using namespace registry_test;

using MessagesRegistrationTest = CoreServicesTest;

TEST_F(MessagesRegistrationTest, EveryUseCaseIsOneInstanceOverTheOneRepository)
{
    registerMessagesDependencies(locator);

    EXPECT_TRUE(sameOnEveryLookup<MessageRepository>(locator));
    EXPECT_TRUE(sameOnEveryLookup<LoadMessagesUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SendMessageUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<EditMessageUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<DeleteMessageUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SearchMentionsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<MarkMentionReadUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<MarkMessageReadUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ToggleReactionUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetMessageReactionsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetMessageReactionsBatchUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetReactionPresetsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<UpsertReactionPresetUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<MarkAttentionSeenUseCase>(locator));
}

// The main chat store looks up the conversations area's members use case
// when it is first built; built before that area, it fails by name.
TEST_F(MessagesRegistrationTest, TheMainStoreBuiltBeforeTheConversationsAreaFailsByName)
{
    registerMessagesDependencies(locator);
    try {
        // Registration stands outside the try, so the expected exception can come only from this
        // lookup. An exception thrown while registering would fail the test instead of passing for
        // the right one.
        locator.get<MessagesProvider>();
        FAIL() << "built without the conversations area";
    } catch (const ServiceNotRegistered &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("GetConversationMembersUseCase"))) << e.what();
    }
}

TEST_F(MessagesRegistrationTest, NeedsTheClientOfTheCoreServices)
{
    // Removes what the fixture had registered. The registration itself now sits inside the try,
    // because it must fail at once on ApiConfig and not at some later lookup.
    locator.reset();
    try {
        registerMessagesDependencies(locator);
        FAIL() << "registered without the core services";
    } catch (const ServiceNotRegistered &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("ApiConfig"))) << e.what();
    }
}

} // namespace
