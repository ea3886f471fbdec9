/*
 * Checks the registration of the conversations area against the areas it builds on. The first test
 * registers auth, users, spaces and messages, then conversations, and verifies that the store, its
 * counters, its selection and the thread stores are wired to one another. The second leaves an
 * area out and expects the registration itself to fail with the registry's message. Both work on
 * the process-wide locator that the CoreServicesTest base sets up and resets.
 */
#include "core_services_fixture.h"

#include "core/time/clock.h"
#include "domain/stores/conversation_counters.h"
#include "domain/stores/conversation_selection.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "main/registration/auth_registration.h"
#include "main/registration/conversations_registration.h"
#include "main/registration/messages_registration.h"
#include "main/registration/spaces_registration.h"
#include "main/registration/users_registration.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/thread_provider.h"
#include "signed_out_auth.h"

namespace {

using namespace registry_test;

class ConversationsRegistrationTest : public CoreServicesTest
{
protected:
    // Registers the areas in the order that the conversations area depends on. A main message
    // store is added only when none is registered yet. Its builder runs at the first lookup, so it
    // may use services that are registered after this method returns.
    void registerEarlierAreas(bool withMessageStore = true)
    {
        registerAuthDependencies(locator);
        registerUserDependencies(locator);
        registerSpacesDependencies(locator);
        registerMessagesDependencies(locator);
        if (withMessageStore && !locator.isRegistered<MessagesProvider>()) {
            locator.registerFactory<MessagesProvider>([this] {
                return std::make_shared<MessagesProvider>(Clock::instance(), threadMessagesDependencies(locator));
            });
        }
    }

    // The message store's account holder where the accounts area is left out.
    SignedOutAuth signedOut;
};

TEST_F(ConversationsRegistrationTest, TheStoreGetsItsCoordinatorAndThreadHolder)
{
    registerEarlierAreas();
    registerConversationsDependencies(locator);

    EXPECT_TRUE(sameOnEveryLookup<ConversationsProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ConversationCounters>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ThreadProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ConversationInfoProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetConversationMembersUseCase>(locator));
    ConversationsProvider *store = locator.get<ConversationsProvider>();
    EXPECT_EQ(&store->counters(), locator.get<ConversationCounters>());
    // Owned once: the registered coordinator shares the store's ownership.
    const auto sharedStore = locator.getShared<ConversationsProvider>();
    const auto sharedCoordinator = locator.getShared<ConversationCounters>();
    // Neither pointer ordering before the other by owner means that both share one control block,
    // although they point at different objects. With two separate owners the store and its
    // counters could be destroyed at different times.
    EXPECT_FALSE(sharedStore.owner_before(sharedCoordinator) || sharedCoordinator.owner_before(sharedStore));
    EXPECT_EQ(&store->selection(), locator.get<ConversationSelection>());
    // The main message store creates its placeholder chats in this store.
    EXPECT_EQ(locator.get<MessagesProvider>()->directChats(), static_cast<DirectChatDirectory *>(store));

    // Every build of a thread's store is a new store.
    const ThreadMessagesProviderBuilder build = locator.get<ThreadMessageStores>()->build;
    // The builder hands out unique ownership, so both stores must differ from each other and from
    // the main store. A thread shown in the side panel would otherwise replace the messages of the
    // open conversation.
    const std::unique_ptr<MessagesProvider> first = build();
    const std::unique_ptr<MessagesProvider> second = build();
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), locator.get<MessagesProvider>());
}

TEST_F(ConversationsRegistrationTest, AWrongOrderFailsWithTheRegistrysMessage)
{
    struct Case
    {
        const char *name;
        std::function<void()> before;
        QString missing;
    };
    const Case cases[] = {
        { "without the messaging area",
            [this] {
                registerAuthDependencies(locator);
                registerUserDependencies(locator);
            },
            QStringLiteral("ConversationSelection") },
        { "without the accounts area",
            [this] {
                // Auth is left out here, so the message store is built with the signed-out account
                // holder. Its own construction then needs no AuthProvider, and the missing service
                // named in the message is the one the conversations area asks for.
                registerMessagesDependencies(locator);
                locator.registerFactory<MessagesProvider>([this] {
                    return std::make_shared<MessagesProvider>(Clock::instance(),
                        MessagesProviderDependencies { .serverEvents = *locator.get<ServerEventStream>(),
                            .auth = signedOut,
                            .bus = *locator.get<EventBus>() });
                });
            },
            QStringLiteral("AuthProvider") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test body, so the fixture's reset and set-up are run by hand.
        // Services registered by the first case would otherwise hide what the second leaves out.
        TearDown();
        SetUp();
        c.before();
        try {
            registerConversationsDependencies(locator);
            // Reached only when the registration did not throw. The exception has to come from the
            // registration call and not from some later lookup.
            FAIL() << "registered out of order";
        } catch (const ServiceNotRegistered &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                QStringLiteral("Service %1 not registered. Make sure to register it in ServiceRegistry.")
                    .arg(c.missing));
        }
    }
}

} // namespace
