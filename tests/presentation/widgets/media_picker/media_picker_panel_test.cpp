/*
 * Drives a media picker panel that joins an emoji page with GIF and sticker catalogue tabs, and
 * checks which requests it sends and what it shows. Each test queues canned answers in a fake
 * repository, builds a panel over it, switches tabs or sends input, and then pumps the event loop
 * while moving a virtual clock. The checks read both the panel's visible state and the calls the
 * repository recorded. Answers must be queued before the action that requests them, and they are
 * handed out in the order they were queued. The last test renders the GIF tab with pictures from a
 * local fake HTTP server and saves one screenshot per theme.
 */
#include "presentation/widgets/media_picker/media_picker_panel.h"

#include "domain/use_cases/meme/meme_use_cases.h"
#include "fake_http_server.h"
#include "fake_meme_repository.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/emoji/emoji_input_panel_body.h"
#include "presentation/widgets/media_picker/meme_grid_view.h"
#include "presentation/widgets/media_picker/meme_tab.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "screenshot.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QAction>
#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Answer = FakeMemeRepository::Answer;

// Builds consecutive ids with from included, so pickerIds(25, 24) gives g25 to g48 and continues
// pickerIds(1, 24) without overlap. A count of zero gives an empty list.
QStringList pickerIds(int from, int count)
{
    QStringList ids;
    for (int i = from; i < from + count; ++i)
        ids << QStringLiteral("g%1").arg(i);
    return ids;
}

// Panels live in the test bodies, so they are destroyed before the fixture members their callbacks
// write to through this.
class MediaPickerPanelTest : public ::testing::Test
{
protected:
    // With wired false the catalogue use cases stay null, which is how a panel without a catalogue
    // is made. Otherwise all five share one repository, so a single call list records everything
    // the panel asks for, in order. The images cache is borrowed and must outlive the returned
    // panel.
    std::unique_ptr<MediaPickerPanel> makePanel(bool wired = true, NetworkImageCache *images = nullptr)
    {
        MediaPickerPanel::Inputs inputs;
        inputs.onEmojiSelected = [this](const QString &emoji) { emoji_ << emoji; };
        inputs.onMemeSelected = [this](const ContentItem &item) { picked << item.id(); };
        if (wired) {
            inputs.catalogue.categories = std::make_shared<GetMemeCategoriesUseCase>(repository);
            inputs.catalogue.recent = std::make_shared<GetRecentMemesUseCase>(repository);
            inputs.catalogue.search = std::make_shared<SearchMemesUseCase>(repository);
            inputs.catalogue.toggleFavorite = std::make_shared<ToggleMemeFavoriteUseCase>(repository);
            inputs.catalogue.trending = std::make_shared<GetTrendingMemesUseCase>(repository);
        }
        inputs.images = images;
        auto panel = std::make_unique<MediaPickerPanel>(std::move(inputs));
        panel->resize(520, MediaPickerPanel::kHeight);
        // Qt reports a child as visible only when its ancestors are shown too, so the isVisible()
        // checks in the tests depend on this call.
        panel->show();
        return panel;
    }

    // Events are processed before the clock moves so that work already queued can start its delays
    // from the current virtual time, and again afterwards so that whatever came due is delivered.
    // Several passes are made because handling one event may post another. With the default of 0
    // only answers without a delay arrive; one queued with a delay of 100 needs settle(100).
    void settle(qint64 ms = 0)
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        clock.clock.advance(ms);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Keeps the order in which the calls were made, so a comparison with an expected list checks
    // sequence as well as content.
    QStringList callsOf(const QString &contentType) const
    {
        QStringList types;
        for (const auto &call : repository->calls) {
            if (call.contentType == contentType)
                types << call.type;
        }
        return types;
    }

    // The point is in the widget's own coordinates. Settling afterwards lets the effects of the
    // click arrive before the caller checks them.
    void click(QWidget *widget, const QPoint &at)
    {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }

    // Declared first so that the virtual clock is in place before the repository is created and is
    // removed only after it is gone.
    ScopedVirtualClock clock;
    std::shared_ptr<FakeMemeRepository> repository = std::make_shared<FakeMemeRepository>();
    QStringList emoji_;
    QStringList picked;
};

} // namespace

TEST_F(MediaPickerPanelTest, WithoutTheCatalogueItIsAnEmojiPanelWithoutTabs)
{
    auto panel = makePanel(false);
    EXPECT_FALSE(panel->showsCatalogueTabs());
    EXPECT_FALSE(panel->tabBar()->isVisible());
    EXPECT_EQ(panel->gifTab(), nullptr);
    EXPECT_TRUE(panel->emojiBody()->isVisible());
    EXPECT_EQ(panel->height(), MediaPickerPanel::kHeight);
}

// Opening loads nothing; each catalogue tab loads on its first visit, with
// its own content type; coming back to a loaded tab loads nothing.
TEST_F(MediaPickerPanelTest, CatalogueTabsLoadOnTheirFirstVisitOnly)
{
    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf({ "g1" }, 1, false) });
    // The GIF tab is visited first and takes g1, which leaves this second answer for the stickers.
    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf({ "s1" }, 1, false) });
    auto panel = makePanel();
    settle();
    ASSERT_TRUE(panel->tabBar()->isVisible());
    EXPECT_EQ(panel->tabBar()->tabText(0), "Эмодзи");
    EXPECT_EQ(panel->tabBar()->tabText(1), "GIF");
    EXPECT_EQ(panel->tabBar()->tabText(2), "Стикеры");
    EXPECT_EQ(panel->currentTab(), MediaPickerPanel::tabEmoji);
    EXPECT_TRUE(repository->calls.isEmpty());

    panel->selectTab(MediaPickerPanel::tabGifs);
    settle();
    EXPECT_EQ(callsOf("gifs"), (QStringList { "trending", "categories", "recent" }));
    panel->selectTab(MediaPickerPanel::tabStickers);
    settle();
    EXPECT_EQ(callsOf("stickers"), (QStringList { "trending", "categories", "recent" }));
    // Revisits every tab, and the GIF tab twice. The total must remain 6, which is three calls for
    // each of the two catalogue tabs.
    for (int tab : { 0, 1, 2, 1 }) {
        panel->selectTab(tab);
        settle();
    }
    EXPECT_EQ(repository->calls.size(), 6);
    EXPECT_EQ(panel->gifTab()->view(), MemeTab::View::grid);
}

// The grid area: spinner while the first page loads, then the items, the
// error, or "nothing found".
TEST_F(MediaPickerPanelTest, TheGridAreaShowsLoadingItemsErrorOrNothingFound)
{
    const struct
    {
        const char *name;
        Answer answer;
        MemeTab::View view;
        QString text;
    } cases[] = {
        { "items", Answer { 100, FakeMemeRepository::pageOf({ "g1" }, 1, false) }, MemeTab::View::grid, "" },
        { "empty page", Answer { 100, FakeMemeRepository::pageOf({}, 1, false) }, MemeTab::View::message,
            "Ничего не найдено" },
        { "failure", Answer { 100, {}, {}, UnknownApiException("meme.trending: boom").clone() }, MemeTab::View::message,
            "meme.trending: boom" },
    };
    // Each case queues one answer and opens a fresh panel that consumes it, so nothing is left
    // over for the next case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        repository->answer("trending", c.answer);
        auto panel = makePanel();
        panel->selectTab(MediaPickerPanel::tabGifs);
        // Sends the request without moving the clock. The answer is 100 ms away, so the loading
        // state can be observed before settle(100) delivers the result.
        settle();
        EXPECT_EQ(panel->gifTab()->view(), MemeTab::View::spinner);
        settle(100);
        EXPECT_EQ(panel->gifTab()->view(), c.view);
        EXPECT_EQ(panel->gifTab()->messageText(), c.text);
    }
}

// "SERVICE_UNAVAILABLE" on either tab leaves the emoji panel alone for the
// rest of this opening.
TEST_F(MediaPickerPanelTest, AnUnavailableCatalogueLeavesTheEmojiTabAlone)
{
    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf({ "g1" }, 1, false) });
    const ServerException unavailable
        = ServerException("Сервис мемов временно недоступен", 503).withCode(MemeRepository::kUnavailableCode);
    // The GIF tab loads properly first, so this shows that a failure on the second tab also
    // withdraws a tab that already has content.
    repository->answer("trending", Answer { 0, {}, {}, unavailable.clone() });
    auto panel = makePanel();
    panel->selectTab(MediaPickerPanel::tabGifs);
    settle();
    panel->selectTab(MediaPickerPanel::tabStickers);
    settle();
    EXPECT_FALSE(panel->showsCatalogueTabs());
    EXPECT_FALSE(panel->tabBar()->isVisible());
    EXPECT_EQ(panel->currentTab(), MediaPickerPanel::tabEmoji);
    EXPECT_TRUE(panel->emojiBody()->isVisible());
    // Selecting a catalogue tab after the withdrawal must have no effect, even for the one that
    // had loaded.
    panel->selectTab(MediaPickerPanel::tabGifs);
    EXPECT_EQ(panel->currentTab(), MediaPickerPanel::tabEmoji);
}

// Typing and clearing with the cross within the pause shows trending and
// sends no search.
TEST_F(MediaPickerPanelTest, TheCrossDropsAWaitingSearchAndReloadsTrending)
{
    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf({ "g1" }, 1, false) });
    // A different id from the first answer, so finding g2 at the end proves the list was fetched
    // again and not merely left in place.
    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf({ "g2" }, 1, false) });
    auto panel = makePanel();
    panel->selectTab(MediaPickerPanel::tabGifs);
    settle();
    MemeTab *tab = panel->gifTab();
    QTest::keyClicks(tab->searchField(), "cat");
    EXPECT_TRUE(tab->clearAction()->isVisible());
    settle(200);
    tab->clearAction()->trigger();
    // Gives a search that was still waiting another 1000 ms to fire, so the zero count below means
    // it was dropped and not just late.
    settle(1000);
    EXPECT_EQ(repository->count("search"), 0);
    EXPECT_EQ(repository->count("trending"), 2);
    EXPECT_FALSE(tab->clearAction()->isVisible());
    EXPECT_EQ(tab->grid()->items().first().id(), "g2");
}

// Scrolled near its end, the grid shows a progress cell and then the next page.
TEST_F(MediaPickerPanelTest, ScrollingToTheEndLoadsTheNextPage)
{
    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf(pickerIds(1, 24), 1, true) });
    // The delay holds the second page back long enough to observe the progress cell; an immediate
    // answer would replace it within the same settle().
    repository->answer("trending", Answer { 100, FakeMemeRepository::pageOf(pickerIds(25, 24), 2, true) });
    auto panel = makePanel();
    panel->selectTab(MediaPickerPanel::tabGifs);
    settle();
    MemeGridView *grid = panel->gifTab()->grid();
    ASSERT_EQ(grid->items().size(), 24);
    EXPECT_LE(grid->cellSize().width(), MemeGridView::kMaxCellWidth);
    EXPECT_EQ(repository->count("trending"), 1);
    QScrollBar *bar = grid->verticalScrollBar();
    // Guarantees that the position computed next is not negative. Otherwise the scroll bar would
    // clamp it to 0 and the check would no longer test the intended distance.
    ASSERT_GT(bar->maximum(), MemeGridView::kLoadMoreDistance);
    // One pixel outside the loading distance, the nearest position that must not yet request
    // another page.
    bar->setValue(bar->maximum() - MemeGridView::kLoadMoreDistance - 1);
    settle();
    EXPECT_EQ(repository->count("trending"), 1) << "still far from the end";
    bar->setValue(bar->maximum());
    settle();
    EXPECT_EQ(repository->count("trending"), 2);
    EXPECT_TRUE(grid->showsProgressCell());
    EXPECT_TRUE(grid->progressCell()->isVisible());
    settle(100);
    EXPECT_EQ(grid->items().size(), 48);
    EXPECT_FALSE(grid->showsProgressCell());
}

// The heart flips the mark without picking; the picture picks.
TEST_F(MediaPickerPanelTest, TheHeartFlipsAndThePicturePicks)
{
    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf({ "g1", "g2" }, 1, false) });
    auto panel = makePanel();
    panel->selectTab(MediaPickerPanel::tabGifs);
    settle();
    MemeGridView *grid = panel->gifTab()->grid();
    // The heart is clicked on item 1 and the picture on item 0, so each check can tell which click
    // caused the change.
    click(grid->canvas(), grid->heartRect(1).center());
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(repository->count("favorite"), 1);
    EXPECT_TRUE(grid->items().at(1).isFavorite());
    click(grid->canvas(), grid->cellRect(0).topLeft() + QPoint(10, 10));
    EXPECT_EQ(picked, QStringList { "g1" });
    EXPECT_FALSE(grid->items().at(0).isFavorite());
}

// The GIF tab with pictures, in both themes.
TEST_F(MediaPickerPanelTest, Screenshots)
{
    FakeHttpServer http;
    QStringList ids;
    const QList<QRgb> colors { 0xFF2BA9B3, 0xFFFAA61A, 0xFF57F287, 0xFFED4245, 0xFF5865F2, 0xFF9B59B6 };
    MemePageResult page;
    // Ten pictures over six colours: the index wraps, so picture 6 takes the first colour again,
    // and the drawn number keeps them distinguishable.
    for (int i = 0; i < 10; ++i) {
        QImage image(160, 114, QImage::Format_RGB32);
        image.fill(QColor::fromRgba(colors.at(i % colors.size())));
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("GIF %1").arg(i + 1));
        // Painting has to be finished before the image is encoded below.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString path = QStringLiteral("/g%1.png").arg(i);
        http.route(path, FakeHttpServer::Response::bytes(bytes));
        ContentItem::Fields f;
        f.id = QStringLiteral("g%1").arg(i);
        // Item 7 points away from the fake server, so the wait below leaves it out. Item 2 is
        // marked as a favourite so that the screenshot contains both heart states.
        f.thumbnailUrl = i == 7 ? QStringLiteral("http://example.com/blocked.png") : http.url(path).toString();
        f.isFavorite = i == 2;
        page.items.append(ContentItem(std::move(f)));
    }
    // Declared outside the loop so that it outlives both panels, and the second theme can reuse
    // pictures fetched for the first.
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        repository->answer("trending", Answer { 0, page });
        auto panel = makePanel(true, &images);
        panel->selectTab(MediaPickerPanel::tabGifs);
        settle();
        MemeGridView *grid = panel->gifTab()->grid();
        // The cache is queried by address and size in device pixels, so a 100 by 80 cell at a
        // ratio of 2 is looked up as 200 by 160.
        const QSize pixels = grid->cellSize() * grid->devicePixelRatioF();
        // Each attempt settles first, so that network and timer events are handled between checks.
        // The screenshot is taken only once every picture except g7 is cached at the size asked
        // for.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            for (const ContentItem &item : page.items) {
                if (item.id() != "g7" && !images.cached(QUrl(item.thumbnailUrl()), pixels))
                    return false;
            }
            return true;
        }));
        settle();
        saveScreenshot(panel.get(),
            brightness == Brightness::light ? QStringLiteral("media_picker_gif_tab_light")
                                            : QStringLiteral("media_picker_gif_tab_dark"));
    }
    // The theme controller is shared by the whole process and the loop ends on dark, so light is
    // put back for the tests that follow.
    ThemeController::instance().setBrightness(Brightness::light, false);
}
