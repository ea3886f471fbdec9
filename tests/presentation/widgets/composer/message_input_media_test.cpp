// The composer's media panel against the fake server's catalogue.
#include "data/repositories/meme_repository_impl.h"
#include "domain/services/draft_service.h"
#include "domain/use_cases/meme/meme_use_cases.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/emoji/emoji_input_panel_body.h"
#include "presentation/widgets/media_picker/media_picker_panel.h"
#include "presentation/widgets/media_picker/meme_grid_view.h"
#include "presentation/widgets/media_picker/meme_tab.h"

#include "loopback_client_test.h"
#include "screen_holders.h"

#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs a shown MessageInput against the loopback server, with the six meme use cases built over
// one repository, so a click or key in the panel ends as a frame the server records. The tests
// drive the widgets directly and then read both sides: the panel's state and server.requests().
class MessageInputMediaTest : public VirtualTimeLoopbackClientTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside connectClient() only leaves that function. The macro makes SetUp
        // stop too, so no widget is built over a client that never connected.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        auto repository = makeRepository<MemeRepositoryImpl>();

        MessageInput::Dependencies deps = holders.composer(&drafts);
        deps.memes.categories = std::make_shared<GetMemeCategoriesUseCase>(repository);
        deps.memes.recent = std::make_shared<GetRecentMemesUseCase>(repository);
        deps.memes.search = std::make_shared<SearchMemesUseCase>(repository);
        deps.memes.toggleFavorite = std::make_shared<ToggleMemeFavoriteUseCase>(repository);
        deps.memes.trending = std::make_shared<GetTrendingMemesUseCase>(repository);
        deps.memes.recordUsage = std::make_shared<RecordMemeUsageUseCase>(repository);
        MessageInput::Inputs inputs;
        inputs.conversationId = QStringLiteral("c1");
        // Sending is not exercised here, so the handler is a coroutine that finishes at once. It
        // captures nothing, so nothing in it can dangle once SetUp returns.
        inputs.onSend
            = [](QString, QList<MentionDetail>, std::optional<AttachmentEntries>) -> QCoro::Task<> { co_return; };
        input = std::make_unique<MessageInput>(deps, tray, inputs);
        input->resize(640, 200);
        input->show();
        // As in the app: the field holds the focus before the panel opens.
        input->textField()->setFocus();
        // Several turns let the show and focus events be delivered before the virtual clock runs
        // whatever they made due.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        time.clock.settle();
    }

    void TearDown() override
    {
        // The widget goes first, while the client that carries its requests still exists. The
        // other order would leave a live panel behind a destroyed client.
        input.reset();
        client.reset();
    }

    // Real loopback I/O, with the virtual clock's due work run on each turn.
    bool pump(const std::function<bool()> &condition)
    {
        // The clock settles before the condition is read, so a reply that only scheduled work has
        // taken effect by the time it is checked.
        return waitUntil([&] {
            time.clock.settle();
            return condition();
        });
    }

    // Counts the frames of the six catalogue request types that reached the server, so one zero
    // shows that none of them was sent.
    int memeFrames() const
    {
        int n = 0;
        for (const char *type : { "meme.recent", "meme.categories", "meme.trending", "meme.search",
                 "meme.toggle_favorite", "meme.record_usage" })
            n += static_cast<int>(server.requests(QString::fromLatin1(type)).size());
        return n;
    }

    // Works only from the closed state, since the same toggle closes an open panel. Once the panel
    // is closed mediaPanel() is null, so callers assert on the result before using it.
    MediaPickerPanel *openPanel()
    {
        input->toggleEmojiPanel();
        time.clock.settle();
        return input->mediaPanel();
    }

    // The members above input are declared first so that they outlive it: it is built with a
    // pointer to drafts and with the tray.
    DraftService drafts;
    ScreenHolders holders { bus };
    AttachmentProvider tray;
    std::unique_ptr<MessageInput> input;
};

} // namespace

// Opening sends nothing; the GIF tab asks for its three lists; three quick
// letters search once; the heart flips without picking; a picked GIF joins
// the message and closes the panel.
TEST_F(MessageInputMediaTest, TheGifTabSearchesFavouritesAndPicks)
{
    MediaPickerPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(input->isMediaPanelOpen());
    EXPECT_EQ(input->emojiPanel(), panel->emojiBody());
    // Whatever the opening queued has run; a request would be pending on the client.
    time.clock.settle();
    QCoreApplication::processEvents();
    // Both sides are checked: a request could have left the client without having reached the
    // server yet, and memeFrames() alone would miss it.
    EXPECT_EQ(client->pendingRequestCount(), 0);
    EXPECT_EQ(memeFrames(), 0);

    panel->tabBar()->setCurrentIndex(MediaPickerPanel::tabGifs);
    ASSERT_TRUE(pump([&] { return panel->gifTab()->view() == MemeTab::View::grid; }));
    // The size is asserted, not just expected, because first() on an empty list is undefined.
    ASSERT_EQ(server.requests("meme.trending").size(), 1);
    EXPECT_EQ(server.requests("meme.trending").first().payload(),
        (QJsonObject { { "content_type", "gifs" }, { "page", 1 }, { "per_page", 24 } }));
    ASSERT_EQ(server.requests("meme.categories").size(), 1);
    EXPECT_EQ(server.requests("meme.categories").first().payload(), (QJsonObject { { "content_type", "gifs" } }));
    ASSERT_EQ(server.requests("meme.recent").size(), 1);
    EXPECT_EQ(server.requests("meme.recent").first().payload(),
        (QJsonObject { { "limit", 30 }, { "content_type", "gifs" } }));

    MemeTab *tab = panel->gifTab();
    // The letters come 100 ms apart and the clock then runs 400 ms more, so 500 ms pass after the
    // last one. A single search for "cat" means that each key restarts a delay longer than 100 ms
    // and no longer than 500 ms.
    for (const char *letter : { "c", "a", "t" }) {
        QTest::keyClicks(tab->searchField(), letter);
        time.clock.advance(100);
    }
    time.clock.advance(400);
    ASSERT_TRUE(pump([&] { return !tab->grid()->items().isEmpty() && tab->grid()->items().size() == 3; }));
    ASSERT_EQ(server.requests("meme.search").size(), 1);
    EXPECT_EQ(server.requests("meme.search").first().payload().value("query").toString(), "cat");

    MemeGridView *grid = tab->grid();
    // The id is copied before the clicks, as the toggle changes the grid's items and the pick
    // closes the panel.
    const QString first = grid->items().first().id();
    // heartRect() and cellRect() are used as canvas coordinates, so the clicks go to the canvas
    // and not to the grid view around it.
    QTest::mouseClick(grid->canvas(), Qt::LeftButton, Qt::NoModifier, grid->heartRect(0).center());
    ASSERT_TRUE(pump([&] { return server.requests("meme.toggle_favorite").size() == 1; }));
    EXPECT_TRUE(grid->items().first().isFavorite());
    // The heart lies inside the cell, so this shows that its click is not taken as a pick as well.
    EXPECT_TRUE(input->pendingMemes().isEmpty());
    EXPECT_TRUE(input->isMediaPanelOpen());

    // A point 8 pixels in from the cell's corner hits the cell but not the heart.
    QTest::mouseClick(grid->canvas(), Qt::LeftButton, Qt::NoModifier, grid->cellRect(0).topLeft() + QPoint(8, 8));
    ASSERT_EQ(input->pendingMemes().size(), 1);
    EXPECT_EQ(input->pendingMemes().first().itemId(), first);
    EXPECT_TRUE(input->pendingMemes().first().fileId().isEmpty());
    EXPECT_FALSE(input->isMediaPanelOpen());
    // The pick has closed the panel, so panel, tab and grid are not used below this point.
    EXPECT_EQ(input->mediaPanel(), nullptr);
    EXPECT_TRUE(input->hasContent());
    // The usage report arrives although the panel that started it is already closed.
    ASSERT_TRUE(pump([&] { return server.requests("meme.record_usage").size() == 1; }));
    EXPECT_EQ(server.requests("meme.record_usage").first().payload(), (QJsonObject { { "item_id", first } }));
    // Its reply ends the unawaited request before the client goes.
    EXPECT_TRUE(pump([&] { return client->pendingRequestCount() == 0; }));
}

// Each opening starts afresh on the emoji tab; an unavailable catalogue
// leaves the emoji tab alone, without a tab bar.
TEST_F(MessageInputMediaTest, AnUnavailableCatalogueLeavesTheEmojiTabAlone)
{
    // The failure is scripted before the tab is opened, because switching to it is what sends the
    // request. Only the trending list fails; that alone is enough to withdraw the tabs.
    server.script("meme.trending",
        FakeServer::Reply::response({ { "error", "catalogue off" }, { "code", "SERVICE_UNAVAILABLE" } }));
    MediaPickerPanel *panel = openPanel();
    panel->tabBar()->setCurrentIndex(MediaPickerPanel::tabGifs);
    ASSERT_TRUE(pump([&] { return !panel->showsCatalogueTabs(); }));
    EXPECT_FALSE(panel->tabBar()->isVisible());
    EXPECT_EQ(panel->currentTab(), MediaPickerPanel::tabEmoji);
    EXPECT_TRUE(panel->emojiBody()->isVisible());

    // This second toggle closes the panel. The next opening must not remember the failure, which
    // is why the tabs are expected back.
    input->toggleEmojiPanel();
    time.clock.settle();
    EXPECT_FALSE(input->isMediaPanelOpen());
    MediaPickerPanel *again = openPanel();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->showsCatalogueTabs()) << "the next opening offers the catalogue again";
    EXPECT_EQ(again->currentTab(), MediaPickerPanel::tabEmoji);
}
