// The connection banner on the real status provider, fed with connection
// events through the event bus, on virtual time.
#include "presentation/widgets/common/connection_status_banner.h"

#include "core/di/service_locator.h"
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "screenshot.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

#include "qstring_printer.h"

namespace {

using Variant = ConnectionStatusBanner::Variant;

// Gives variants a readable form, so a failed comparison prints "error" and "progress" rather than
// numbers.
const char *name(Variant variant)
{
    switch (variant) {
    case Variant::hidden:
        return "hidden";
    case Variant::progress:
        return "progress";
    case Variant::error:
        return "error";
    case Variant::reconnected:
        return "reconnected";
    }
    // Reached just by a value outside the enum; the switch has no default, which lets a compiler
    // warn about a variant added later.
    return "?";
}

// The strip colours as the product defines them, before their 90 % opacity.
QColor opaqueColorOf(Variant variant)
{
    switch (variant) {
    case Variant::progress:
        return QColor::fromRgba(0xFFFAA61A);
    case Variant::error:
        return QColor::fromRgba(0xFFED4245);
    case Variant::reconnected:
        return QColor::fromRgba(0xFF57F287);
    case Variant::hidden:
        break;
    }
    // A hidden banner has no strip, so its colour is an invalid QColor.
    return QColor();
}

// Notes the tallest height the banner ever had, so a flash between two
// looks is not missed.
class HeightRecorder : public QObject
{
public:
    // Stays 0 as long as no resize gave the banner any height.
    int tallest = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends the resize event after the new geometry is set, so height() is already the new
        // height.
        if (event->type() == QEvent::Resize)
            tallest = qMax(tallest, static_cast<QWidget *>(watched)->height());
        // False passes the event on; true would keep the banner from handling its own resizes.
        return false;
    }
};

// A window with the banner above a stand-in main screen, the provider on its
// own bus and clock.
class BannerScene
{
public:
    // The filter goes in before the window is shown, so the first layout is recorded too. The zero
    // margins and spacing let the content's top edge equal the banner's height, which checkLook()
    // relies on.
    BannerScene()
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        window.resize(480, 160);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        banner = new ConnectionStatusBanner(provider, &window);
        layout->addWidget(banner);
        content = new QLabel(QStringLiteral("Main screen"), &window);
        content->setAlignment(Qt::AlignCenter);
        // Stretch 1 gives the main screen all the height the banner leaves.
        layout->addWidget(content, 1);
        banner->installEventFilter(&heights);
        window.show();
        QApplication::setActiveWindow(&window);
        time.clock.settle();
    }

    // Turns a moment on the scene's time line into a step: at(5000) with 3000 ms elapsed advances
    // 2000. Moments must therefore come in rising order; the same moment twice advances by 0.
    void at(qint64 ms) { time.clock.advance(ms - time.clock.elapsedMs()); }
    void reconnecting(int attempt = 1)
    {
        // Published and then settled, here and in the two methods below, so that the banner has
        // taken the event in before the next check.
        bus.publish<WebSocketReconnectingEvent>(attempt, 10);
        time.clock.settle();
    }
    void connected()
    {
        bus.publish<WebSocketConnectedEvent>(true);
        time.clock.settle();
    }
    void exhausted()
    {
        bus.publish<WebSocketReconnectExhaustedEvent>();
        time.clock.settle();
    }

    // The strip colour as painted over the window, away from icon and text.
    QColor paintedStrip() { return window.grab().toImage().pixelColor(4, banner->stripHeight() / 2); }
    // The colour a strip of 90 % opacity should leave on the window's background. For amber the
    // red channel is 250; over a background of 200 that gives 0.9 * 250 + 0.1 * 200 = 245.
    QColor expectedOverWindow(Variant variant) const
    {
        const QColor top = opaqueColorOf(variant);
        const QColor under = window.palette().color(QPalette::Window);
        const auto mix = [](int a, int b) { return qRound(0.9 * a + 0.1 * b); };
        return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
    }

    // The order of the members matters. The provider is built from the clock and the bus and
    // refers to `retries`, so these come first. On the way out the window goes before the others
    // and takes the banner with it, while the recorder and the provider still exist.
    ScopedVirtualClock time;
    EventBus bus;
    int retries = 0;
    // A retry is merely counted; no reconnect follows unless the test publishes one.
    ConnectionStatusProvider provider { Clock::instance(), bus, [this] { ++retries; } };
    HeightRecorder heights;
    QWidget window;
    ConnectionStatusBanner *banner = nullptr;
    QLabel *content = nullptr;
};

// Allows each channel to differ by 3, because the painter may round a blend differently from
// expectedOverWindow().
bool closeTo(const QColor &a, const QColor &b)
{
    constexpr int kTolerance = 3;
    return qAbs(a.red() - b.red()) <= kTolerance && qAbs(a.green() - b.green()) <= kTolerance
        && qAbs(a.blue() - b.blue()) <= kTolerance;
}

// `partial` is a slide in progress: more than nothing, less than the full strip.
enum class Height { none, partial, full };

// What the banner must look like at one moment, in ms since the scene's start.
struct Look
{
    qint64 at;
    Variant variant;
    QString text;
    Height height;
};

// Something done to the scene at one moment, in ms since its start.
struct BannerStep
{
    qint64 at;
    std::function<void(BannerScene &)> act;
};

struct BannerTimelineCase
{
    const char *name;
    std::vector<BannerStep> steps;
    std::vector<Look> looks;
    // Whether the banner may ever have taken any room.
    bool everShown;
};

// Compares the banner with one expected look. Variant, text and height are checked at each look;
// link, spinner, icon and colour just when the strip is at full height and at rest.
void checkLook(BannerScene &scene, const Look &look)
{
    SCOPED_TRACE(testing::Message() << "at " << look.at << " ms");
    ConnectionStatusBanner *banner = scene.banner;
    EXPECT_STREQ(name(banner->variant()), name(look.variant));
    EXPECT_EQ(banner->text(), look.text);
    switch (look.height) {
    case Height::none:
        EXPECT_EQ(banner->height(), 0);
        break;
    case Height::partial:
        EXPECT_GT(banner->height(), 0);
        EXPECT_LT(banner->height(), banner->stripHeight());
        break;
    case Height::full:
        EXPECT_EQ(banner->height(), banner->stripHeight());
        break;
    }
    // Whatever the banner takes is taken from the top of the main screen.
    EXPECT_EQ(scene.content->y(), banner->height());
    // The details once the strip has settled; a switch starts with the old
    // strip still in view.
    if (look.height != Height::full || banner->isAnimating())
        return;
    // Each variant has one extra: the link belongs to red, the spinner to amber.
    EXPECT_EQ(banner->retryLink()->isVisible(), look.variant == Variant::error);
    EXPECT_EQ(banner->spinner()->isVisible(), look.variant == Variant::progress);
    // Amber has no icon, since the spinner stands there instead.
    const QString icon = look.variant == Variant::error ? QStringLiteral("wifi_off")
        : look.variant == Variant::reconnected          ? QStringLiteral("check")
                                                        : QString();
    EXPECT_EQ(banner->iconName(), icon);
    const QColor painted = scene.paintedStrip();
    EXPECT_TRUE(closeTo(painted, scene.expectedOverWindow(look.variant)))
        << painted.name().toStdString() << " vs " << scene.expectedOverWindow(look.variant).name().toStdString();
}

} // namespace

TEST(ConnectionStatusBannerTest, FollowsTheReconnectTimeline)
{
    const QString connecting = QStringLiteral("Подключение...");
    const QString connected = QStringLiteral("Подключено");
    const QString failed = QStringLiteral("Ошибка подключения");
    // The times follow from three spans: 1500 ms of reconnecting before amber shows, 1000 ms of
    // green and 300 ms for a slide. In the second case amber starts at 1500 and is full by 1800,
    // green comes at 5000, hiding starts at 6000 and is over by 6300. In the last case the new
    // cycle starts at 5000, so red holds at 6499 and gives way at 6500, at full height because a
    // switch does not shrink the strip.
    const std::vector<BannerTimelineCase> cases {
        { "a link regained within 1.5 s shows nothing",
            { { 0, [](BannerScene &s) { s.reconnecting(); } }, { 1400, [](BannerScene &s) { s.connected(); } } },
            { { 1000, Variant::hidden, QString(), Height::none }, { 1400, Variant::hidden, QString(), Height::none },
                { 4000, Variant::hidden, QString(), Height::none } },
            false },
        { "a 5 s reconnect: amber from 1.5 s, green for 1 s, then nothing",
            { { 0, [](BannerScene &s) { s.reconnecting(); } }, { 5000, [](BannerScene &s) { s.connected(); } } },
            { { 1499, Variant::hidden, QString(), Height::none },
                { 1550, Variant::progress, connecting, Height::partial },
                { 1800, Variant::progress, connecting, Height::full },
                { 5000, Variant::reconnected, connected, Height::full },
                { 5999, Variant::reconnected, connected, Height::full },
                { 6050, Variant::hidden, QString(), Height::partial },
                { 6300, Variant::hidden, QString(), Height::none } },
            true },
        { "further attempts keep the amber strip",
            { { 0, [](BannerScene &s) { s.reconnecting(1); } }, { 3000, [](BannerScene &s) { s.reconnecting(2); } } },
            { { 2000, Variant::progress, connecting, Height::full },
                { 3000, Variant::progress, connecting, Height::full },
                { 9000, Variant::progress, connecting, Height::full } },
            true },
        { "a cycle that runs out turns red",
            { { 0, [](BannerScene &s) { s.reconnecting(); } }, { 20000, [](BannerScene &s) { s.exhausted(); } } },
            { { 20000, Variant::error, failed, Height::full }, { 60000, Variant::error, failed, Height::full } },
            true },
        { "red stays until 1.5 s into the next cycle, then amber",
            { { 0, [](BannerScene &s) { s.exhausted(); } }, { 5000, [](BannerScene &s) { s.reconnecting(); } } },
            { { 300, Variant::error, failed, Height::full }, { 6499, Variant::error, failed, Height::full },
                { 6500, Variant::progress, connecting, Height::full },
                { 6800, Variant::progress, connecting, Height::full } },
            true },
    };

    for (const BannerTimelineCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A scene per case restarts the clock, so the times in a case count from 0.
        BannerScene scene;
        std::vector<std::pair<qint64, std::function<void()>>> script;
        // The action is copied into the closure, the scene is referred to; the script is declared
        // after the scene and so is gone before it.
        for (const BannerStep &step : c.steps)
            script.emplace_back(step.at, [&scene, act = step.act] { act(scene); });
        // Looks are added after the steps, and the stable sort keeps that order for equal times:
        // the look at 5000 ms already sees the link that came back at 5000.
        for (const Look &look : c.looks)
            script.emplace_back(look.at, [&scene, look] { checkLook(scene, look); });
        // Events come before looks at the same moment.
        std::stable_sort(script.begin(), script.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[at, run] : script) {
            scene.at(at);
            run();
        }
        // The looks are mere samples; the recorder also covers the time between them.
        if (!c.everShown) {
            EXPECT_EQ(scene.heights.tallest, 0);
        }
        // Nothing in the time line may ask for a retry by itself; that is left to the link.
        EXPECT_EQ(scene.retries, 0);
    }
}

// The click asks for one retry and hides the strip, and the wait before amber then starts over
// with the next reconnecting event.
TEST(ConnectionStatusBannerTest, RetryLinkHidesTheRedStripAndStartsAFreshCycle)
{
    BannerScene scene;
    scene.exhausted();
    // One slide later the strip is fully out, so the link can be clicked where it finally sits.
    scene.at(ConnectionStatusBanner::kAnimationMs);
    ASSERT_EQ(scene.banner->variant(), Variant::error);
    QPushButton *link = scene.banner->retryLink();
    ASSERT_TRUE(link->isVisible());
    EXPECT_EQ(link->text(), QStringLiteral("Повторить"));
    EXPECT_TRUE(link->font().underline());

    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(scene.retries, 1);
    // The variant changes at the click, while the height needs another slide to reach 0. That is
    // why the next look comes at twice the animation time.
    EXPECT_EQ(scene.banner->variant(), Variant::hidden);
    scene.at(2 * ConnectionStatusBanner::kAnimationMs);
    EXPECT_EQ(scene.banner->height(), 0);
    EXPECT_EQ(scene.content->y(), 0);

    // The fresh cycle shows again once it has lasted 1.5 s.
    scene.reconnecting();
    // The new cycle began at twice the animation time, so the wait is counted from there: still
    // hidden at 1499 ms, amber at 1500.
    scene.at(2 * ConnectionStatusBanner::kAnimationMs + 1499);
    EXPECT_EQ(scene.banner->variant(), Variant::hidden);
    scene.at(2 * ConnectionStatusBanner::kAnimationMs + 1500);
    EXPECT_EQ(scene.banner->variant(), Variant::progress);
    // Asks whether the link would show within the banner, so a hidden parent could not make this
    // pass by accident.
    EXPECT_FALSE(scene.banner->retryLink()->isVisibleTo(scene.banner));
    // Still the one retry from the click; the fresh cycle did not ask for another.
    EXPECT_EQ(scene.retries, 1);
}

// Covers the 1.5 s in which a new cycle is already running but the strip is still red: a retry
// then would ask for what is already under way.
TEST(ConnectionStatusBannerTest, RetryLinkDoesNothingOnceTheNextCycleHasStarted)
{
    BannerScene scene;
    scene.exhausted();
    scene.at(5000);
    scene.reconnecting();
    // The provider has moved on silently; the banner still shows red.
    ASSERT_EQ(scene.banner->variant(), Variant::error);
    ASSERT_TRUE(scene.banner->retryLink()->isVisible());

    QTest::mouseClick(scene.banner->retryLink(), Qt::LeftButton);
    EXPECT_EQ(scene.retries, 0);
    // The ignored click also leaves the strip in place, in contrast to the test above.
    EXPECT_EQ(scene.banner->variant(), Variant::error);
    // 5000 + 1500: the click has not restarted the wait for amber.
    scene.at(6500);
    EXPECT_EQ(scene.banner->variant(), Variant::progress);
}

TEST(ConnectionStatusBannerTest, SlidesFromTheTopEdge)
{
    BannerScene scene;
    // The full height is known while the banner is still hidden, so it can be read before anything
    // slides.
    const int full = scene.banner->stripHeight();
    scene.reconnecting();
    // The moment amber is due: the variant has changed and the slide has just begun.
    scene.at(1500);
    ASSERT_EQ(scene.banner->variant(), Variant::progress);
    ASSERT_TRUE(scene.banner->isAnimating());

    // Appearing: the strip grows downwards while its text stays where it
    // will end up, so it is uncovered from the top rather than squeezed.
    QLabel *text = nullptr;
    // The label is found by its text because its position, not the banner's text, is what is
    // measured below.
    for (QLabel *label : scene.banner->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("Подключение..."))
            text = label;
    }
    ASSERT_NE(text, nullptr);
    QList<int> heights;
    QList<int> textTops;
    // All four moments lie inside the slide from 1500 to 1800 ms.
    for (qint64 t : { 1520, 1550, 1600, 1700 }) {
        scene.at(t);
        heights << scene.banner->height();
        // Mapped to the window, so a move of the label within the banner and a move of the banner
        // itself would both be noticed.
        textTops << text->mapTo(&scene.window, QPoint()).y();
    }
    EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end())) << heights.first() << ".." << heights.last();
    // Sorted order alone would also accept four equal heights, so real growth is asked for
    // separately.
    EXPECT_LT(heights.first(), heights.last());
    EXPECT_LT(heights.last(), full);
    // As many tops equal the first as there are tops, so the text never moved in these samples.
    EXPECT_EQ(textTops.count(textTops.first()), textTops.size());
    scene.at(1800);
    EXPECT_EQ(scene.banner->height(), full);
    EXPECT_FALSE(scene.banner->isAnimating());

    // Switching keeps the room the strip takes.
    scene.connected();
    EXPECT_EQ(scene.banner->variant(), Variant::reconnected);
    EXPECT_TRUE(scene.banner->isAnimating());
    // The switch began at 1800 ms; these moments run through its 300 ms.
    for (qint64 t : { 1900, 2000, 2100 }) {
        scene.at(t);
        EXPECT_EQ(scene.banner->height(), full) << t;
    }

    // Disappearing after the second of "Подключено": shrinks towards the top.
    scene.at(2800);
    ASSERT_EQ(scene.banner->variant(), Variant::hidden);
    heights.clear();
    // Hiding began at 2800, 1000 ms after green, and ends at 3100, so the strip is still shrinking
    // at each of these moments.
    for (qint64 t : { 2820, 2850, 2900, 3000 }) {
        scene.at(t);
        heights << scene.banner->height();
    }
    // Read backwards the heights must rise, which means they never grow while the strip goes away.
    EXPECT_TRUE(std::is_sorted(heights.rbegin(), heights.rend()));
    EXPECT_GT(heights.last(), 0);
    scene.at(3100);
    EXPECT_EQ(scene.banner->height(), 0);
    // The size hint has to be 0 as well, or a layout could keep room for a banner that is not
    // seen.
    EXPECT_EQ(scene.banner->sizeHint().height(), 0);
    EXPECT_FALSE(scene.banner->isAnimating());
}

// The provider reaches its error state before a banner exists, so the banner cannot learn of it
// from a change and has to read the state when it is built.
TEST(ConnectionStatusBannerTest, ProviderShowsItsStateFromTheStart)
{
    ScopedVirtualClock time;
    EventBus bus;
    auto provider = std::make_shared<ConnectionStatusProvider>(Clock::instance(), bus, [] {});
    bus.publish<WebSocketReconnectExhaustedEvent>();
    time.clock.settle();

    // From here on the clock is not moved and the loop is not run, so what is checked is the
    // constructor's own work.
    ConnectionStatusBanner banner(*provider);
    banner.resize(400, 40);
    EXPECT_EQ(banner.variant(), Variant::error);
    EXPECT_EQ(banner.text(), QStringLiteral("Ошибка подключения"));
    // Already there when built: nothing to slide in.
    EXPECT_FALSE(banner.isAnimating());
    EXPECT_EQ(banner.height(), banner.stripHeight());
}

// Saves one picture per visible variant, each at a moment when the strip is at rest.
TEST(ConnectionStatusBannerTest, Screenshots)
{
    struct Shot
    {
        const char *name;
        std::function<void(BannerScene &)> reach;
    };
    const std::vector<Shot> shots {
        { "connection_banner_amber",
            [](BannerScene &s) {
                s.reconnecting();
                // Amber began at 1500 and had slid in by 1800.
                s.at(2000);
            } },
        { "connection_banner_red",
            [](BannerScene &s) {
                s.exhausted();
                // Red needs no 1.5 s wait; it slides in from 0 and is at rest by 300.
                s.at(500);
            } },
        { "connection_banner_green",
            [](BannerScene &s) {
                s.reconnecting();
                s.at(3000);
                s.connected();
                // Green replaced amber at 3000 and leaves at 4000, so 3500 lies after the switch
                // and before the strip hides.
                s.at(3500);
            } },
    };
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.name);
        BannerScene scene;
        shot.reach(scene);
        // Stops the test rather than save a picture of a strip that is only partly out.
        ASSERT_EQ(scene.banner->height(), scene.banner->stripHeight());
        saveScreenshot(&scene.window, QString::fromLatin1(shot.name));
    }
}
