// The full-window image viewer: opening, paging, the counter and keys, zoom
// and pan per page, dismissing by drag and click, bars, saving and revealing,
// on the real file repository and image cache over the loopback servers.
#include "presentation/screens/media/image_viewer_screen.h"

#include "../../widgets/attachments/attachment_files_fixture.h"
#include "../../widgets/attachments/media_views_fixture.h"
#include "core/time/clock.h"

#include "gif_writer.h"
#include "presentation/screens/media/image_viewer_layer.h"
#include "presentation/screens/media/image_viewer_parts.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/utils/image_save_helper.h"
#include "presentation/widgets/attachments/looping_gif_file.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "widget_input.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using attachment_files::AttachmentFilesFixture;

using media_views::pngBytes;

// Checks the viewer's plain rules for fading, decoding and progress, then the whole viewer in a
// 960 by 600 window. show() starts the viewer task and runs its opening fade, the input helpers
// send events straight to the layer, and the tests read back the layer, its pages and its named
// controls. Animations and click delays run on a virtual clock that the tests advance, while
// loading is awaited by polling. Closing completes the task after the layer's fade, and a test
// that opens several viewers flushes the deleted one before the next.
TEST(ImageViewerRulesTest, BackdropFadesWithTheDragDistance)
{
    const std::vector<std::pair<double, double>> cases { { 0, 1.0 }, { 110, 0.725 }, { -110, 0.725 }, { 220, 0.45 },
        { -500, 0.45 } };
    for (const auto &[offset, opacity] : cases) {
        SCOPED_TRACE(offset);
        EXPECT_NEAR(image_viewer::backdropOpacity(offset), opacity, 1e-9);
    }
}

TEST(ImageViewerRulesTest, DecodeLimitIsTheLongerSideOfTheBoxCapped)
{
    struct Case
    {
        QSizeF page;
        qreal ratio;
        int pixels;
        bool width;
    };
    // The expected values fit 85% of the width and 75% of the height, times the pixel ratio, with
    // the larger of the two as the limit and 2560 as its cap. For 800 by 2000 that is 680 against
    // 1500, so the height limits; for 4000 by 3000 at ratio 2 it is 6800, which is capped.
    const std::vector<Case> cases {
        { { 1000, 800 }, 1.0, 850, true },
        { { 800, 2000 }, 1.0, 1500, false },
        { { 1000, 800 }, 2.0, 1700, true },
        { { 4000, 3000 }, 2.0, 2560, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page.width());
        const image_viewer::DecodeLimit limit = image_viewer::decodeLimit(c.page, c.ratio);
        EXPECT_EQ(limit.pixels, c.pixels);
        EXPECT_EQ(limit.limitsWidth, c.width);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngBytes(400, 300, Qt::red));
    // Closed before decoding, so that the buffered bytes are in the file when it is read through
    // its path.
    file.close();
    // The limit applies to one side and the other follows: width 100 is a quarter of 400, giving
    // 75, and height 150 is half of 300, giving 200.
    EXPECT_EQ(image_viewer::decodeImage(path, { 100, true }).size(), QSize(100, 75));
    EXPECT_EQ(image_viewer::decodeImage(path, { 150, false }).size(), QSize(200, 150));
    EXPECT_EQ(image_viewer::decodeImage(path, { 1000, true }).size(), QSize(400, 300)) << "never enlarged";
    EXPECT_TRUE(image_viewer::decodeImage(dir.filePath(QStringLiteral("missing.png")), { 100, true }).isNull());
}

TEST(ImageViewerRulesTest, ProgressShowsASpinnerARingThenThePercentage)
{
    struct Case
    {
        std::optional<double> progress;
        bool determinate;
        QString text;
    };
    // Zero still counts as unknown progress and keeps the spinner, and percentages are rounded, so
    // 0.426 reads as 43%.
    const std::vector<Case> cases {
        { std::nullopt, false, QString() },
        { 0.0, false, QString() },
        { 0.426, true, QStringLiteral("43%") },
        { 1.0, true, QStringLiteral("100%") },
    };
    ImageViewerProgressView view;
    // One view goes through all the cases, so changes from one state to the next are covered as
    // well.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.progress.value_or(-1));
        view.setProgress(c.progress);
        EXPECT_EQ(view.isDeterminate(), c.determinate);
        EXPECT_EQ(view.text(), c.text);
    }
}

// Adds an image cache with its own folder to the attachment fixture, and helpers that send input
// to the viewer layer on the fixture's window.
class ImageViewerScreenTest : public AttachmentFilesFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, because the lines below use its folder, services and window.
        AttachmentFilesFixture::SetUp();
        NetworkImageCache::Options options;
        options.diskCacheBytes = 0;
        options.memoryBytes = 8 * 1024 * 1024;
        options.filesDir = folder.filePath(QStringLiteral("image-files"));
        images = std::make_unique<NetworkImageCache>(Clock::instance(), options);
        // The services get a plain pointer while the fixture keeps ownership, so the cache must
        // outlive each viewer opened with these services.
        services.images = images.get();
        window.resize(960, 600);
    }

    void TearDown() override
    {
        // Many tests end with the viewer open. Closing is animated, so the clock has to pass the
        // fade before the layer can go.
        if (ImageViewerLayer *open = layer()) {
            open->closeScreen();
            time.clock.advance(image_viewer::kLayerFadeMs);
        }
        // Runs before the cache is released, so widgets waiting for deletion are destroyed while
        // the cache they were given still exists.
        flushDeletes();
        images.reset();
        AttachmentFilesFixture::TearDown();
    }

    // Null when no popup is open or the top one is not the viewer, which show() uses to see
    // whether a layer was opened.
    ImageViewerLayer *layer() const { return qobject_cast<ImageViewerLayer *>(ModalHost::topModal(&window)); }

    // Images by address on the file host; nothing is served unless `serve`.
    QList<ViewableImage> memes(int count, bool serve = false)
    {
        QList<ViewableImage> list;
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/memes/%1.png").arg(i);
            // Each step moves the hue by 60 degrees, so the first six pictures differ in colour
            // before the hues repeat.
            if (serve)
                fileHost().route(path,
                    FakeHttpServer::Response::bytes(pngBytes(400, 300, QColor::fromHsv(i * 60 % 360, 200, 230)))
                        .withHeader("Content-Type", "image/png"));
            list.append(UrlViewableImage {
                fileHost().url(path).toString(), QStringLiteral("m%1").arg(i), QStringLiteral("image/png") });
        }
        return list;
    }

    TaskProbe<void> show(QList<ViewableImage> list, int index)
    {
        auto probe = startTask(ImageViewerScreen::showViewables(&window, std::move(list), index, services));
        // Lets the started task run far enough to put up its layer.
        time.clock.settle();
        // An empty list opens no layer, so there is no fade to run. Otherwise the clock passes the
        // opening fade and tests start with a fully opened viewer.
        if (layer())
            time.clock.advance(image_viewer::kLayerFadeMs);
        return probe;
    }

    void press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        // Goes straight to the layer, so keyboard focus and window activation play no part.
        QCoreApplication::sendEvent(layer(), &event);
        time.clock.settle();
    }

    // The buttons argument is the state after the event, as Qt reports it, which is why releases
    // pass NoButton.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(type, at, layer()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(layer(), &event);
    }

    // A press, moves through `steps` (each `stepMs` apart) and a release.
    void drag(QPointF from, QList<QPointF> steps, qint64 stepMs)
    {
        mouse(QEvent::MouseButtonPress, from);
        for (const QPointF &step : steps) {
            // Time moves before each step, so the step length in milliseconds sets the speed of
            // the drag. No time passes before the release, so the drag does not end in a pause.
            // The list of steps must not be empty.
            time.clock.advance(stepMs);
            mouse(QEvent::MouseMove, step);
        }
        mouse(QEvent::MouseButtonRelease, steps.last(), Qt::NoButton);
    }

    void click(QPointF at)
    {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }

    bool pageShown(int index)
    {
        // Fetching and decoding finish in real time, so the page is polled. It may be null, since
        // the layer keeps only the current page and its neighbours.
        return waitUntil([&] {
            ImageViewerPage *page = layer()->page(index);
            return page && page->state() == ImageViewerPage::State::shown;
        });
    }

    QString text(const char *name) const { return layer()->findChild<QLabel *>(QLatin1String(name))->text(); }
    // isHidden() reads the widget's own flag, so the answer does not depend on whether the window
    // itself is shown.
    bool shown(const char *name) const { return !layer()->findChild<QWidget *>(QLatin1String(name))->isHidden(); }
    QPushButton *button(const char *name) const { return layer()->findChild<QPushButton *>(QLatin1String(name)); }

    std::unique_ptr<NetworkImageCache> images;
};

TEST_F(ImageViewerScreenTest, AnEmptyListShowsNothingAndCompletesAtOnce)
{
    auto probe = show({}, 0);
    EXPECT_TRUE(probe.done());
    EXPECT_EQ(layer(), nullptr);
}

TEST_F(ImageViewerScreenTest, TheStartIndexIsClampedIntoTheList)
{
    struct Case
    {
        int index;
        QString counter;
    };
    // The counter starts at one: index -3 is moved to the first image and 7 to the last of the
    // three. The images are not served, because the counter does not need them.
    for (const Case &c : { Case { -3, QStringLiteral("1 / 3") }, Case { 7, QStringLiteral("3 / 3") },
             Case { 1, QStringLiteral("2 / 3") } }) {
        SCOPED_TRACE(c.index);
        auto probe = show(memes(3), c.index);
        ASSERT_NE(layer(), nullptr);
        EXPECT_EQ(text("imageViewerCounter"), c.counter);
        // Escape starts the closing fade, and the task completes once the fade is over.
        press(Qt::Key_Escape);
        EXPECT_FALSE(probe.done()) << "the layer fades out first";
        time.clock.advance(image_viewer::kLayerFadeMs);
        EXPECT_TRUE(probe.done());
        // Removes the closed layer before the next round opens its own.
        flushDeletes();
    }
}

TEST_F(ImageViewerScreenTest, PagingFetchesEachImageOnceWithItsNeighbours)
{
    auto probe = show(memes(5, true), 0);
    ASSERT_TRUE(pageShown(0));
    // The next image is fetched ahead of being shown, while the one after it must not be requested
    // yet.
    ASSERT_TRUE(waitUntil([&] { return fileHost().requestCount(QStringLiteral("/memes/1.png")) == 1; }));
    EXPECT_EQ(fileHost().requestCount(QStringLiteral("/memes/2.png")), 0);
    EXPECT_FALSE(shown("imageViewerPrevious"));
    EXPECT_TRUE(shown("imageViewerNext"));

    // There is nothing before the first page, so the key must leave the index as it is.
    press(Qt::Key_Left);
    EXPECT_EQ(layer()->currentIndex(), 0);
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_EQ(layer()->currentIndex(), 2);
    EXPECT_EQ(text("imageViewerCounter"), QStringLiteral("3 / 5"));
    // From page 2 the neighbour ahead is page 3, so it loads without being visited.
    ASSERT_TRUE(pageShown(3));
    EXPECT_EQ(layer()->page(0), nullptr) << "pages beyond the neighbours are dropped";
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    ASSERT_TRUE(pageShown(0));
    // Page 0 was dropped and built again on the way back, so a count of one proves that its image
    // came from the cache. Page 4 was never a neighbour of a visited page and stays at zero.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fileHost().requestCount(QStringLiteral("/memes/%1.png").arg(i)), 1) << i;
    EXPECT_EQ(fileHost().requestCount(QStringLiteral("/memes/4.png")), 0);

    // A horizontal drag past half a page turns it; a short one goes back.
    const double w = layer()->width();
    // Moves left by 0.6 of the width, 576 pixels out of 960, which is past the half. The next drag
    // covers 0.1 of it to the right and springs back. Both are slow, so distance decides and not
    // speed.
    drag({ w * 0.8, 300 }, { { w * 0.7, 302 }, { w * 0.2, 305 } }, 200);
    EXPECT_EQ(layer()->currentIndex(), 1);
    drag({ w * 0.5, 300 }, { { w * 0.55, 300 }, { w * 0.6, 300 } }, 200);
    EXPECT_EQ(layer()->currentIndex(), 1);
    // The page returns with an animation, so its position is checked after the pager's time has
    // passed.
    time.clock.advance(image_viewer::kPagerMs);
    EXPECT_EQ(layer()->page(1)->x(), 0);
    EXPECT_FALSE(probe.done());
}

TEST_F(ImageViewerScreenTest, ASingleImageHasNoCounterNoArrowsAndIgnoresArrowKeys)
{
    auto probe = show(memes(1), 0);
    EXPECT_FALSE(shown("imageViewerCounter"));
    EXPECT_FALSE(shown("imageViewerPrevious"));
    EXPECT_FALSE(shown("imageViewerNext"));
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    EXPECT_EQ(layer()->currentIndex(), 0);
    EXPECT_FALSE(probe.done());
}

TEST_F(ImageViewerScreenTest, ZoomButtonsKeepTheCentreStopAtTheirLimitsAndStayWithThePage)
{
    auto probe = show(memes(2), 0);
    const double w = layer()->width();
    const double h = layer()->height();
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("100%"));
    EXPECT_FALSE(button("imageViewerZoomOut")->isEnabled());

    button("imageViewerZoomIn")->click();
    // Zooming about the centre shifts the page by w/2 - w/2 * 1.5, which is -240 for a width of
    // 960, so the centre point maps onto itself.
    const QTransform zoomed = layer()->pageTransform(0);
    EXPECT_DOUBLE_EQ(zoomed.m11(), 1.5);
    EXPECT_DOUBLE_EQ(zoomed.dx(), w / 2 - w / 2 * 1.5);
    EXPECT_DOUBLE_EQ(zoomed.dy(), h / 2 - h / 2 * 1.5);
    EXPECT_EQ(zoomed.map(QPointF(w / 2, h / 2)), QPointF(w / 2, h / 2));

    // More clicks than needed: steps of 0.5 reach the limit of 5 from 1.5 after seven, and the
    // rest must change nothing.
    for (int i = 0; i < 10; ++i)
        button("imageViewerZoomIn")->click();
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("500%"));
    EXPECT_FALSE(button("imageViewerZoomIn")->isEnabled());
    button("imageViewerZoomOut")->click();
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("450%"));

    // Each page has its own zoom, so the second page starts at 100% and the first still has its
    // 450% on return.
    press(Qt::Key_Right);
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("100%"));
    press(Qt::Key_Left);
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("450%"));
    EXPECT_TRUE(button("imageViewerZoomOut")->isEnabled());
    for (int i = 0; i < 10; ++i)
        button("imageViewerZoomOut")->click();
    // An identity transform also shows that no offset is left behind once the scale is back at 1.
    EXPECT_TRUE(layer()->pageTransform(0).isIdentity());
    EXPECT_FALSE(button("imageViewerZoomOut")->isEnabled());
}

TEST_F(ImageViewerScreenTest, DoubleClickTogglesBetweenOneAndTwoAndWheelZoomsUnderThePointer)
{
    auto probe = show(memes(1), 0);
    const double w = layer()->width();
    const double h = layer()->height();
    const QPoint corner(20, 200);

    QTest::mouseDClick(layer(), Qt::LeftButton, Qt::NoModifier, corner);
    EXPECT_DOUBLE_EQ(layer()->scale(), 2.0);
    // The pointer is near the left edge, yet the scale is taken about the centre: with a factor of
    // 2 the shift is half the window, which leaves the centre in place.
    EXPECT_EQ(layer()->pageTransform(0), QTransform(2, 0, 0, 2, -w / 2, -h / 2)) << "about the window's centre";
    // A single click acts only after this delay, so the clock has to pass it to show that no
    // closing click was left waiting.
    time.clock.advance(ImageViewerLayer::kDoubleTapMs);
    EXPECT_FALSE(layer()->isClosing()) << "a double click is no click on the backdrop";

    // Brings the scale to 2.5, to check that a double click resets a zoom other than its own 2.
    button("imageViewerZoomIn")->click();
    QTest::mouseDClick(layer(), Qt::LeftButton, Qt::NoModifier, corner);
    EXPECT_DOUBLE_EQ(layer()->scale(), 1.0);
    EXPECT_TRUE(layer()->pageTransform(0).isIdentity());
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("100%"));

    const QPointF at(300, 200);
    // An angle of 120 is one notch of an ordinary wheel and zooms by 1.2. Unlike the double click,
    // the wheel keeps the point under the pointer in place.
    QWheelEvent wheel(
        at, layer()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(layer(), &wheel);
    EXPECT_NEAR(layer()->scale(), 1.2, 1e-9);
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("120%"));
    EXPECT_NEAR(layer()->pageTransform(0).map(at).x(), at.x(), 1e-9);
    EXPECT_NEAR(layer()->pageTransform(0).map(at).y(), at.y(), 1e-9);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::sendEvent(layer(), &wheel);
    EXPECT_DOUBLE_EQ(layer()->scale(), 5.0);

    // A touchpad pinch zooms the same way, never below 1.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
        layer()->mapToGlobal(at), -0.5, QPointF());
    // The gesture value is a change relative to 1, so -0.5 halves the scale: 5 becomes 2.5, then
    // 1.25, and the third pinch would give 0.625 but stops at 1.
    QCoreApplication::sendEvent(layer(), &pinch);
    EXPECT_DOUBLE_EQ(layer()->scale(), 2.5);
    QCoreApplication::sendEvent(layer(), &pinch);
    QCoreApplication::sendEvent(layer(), &pinch);
    EXPECT_TRUE(layer()->pageTransform(0).isIdentity());
    EXPECT_FALSE(layer()->isClosing());
}

TEST_F(ImageViewerScreenTest, AVerticalDragDismissesPastItsDistanceOrSpeedElseSpringsBack)
{
    struct Case
    {
        const char *label;
        QList<QPointF> steps;
        qint64 stepMs;
        bool closes;
    };
    // Drags start at y 300. A distance of 100 springs back and 121 closes in either direction. The
    // flick covers just 60 pixels but takes 60 ms, so its speed closes the viewer.
    const std::vector<Case> cases {
        { "slow 100 px", { { 480, 310 }, { 480, 350 }, { 480, 400 } }, 300, false },
        { "slow 121 px", { { 480, 310 }, { 480, 380 }, { 480, 421 } }, 300, true },
        { "slow 121 px upwards", { { 480, 290 }, { 480, 220 }, { 480, 179 } }, 300, true },
        { "short flick", { { 480, 312 }, { 480, 360 } }, 30, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto probe = show(memes(2), 0);
        // Sent piece by piece instead of through drag(), because the state in the middle of the
        // drag is checked before the release.
        mouse(QEvent::MouseButtonPress, { 480, 300 });
        for (const QPointF &step : c.steps) {
            time.clock.advance(c.stepMs);
            mouse(QEvent::MouseMove, step);
        }
        EXPECT_TRUE(layer()->isDragging());
        EXPECT_TRUE(layer()->findChild<QWidget *>(QStringLiteral("imageViewerPrevious"))->isHidden());
        if (c.stepMs > 100) { // waiting would turn a flick into a slow drag
            time.clock.advance(image_viewer::kBarsFadeMs);
            EXPECT_TRUE(layer()->findChild<QWidget *>(QStringLiteral("imageViewerTopBar"))->isHidden());
        }
        // The backdrop follows the last position: a drag of 100 pixels gives an opacity of 0.75.
        EXPECT_DOUBLE_EQ(layer()->backdropOpacity(), image_viewer::backdropOpacity(c.steps.last().y() - 300));
        mouse(QEvent::MouseButtonRelease, c.steps.last(), Qt::NoButton);
        if (c.closes) {
            EXPECT_TRUE(layer()->isClosing());
            time.clock.advance(image_viewer::kLayerFadeMs);
            EXPECT_TRUE(probe.done());
        } else {
            // The drag itself ends at the release, but the offset runs back to zero over the
            // spring time, and the bars fade in after that.
            EXPECT_FALSE(layer()->isDragging());
            time.clock.advance(image_viewer::kSpringBackMs);
            EXPECT_EQ(layer()->dragOffset(), 0.0);
            EXPECT_EQ(layer()->backdropOpacity(), 1.0);
            EXPECT_EQ(layer()->page(0)->y(), 0);
            time.clock.advance(image_viewer::kBarsFadeMs);
            EXPECT_FALSE(layer()->findChild<QWidget *>(QStringLiteral("imageViewerTopBar"))->isHidden());
            EXPECT_FALSE(probe.done());
            // This case leaves the viewer open, so it is closed here to let the next one start
            // afresh.
            layer()->closeScreen();
            time.clock.advance(image_viewer::kLayerFadeMs);
        }
        flushDeletes();
    }
}

TEST_F(ImageViewerScreenTest, AVerticalDragWhileZoomedPansAndNeverCloses)
{
    auto probe = show(memes(1), 0);
    button("imageViewerZoomIn")->click();
    button("imageViewerZoomIn")->click();
    const QTransform before = layer()->pageTransform(0);
    // Two zoom clicks give a scale of 2, so in a window 600 high the page starts at -300 and the
    // drag of 150 brings it to -150. The quick steps would dismiss an unzoomed page.
    drag({ 480, 300 }, { { 480, 330 }, { 480, 450 } }, 20);
    EXPECT_FALSE(layer()->isClosing());
    EXPECT_EQ(layer()->dragOffset(), 0.0);
    const QTransform after = layer()->pageTransform(0);
    EXPECT_DOUBLE_EQ(after.dy(), before.dy() + 150);
    EXPECT_DOUBLE_EQ(after.dx(), before.dx());

    // Panning stops at the edge of the zoomed area.
    drag({ 480, 100 }, { { 480, 130 }, { 480, 590 } }, 20);
    EXPECT_DOUBLE_EQ(layer()->pageTransform(0).dy(), 0.0);
    time.clock.advance(ImageViewerLayer::kDoubleTapMs);
    EXPECT_FALSE(layer()->isClosing());
    EXPECT_FALSE(probe.done());
}

TEST_F(ImageViewerScreenTest, AClickOnThePictureTogglesTheBarsAndOnTheBackdropCloses)
{
    auto probe = show(memes(1, true), 0);
    // The picture must be loaded, because its rectangle decides whether a click falls on it or on
    // the backdrop.
    ASSERT_TRUE(pageShown(0));
    const QRectF picture = layer()->page(0)->pictureRect();
    ASSERT_FALSE(picture.isEmpty());

    click(picture.center());
    EXPECT_TRUE(layer()->chromeVisible()) << "a click waits for a possible second one";
    time.clock.advance(ImageViewerLayer::kDoubleTapMs);
    EXPECT_FALSE(layer()->chromeVisible());
    // The visible flag changes at once, but the bar is hidden only when its fade has ended.
    time.clock.advance(image_viewer::kBarsFadeMs);
    EXPECT_TRUE(layer()->findChild<QWidget *>(QStringLiteral("imageViewerBottomBar"))->isHidden());

    click(picture.center());
    time.clock.advance(ImageViewerLayer::kDoubleTapMs + image_viewer::kBarsFadeMs);
    EXPECT_TRUE(layer()->chromeVisible());
    EXPECT_FALSE(layer()->findChild<QWidget *>(QStringLiteral("imageViewerBottomBar"))->isHidden());

    // Clicks on a bar stay on it.
    QTest::mouseClick(layer()->findChild<QWidget *>(QStringLiteral("imageViewerBottomBar")), Qt::LeftButton,
        Qt::NoModifier, QPoint(10, 10));
    time.clock.advance(ImageViewerLayer::kDoubleTapMs);
    EXPECT_FALSE(layer()->isClosing());

    // A point 20 pixels left of the picture lies on the backdrop. Closing waits out the
    // double-click delay just as the toggling of the bars does.
    click({ picture.left() - 20, picture.center().y() });
    time.clock.advance(ImageViewerLayer::kDoubleTapMs);
    EXPECT_TRUE(layer()->isClosing());
    time.clock.advance(image_viewer::kLayerFadeMs);
    EXPECT_TRUE(probe.done());
}

TEST_F(ImageViewerScreenTest, ArrowsAppearOnHoverAndPage)
{
    auto probe = show(memes(2), 0);
    auto *next = layer()->findChild<ImageViewerArrow *>(QStringLiteral("imageViewerNext"));
    // The arrow is transparent until hovered but not hidden, so it can still receive the pointer.
    EXPECT_EQ(next->opacity(), 0.0);
    // Made by hand, as the test has no real pointer to move over the arrow.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), next->mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(next, &enter);
    time.clock.advance(image_viewer::kArrowFadeMs);
    EXPECT_EQ(next->opacity(), 1.0);
    QTest::mouseClick(next, Qt::LeftButton, Qt::NoModifier, QPoint(30, 300));
    EXPECT_EQ(layer()->currentIndex(), 1);
    // Page 1 is the last of two, so there is nothing further for this arrow to lead to.
    EXPECT_TRUE(next->isHidden());
}

TEST_F(ImageViewerScreenTest, GifsLoopWhateverTheCaseOfTheirTypeOrName)
{
    struct Case
    {
        QString name;
        QString mime;
        bool gif;
    };
    // Either the type or the name is enough: the first case has a GIF type in capitals with a
    // parameter under a .png name, the second a .GIF name with a PNG type.
    const std::vector<Case> cases {
        { QStringLiteral("a.png"), QStringLiteral("IMAGE/GIF; charset=binary"), true },
        { QStringLiteral("B.GIF"), QStringLiteral("image/png"), true },
        { QStringLiteral("c.png"), QStringLiteral("image/png"), false },
    };
    const QByteArray gif = writeTestGif({ { Qt::red, 50 }, { Qt::blue, 50 } }, 40, 30);
    QList<ViewableImage> list;
    for (const Case &c : cases) {
        FileAttachment file = seedDownload(c.name, c.mime, c.gif ? gif : pngBytes(40, 30, Qt::green));
        list.append(FileViewableImage { file, repository });
    }
    // Opening on the middle one makes the other two its neighbours, so all three pages exist
    // without paging.
    auto probe = show(list, 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        ASSERT_TRUE(pageShown(i));
        EXPECT_EQ(layer()->page(i)->gif() != nullptr, cases[i].gif);
    }
    // The animation object exists before its first frame is decoded, so the frame is awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !layer()->page(1)->gif()->currentFrame().isNull(); }));
}

TEST_F(ImageViewerScreenTest, AnUntitledAddressImageShowsMemAndSavesUnderItsMemeName)
{
    fileHost().route(QStringLiteral("/memes/untitled"),
        FakeHttpServer::Response::bytes(pngBytes(60, 40, Qt::yellow)).withHeader("Content-Type", "image/png"));
    auto probe = show(
        { UrlViewableImage { fileHost().url(QStringLiteral("/memes/untitled")).toString(), QString(), "image/png" } },
        0);
    EXPECT_EQ(text("imageViewerName"), QStringLiteral("Мем"));
    EXPECT_FALSE(shown("imageViewerSize"));
    ASSERT_TRUE(pageShown(0));
    ASSERT_TRUE(button("imageViewerDownload")->isEnabled());
    button("imageViewerDownload")->click();
    // The expected name comes from the same helper with the same empty title, so the test follows
    // its rule without repeating it.
    EXPECT_EQ(savedNames(), QStringList { memeFileName(QString(), QStringLiteral("image/png")) });
    EXPECT_FALSE(shown("imageViewerReveal")) << "address images are not tracked";
}

TEST_F(ImageViewerScreenTest, ASavedAttachmentOffersRevealUntilItsCopyIsDeleted)
{
    FileAttachment file = seedDownload(QStringLiteral("photo.png"), "image/png", pngBytes(300, 200, Qt::cyan));
    auto probe = show({ FileViewableImage { file, repository } }, 0);
    EXPECT_EQ(text("imageViewerName"), QStringLiteral("photo.png"));
    EXPECT_TRUE(shown("imageViewerSize"));
    ASSERT_TRUE(pageShown(0));
    button("imageViewerDownload")->click();
    ASSERT_EQ(savedNames(), QStringList { QStringLiteral("photo.png") });
    EXPECT_TRUE(shown("imageViewerReveal"));
    // Reveal takes the place of download once a saved copy exists, and the two must not show
    // together.
    EXPECT_FALSE(shown("imageViewerDownload"));

    button("imageViewerReveal")->click();
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shownItems.empty(); }));

    // Deletes the copy without telling the viewer, as a user could do in a file manager.
    QFile::remove(QDir(folders.downloads).filePath(QStringLiteral("photo.png")));
    // The viewer looks at its saved copy again when the window's activation changes; the event is
    // sent by hand to bring that about.
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(layer(), &activation);
    EXPECT_FALSE(shown("imageViewerReveal"));
    EXPECT_TRUE(shown("imageViewerDownload"));
}

TEST_F(ImageViewerScreenTest, AFailedImageShowsTheBrokenMarkAndCannotBeSaved)
{
    fileHost().route(QStringLiteral("/memes/bad.png"),
        FakeHttpServer::Response::bytes("not a picture").withHeader("Content-Type", "image/png"));
    // Two ways to fail: the first address answers with bytes that are no picture despite their
    // image type, the second has no route on the host.
    QList<ViewableImage> list { UrlViewableImage { fileHost().url(QStringLiteral("/memes/bad.png")).toString(),
                                    QStringLiteral("bad"), QStringLiteral("image/png") },
        UrlViewableImage { fileHost().url(QStringLiteral("/memes/gone.png")).toString(), QStringLiteral("gone"),
            QStringLiteral("image/png") } };
    auto probe = show(list, 0);
    ASSERT_TRUE(waitUntil([&] { return layer()->page(0)->state() == ImageViewerPage::State::broken; }));
    // Page 1 is a neighbour of page 0, so it is loaded and fails without being visited.
    ASSERT_TRUE(waitUntil([&] { return layer()->page(1)->state() == ImageViewerPage::State::broken; }));
    EXPECT_TRUE(layer()->page(0)->pictureRect().isEmpty());
    press(Qt::Key_Right);
    EXPECT_FALSE(button("imageViewerDownload")->isEnabled());
}

TEST_F(ImageViewerScreenTest, Screenshot)
{
    window.show();
    // A landscape: sky, sun and a hill.
    QImage picture(1200, 800, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x1e, 0x3a, 0x8a));
    sky.setColorAt(1, QColor(0xf9, 0x73, 0x16));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xfd, 0xe0, 0x47));
    painter.drawEllipse(QPointF(800, 420), 110, 110);
    painter.setBrush(QColor(0x14, 0x53, 0x2d));
    // The centre lies below the picture's lower edge, so only the top of the ellipse shows: it
    // begins at 1000 - 420 = 580 and forms the hill.
    painter.drawEllipse(QPointF(400, 1000), 900, 420);
    // Painting is finished before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    QList<ViewableImage> list;
    for (int i = 0; i < 3; ++i) {
        FileAttachment file = seedDownload(QStringLiteral("holiday_%1.png").arg(i + 1), "image/png", bytes);
        list.append(FileViewableImage { file, repository });
    }
    // Starts on the middle of the three, so the screenshot has an image on either side and the
    // counter reads 2 / 3.
    auto probe = show(list, 1);
    ASSERT_TRUE(pageShown(1));
    EXPECT_EQ(text("imageViewerCounter"), QStringLiteral("2 / 3"));
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("100%"));
    saveScreenshot(&window, QStringLiteral("image_viewer"));
}

} // namespace
