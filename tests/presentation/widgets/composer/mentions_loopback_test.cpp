// The "@" autocomplete end to end: the message store, repository and
// WebSocket client against the fake server's messaging model, on virtual time.
#include "../../messages/message_store_use_cases.h"
#include "presentation/widgets/composer/message_input_mentions.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/message_repository_impl.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/messages_provider.h"

#include "fake_conversation_repository.h"
#include "fake_server.h"
#include "fake_server_events.h"
#include "in_memory_storage.h"
#include "signed_out_auth.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace mentions_loopback_test {

using messaging_server::Person;

// Sends a mention search through the store, the repository and the socket client, then checks both
// ends: the requests the server received and what the composer holds after a pick. People, space
// and channel are seeded and the client is connected before the store selects the conversation and
// the mixin starts asking. The controller carries text and caret, the mixin turns them into a
// query, the store keeps the suggestions, and selectMention() writes the choice back into the
// controller.
TEST(MentionsLoopback, TypingAtSuAndPickingGivesTheMentionAndOneDetail)
{
    ScopedVirtualClock time;
    FakeServer server;
    server.directory().addPerson(Person { "u-alice", "alice", "Alice", "", {}, {}, {}, "user", false });
    server.directory().addPerson(Person { "u-sup", "support", "Служба", "поддержки", {}, {}, {}, "user", false });
    server.directory().addSpace("s1", { "u-alice", "u-sup" });
    server.setMessagingUser("u-alice");
    const QString general
        = server.messaging().seedConversation({ "s1", "general", "channel", true, {}, "u-alice", {}, {} });

    ApiConfig config;
    config.wsUrl = server.url();
    config.logger = ApiLogger(LogLevel::error);
    EventBus bus;
    InMemoryStorage storage;
    SeqTracker seq { &storage };
    FakeServerEvents events;
    auto client = std::make_unique<WebSocketClientImpl>(config, &bus, &seq);
    auto connecting = startTask(client->connect(config.wsUrl, QStringLiteral("access-1")));
    ASSERT_TRUE(waitUntil([&] { return connecting.done(); }));
    // The repository gets a plain pointer to the client, so the client is declared before it and
    // destroyed after both the repository and the store.
    auto repo = std::make_shared<MessageRepositoryImpl>(client.get(), config, config.logger);
    SignedOutAuth signedOut;
    MessagesProviderDependencies d
        = messageStoreUseCases(repo, std::make_shared<FakeConversationRepository>(), events, signedOut, bus);
    auto store = std::make_unique<MessagesProvider>(Clock::instance(), std::move(d));
    store->setCurrentConversation(general);

    RichTextEditingController controller;
    MessageInputMentionsMixin mentions(&controller, store.get(), [] { return std::optional<QString>("s1"); });
    // No turn of the event loop is asked for between the three texts, so the later searches start
    // while the earlier ones are still open. Each text still sends its own request, which makes
    // the three counted below.
    for (const QString &text : { QString(" @"), QString(" @s"), QString(" @su") }) {
        controller.setValue(EditorValue { text, EditorSelection::collapsed(static_cast<int>(text.size())), 0 });
        mentions.onTextChanged(text);
    }
    ASSERT_TRUE(waitUntil([&] { return !store->isSearchingMentions(); }));
    const auto asked = server.requests("message.search_mentions");
    ASSERT_EQ(asked.size(), 3);
    const QJsonObject last = asked.last().payload();
    EXPECT_EQ(last.value("query").toString(), "su");
    EXPECT_EQ(last.value("space_id").toString(), "s1");
    EXPECT_EQ(last.value("conversation_id").toString(), general);
    EXPECT_EQ(last.value("limit").toInt(), 10);
    ASSERT_EQ(store->mentionSuggestions().size(), 1) << "only the current query's answer counts";
    const MentionTarget support = store->mentionSuggestions().first();
    EXPECT_EQ(support.id(), "u-sup");

    mentions.selectMention(support);
    EXPECT_EQ(controller.text(), " @support ");
    // The caret stands behind the added space: 1 for the leading space, 8 for "@support" and 1
    // more make 10.
    EXPECT_EQ(controller.selection(), EditorSelection::collapsed(10));
    ASSERT_EQ(mentions.mentionDetails().size(), 1);
    const MentionDetail detail = mentions.mentionDetails().first();
    EXPECT_EQ(detail.type(), "user");
    EXPECT_EQ(detail.targetId(), "u-sup");
    // The detail carries the handle with its "@", not the longer name seeded for u-sup.
    EXPECT_EQ(detail.displayName(), "@support");
    // A pick ends the query and also empties the store's suggestions, so nothing is left for a
    // picker to show.
    EXPECT_FALSE(mentions.isQueryActive());
    EXPECT_TRUE(store->mentionSuggestions().isEmpty());
}

} // namespace mentions_loopback_test
