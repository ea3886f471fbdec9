/*
 * Tests the X11 screen picker: parsing source ids, deciding whether the session can be listed,
 * listing sources with thumbnails, and reporting changes between listings. The tests that need
 * real windows share a fixture that runs a virtual X server, puts test windows on it and points
 * the capturer at its display. A first listing sets the state and the thumbnail size that later
 * updates are compared with. The other tests work without that server.
 */
#include "media/screen/x11_desktop_capturer.h"

#include "wait.h"
#include "x11_test_display.h"

#include <gtest/gtest.h>

namespace {

// Window colours as 0xRRGGBB pixel values, matched against Qt::red and Qt::blue when the
// thumbnails are read back.
constexpr quint32 red = 0xFF0000;
constexpr quint32 blue = 0x0000FF;

class DesktopCaptureTest : public ::testing::Test
{
protected:
    // Both exits keep the test body from running, so the bodies can use windows without a null
    // check.
    void SetUp() override
    {
        if (xvfb.display.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        windows = std::make_unique<TestWindows>(xvfb.display);
        ASSERT_TRUE(windows->ok());
    }

    QList<DesktopCaptureSource> list(QList<DesktopSourceKind> kinds, QSize size)
    {
        // A failed listing becomes an empty list here, so tests see it as missing sources instead
        // of as an error.
        return runTask(capturer.getSources(kinds, size)).value_or(QList<DesktopCaptureSource>());
    }

    static QStringList names(const QList<DesktopCaptureSource> &sources)
    {
        QStringList out;
        for (const DesktopCaptureSource &s : sources)
            out.append(s.name);
        return out;
    }

    // Declared first: its display name initialises the capturer below, and the server outlives the
    // windows and the capturer because members are destroyed in reverse order.
    XvfbDisplay xvfb;
    std::unique_ptr<TestWindows> windows;
    X11DesktopCapturer capturer { xvfb.display };
};

} // namespace

TEST(X11SourceIdTest, NamesAScreenOrAWindow)
{
    struct Case
    {
        const char *id;
        bool valid;
        DesktopSourceKind kind;
        int screen;
        quint32 window;
    };
    // An id is accepted only as a whole. "window:12; rm -rf" is refused instead of being read as
    // window 12, and window 0, a negative screen, an unknown prefix and empty text are refused as
    // well. The last three columns of the refused rows are placeholders that the loop doesn't
    // compare.
    const Case cases[] = {
        { "screen:0", true, DesktopSourceKind::screen, 0, 0 },
        { "screen:2", true, DesktopSourceKind::screen, 2, 0 },
        { "window:4194305", true, DesktopSourceKind::window, 0, 4194305 },
        { "window:0", false, {}, 0, 0 },
        { "screen:-1", false, {}, 0, 0 },
        { "window:12; rm -rf", false, {}, 0, 0 },
        { "monitor:0", false, {}, 0, 0 },
        { "", false, {}, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<X11CaptureTarget> target = parseX11SourceId(QString::fromLatin1(c.id));
        // Ends the test on a mismatch, so past the next check the target is present and the row is
        // a valid one.
        ASSERT_EQ(target.has_value(), c.valid);
        if (!target)
            continue;
        EXPECT_EQ(target->kind, c.kind);
        EXPECT_EQ(target->screen, c.screen);
        EXPECT_EQ(target->window, c.window);
    }
}

// Under Wayland the X server (if any) knows only X clients: no list, the
// portal's dialog chooses.
TEST(X11SourceIdTest, WaylandSessionsListNothing)
{
    // The environment belongs to the whole process, so the values are kept here and put back for
    // the tests that run later.
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray display = qgetenv("DISPLAY");
    struct Case
    {
        const char *sessionType;
        const char *waylandDisplay;
        bool listable;
    };
    // Either variable alone marks a Wayland session: the type "wayland" with no display name, or a
    // display name with no type. A "tty" session without a Wayland display still counts as
    // listable.
    const Case cases[]
        = { { "x11", "", true }, { "wayland", "", false }, { "", "wayland-0", false }, { "tty", "", true } };
    // One capturer serves all rows and is built before the variables change, so the rows pass only
    // if canListSources reads the environment on each call.
    X11DesktopCapturer capturer(QStringLiteral(":99"));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sessionType) + "/" + c.waylandDisplay);
        qputenv("XDG_SESSION_TYPE", c.sessionType);
        qputenv("WAYLAND_DISPLAY", c.waylandDisplay);
        EXPECT_EQ(capturer.canListSources(), c.listable);
    }
    qputenv("XDG_SESSION_TYPE", session);
    qputenv("WAYLAND_DISPLAY", wayland);
    qunsetenv("DISPLAY");
    // Set to a plain X11 session again, so that the missing DISPLAY is the one reason left for the
    // answer to be false.
    qputenv("XDG_SESSION_TYPE", "x11");
    qputenv("WAYLAND_DISPLAY", "");
    EXPECT_FALSE(X11DesktopCapturer().canListSources()); // no display at all
    qputenv("DISPLAY", display);
    qputenv("XDG_SESSION_TYPE", session);
    qputenv("WAYLAND_DISPLAY", wayland);
}

// The screen and the mapped windows the window manager lists, titled by
// _NET_WM_NAME or else WM_NAME, with thumbnails fitted into the size asked
// (a device pixel ratio of 2: 480×320) and showing the window's content.
TEST_F(DesktopCaptureTest, ListsTheScreenAndTheListedMappedWindowsWithThumbnails)
{
    const xcb_window_t editor = windows->create(10, 10, 300, 200, red, "Редактор");
    windows->create(350, 10, 200, 200, blue, "legacy", true, true, true);
    windows->create(10, 300, 100, 100, blue, "hidden", true, false);
    windows->create(300, 300, 100, 100, blue, "unlisted", false);

    const QList<DesktopCaptureSource> sources
        = list({ DesktopSourceKind::screen, DesktopSourceKind::window }, QSize(480, 320));
    // Asserted because the checks below index three sources. The order is part of the expectation:
    // the screen first, then the windows in the order they were created.
    ASSERT_EQ(names(sources), QStringList({ "Экран 1", "Редактор", "legacy" }));
    EXPECT_EQ(sources.at(0).id, "screen:0");
    EXPECT_EQ(sources.at(0).kind, DesktopSourceKind::screen);
    // Height is the limit: 800 × 320 / 600 = 426.7, cut to 426. Fitting the width of 480 would
    // need a height of 360.
    EXPECT_EQ(sources.at(0).thumbnail.size(), QSize(426, 320)); // 800×600 fitted
    EXPECT_EQ(sources.at(1).id, QStringLiteral("window:%1").arg(editor));
    EXPECT_EQ(sources.at(1).kind, DesktopSourceKind::window);
    // A window smaller than the size asked is enlarged: 300×200 times 1.6 gives exactly 480×320,
    // and the pixel read next is its centre.
    EXPECT_EQ(sources.at(1).thumbnail.size(), QSize(480, 320));
    EXPECT_EQ(sources.at(1).thumbnail.pixelColor(240, 160), QColor(Qt::red));
    EXPECT_EQ(sources.at(2).thumbnail.pixelColor(10, 10), QColor(Qt::blue));
    // The screen shows the windows on it.
    EXPECT_EQ(sources.at(0).thumbnail.pixelColor(int(100 * 426 / 800.0), int(100 * 320 / 600.0)), QColor(Qt::red));

    // An empty size asks for names without pictures, so the thumbnails come back null.
    EXPECT_EQ(names(list({ DesktopSourceKind::window }, QSize())), QStringList({ "Редактор", "legacy" }));
    EXPECT_TRUE(list({ DesktopSourceKind::window }, QSize()).first().thumbnail.isNull());
    EXPECT_EQ(names(list({ DesktopSourceKind::screen }, QSize(240, 160))), QStringList({ "Экран 1" }));
}

// A refresh reports what changed since the last listing: a new window, a
// repainted one and a closed one, each once; nothing when nothing changed.
TEST_F(DesktopCaptureTest, UpdatesReportAddedRemovedAndRepaintedSources)
{
    const xcb_window_t first = windows->create(10, 10, 300, 200, red, "first");
    const QList<DesktopSourceKind> kinds { DesktopSourceKind::screen, DesktopSourceKind::window };
    // The baseline for the updates below. The signals are connected after it, so the reports hold
    // nothing from this first listing.
    ASSERT_EQ(list(kinds, QSize(240, 160)).size(), 2);
    QStringList reports;
    QObject::connect(&capturer, &DesktopCapturer::sourceAdded,
        [&](const DesktopCaptureSource &s) { reports.append("added " + s.name); });
    QObject::connect(&capturer, &DesktopCapturer::sourceRemoved,
        [&](const DesktopCaptureSource &s) { reports.append("removed " + s.name); });
    QObject::connect(&capturer, &DesktopCapturer::thumbnailChanged, [&](const DesktopCaptureSource &s) {
        reports.append("thumbnail " + s.name);
        // updateSources takes no size, so the first one has to be remembered. Both shapes are
        // limited to a height of 160: the 800×600 screen becomes about 213×160, the 300×200 window
        // 240×160.
        EXPECT_EQ(s.thumbnail.height(), 160); // the size of the first listing
        EXPECT_LE(s.thumbnail.width(), 240);
    });

    ASSERT_TRUE(runTask(capturer.updateSources(kinds)));
    EXPECT_TRUE(reports.isEmpty()) << reports.join(", ").toStdString();

    const xcb_window_t second = windows->create(400, 300, 100, 100, blue, "second");
    ASSERT_TRUE(runTask(capturer.updateSources(kinds)));
    // The screen's picture changed as well.
    EXPECT_EQ(reports, QStringList({ "thumbnail Экран 1", "added second" }));

    reports.clear();
    windows->paint(first, blue);
    windows->destroy(second);
    ASSERT_TRUE(runTask(capturer.updateSources(kinds)));
    // Removals come before repaints, and repaints follow the listing order. The screen is reported
    // too, since both changes are visible on it.
    EXPECT_EQ(reports, QStringList({ "removed second", "thumbnail Экран 1", "thumbnail first" }));
    EXPECT_TRUE(capturer.sourceAlive(QStringLiteral("window:%1").arg(first)));
    EXPECT_FALSE(capturer.sourceAlive(QStringLiteral("window:%1").arg(second)));
    EXPECT_TRUE(capturer.sourceAlive("screen:0"));
    EXPECT_FALSE(capturer.sourceAlive("screen:1"));
}

// Without a display the listing fails (the picker shows its error text).
TEST(X11DesktopCapturerTest, ListingWithoutADisplayFails)
{
    // The part after the dot must be a screen number, so this name is invalid and the test fails
    // to connect whatever servers are running.
    X11DesktopCapturer capturer(QStringLiteral(":0.notadisplay"));
    auto probe = startTask(capturer.getSources({ DesktopSourceKind::screen }, QSize(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_FALSE(probe.succeeded());
}
