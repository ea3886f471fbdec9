// The tiles of a call: what the builders make of a real hub's roster and
// producers (screen share only, no audio, rotation, disabled own camera,
// the connecting placeholder), the grid by count with tiles kept in place,
// the glow, quarter turns and the level bar's smoothing.
#include "core/time/clock.h"
#include "media/rtc_media_stream.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/participant_tiles.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "theme/theme_controller.h"

#include "../../providers/calls/rtc_call_fixture.h"
#include "avatar_host.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "wait.h"

#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Drives the hub through server frames, as a real call does, so that the tile builders read state
// the hub worked out itself. The helpers send their frames for room-1; a test has to start a call
// in that room first.
class CallTilesTest : public RtcCallFixture
{
protected:
    // Adds a person without any media; camera and microphone count as off until a producer is
    // announced.
    void join(const QString &userId, const QString &name, bool guest = false)
    {
        frame("voice.joined",
            { { "room_id", "room-1" }, { "user_id", userId }, { "username", name }, { "is_guest", guest } });
    }
    // Announces one media track. For video, `appData` tells a camera from a screen by its `source`
    // and may carry the rotation.
    void producer(
        const QString &id, const QString &userId, const QString &kind, QJsonObject appData = {}, bool paused = false)
    {
        QJsonObject p { { "room_id", "room-1" }, { "producer_id", id }, { "user_id", userId }, { "kind", kind },
            { "paused", paused } };
        // Without app data the key is left out altogether instead of being sent as an empty
        // object.
        if (!appData.isEmpty())
            p.insert("app_data", appData);
        frame("voice.new_producer", p);
    }
    // Returns a pointer into `tiles`, valid only while that list lives and is not changed, so a
    // temporary list must not be passed. Gives null when the user has no tile.
    const ParticipantTileData *tileOf(const QList<ParticipantTileData> &tiles, const QString &userId)
    {
        for (const ParticipantTileData &t : tiles) {
            if (t.userId == userId)
                return &t;
        }
        return nullptr;
    }
};

// Three people cover the combinations: a screen without a camera, a rotated camera with a paused
// microphone, and a paused screen with a live microphone.
TEST_F(CallTilesTest, BuildersFollowTheRosterAndProducers)
{
    activeCall("room-1", "chat-1");
    join("u2", "boris");
    join("u3", "vera", true);
    join("u4", "gleb");
    // boris shares a screen but has no camera and no microphone producer.
    producer("s2", "u2", "video", { { "source", "screen" } });
    // vera's camera is turned a quarter and her microphone paused.
    producer("v3", "u3", "video", { { "source", "camera" }, { "rotation", 90 } });
    producer("a3", "u3", "audio", {}, true);
    // gleb's paused screen share gives no share tile; his microphone is on.
    producer("s4", "u4", "video", { { "source", "screen" } }, true);
    producer("a4", "u4", "audio");
    // Moves virtual time on before reading the hub, so that work the frames scheduled within these
    // 100 ms has run.
    clock().advance(100);

    // The map supplies avatar addresses by user id. Four tiles are expected: the user's own first,
    // then one for each person who joined.
    const QList<ParticipantTileData> tiles = buildParticipantTiles(*hub, { { "u4", "https://img/gleb.png" } });
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_TRUE(tiles[0].isLocal);
    EXPECT_EQ(tiles[0].userId, "me");
    EXPECT_EQ(tiles[0].displayName, "mira");

    // The tile fields that depend on producers, one row for each remote person.
    struct Row
    {
        QString userId;
        bool micMuted;
        bool cameraPaused;
        int rotation;
        bool guest;
        bool hasAudio;
    };
    // `micMuted` and `hasAudio` are separate facts. u2 has no microphone producer and is muted
    // without a stream; u3 has a paused one and is muted although the stream exists. A screen
    // share never counts as a camera, so u2 and u4 both have the camera paused.
    const Row rows[] = {
        { "u2", true, true, 0, false, false },
        { "u3", true, false, 90, true, true },
        { "u4", false, true, 0, false, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.userId.toStdString());
        const ParticipantTileData *tile = tileOf(tiles, row.userId);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->isMicMuted, row.micMuted);
        EXPECT_EQ(tile->isCameraPaused, row.cameraPaused);
        EXPECT_EQ(tile->rotation, row.rotation);
        EXPECT_EQ(tile->isGuest, row.guest);
        EXPECT_EQ(tile->audioStream != nullptr, row.hasAudio);
        EXPECT_FALSE(tile->isConnecting);
    }
    EXPECT_EQ(tileOf(tiles, "u4")->avatarUrl, QString("https://img/gleb.png")) << "from the member list";

    // Of the two screen producers only u2's is running, so one share is left.
    const QList<ScreenShareTileData> shares = buildScreenShareTiles(*hub);
    ASSERT_EQ(shares.size(), 1) << "the paused share is left out";
    EXPECT_EQ(shares[0].displayName, "boris");
    EXPECT_FALSE(shares[0].isLocal);
    EXPECT_TRUE(shares[0].stream);
}

// The own tile depends on whether a camera track is enabled, not on whether a local stream exists:
// the stream stays in place while its tracks are switched off.
TEST_F(CallTilesTest, TheOwnTileShowsVideoOnlyWithAnEnabledTrack)
{
    activeCall("room-1", "chat-1");
    // The task is held in a variable while `settle` runs it to its end on virtual time; the stream
    // is there only afterwards.
    auto starting = startTask(media.startLocalVideo());
    clock().settle();
    ASSERT_TRUE(media.localStream());
    ASSERT_FALSE(media.localStream()->videoTracks().isEmpty());
    EXPECT_TRUE(buildParticipantTiles(*hub, {})[0].videoStream);
    for (const auto &track : media.localStream()->videoTracks())
        track->setEnabled(false);
    // Built anew because tile data is a snapshot: the list made before the tracks were switched
    // off would still carry the video.
    const ParticipantTileData own = buildParticipantTiles(*hub, {})[0];
    EXPECT_FALSE(own.videoStream) << "a disabled camera track shows the avatar";
    EXPECT_EQ(own.rotation, 0);

    // The widget must draw the same conclusion from the data: an avatar and no video view. With an
    // empty last argument it is not clickable either.
    ParticipantTile tile(own, false, {});
    EXPECT_FALSE(tile.isClickable());
    EXPECT_TRUE(tile.avatar());
    EXPECT_FALSE(tile.videoView());
}

// Holds the call between dialling and joining, the only stretch in which the placeholder exists,
// and then lets it finish.
TEST_F(CallTilesTest, AnOutgoingCallBeforeAnyoneJoinedHasTheConnectingPlaceholder)
{
    // The gate keeps the join request for chat-7 pending; without it the call could move on before
    // the tiles are looked at.
    const auto joining = repository->gate("join chat-7");
    hub->startCall(QString("chat-7"), std::nullopt, "Борис");
    clock().settle();
    ASSERT_NE(hub->state().status(), RtcCallStatus::idle);
    QList<ParticipantTileData> tiles = buildParticipantTiles(*hub, {});
    // The own tile and the placeholder, which takes its name from the call that was started and
    // has the fixed id "remote", since no real participant is known yet.
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_TRUE(tiles[1].isConnecting);
    EXPECT_TRUE(tiles[1].isCameraPaused);
    EXPECT_EQ(tiles[1].displayName, "Борис");
    EXPECT_EQ(tiles[1].userId, "remote");

    ParticipantTile tile(tiles[1], false, {});
    ASSERT_TRUE(tile.avatar());
    const QList<QLabel *> labels = tile.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == "Подключение..."; }));
    // The reply has to be in place before the gate opens, because the released join reads it from
    // there.
    repository->joinReplies.insert("chat-7", ScriptedRtcRepository::joinReply("room-7", "chat-7"));
    joining->complete(true);
    clock().advance(5000);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
}

// A person whose media could not be received says so on the tile, and the
// note goes when the media comes.
TEST_F(CallTilesTest, ATileSaysWhenThePersonCannotBeReceived)
{
    ParticipantTileData data;
    data.userId = "u2";
    data.displayName = "Борис";
    data.isMediaUnreachable = true;
    ParticipantTile tile(data, false, {});
    // Looks the labels up on each call instead of keeping them, as `setData` may remove or replace
    // the one with the note.
    const auto note = [&] {
        const QList<QLabel *> labels = tile.findChildren<QLabel *>();
        return std::any_of(
            labels.begin(), labels.end(), [](QLabel *l) { return l->text() == "Нет связи с участником"; });
    };
    EXPECT_TRUE(note());
    data.isMediaUnreachable = false;
    tile.setData(data);
    EXPECT_FALSE(note());
}

TEST(CallTileLooks, GlowFollowsTheSquareRootOfTheLevelCapped)
{
    const std::pair<double, double> cases[]
        = { { 0.0, 0.0 }, { 0.04, 0.3 }, { 0.25, 0.75 }, { 0.5, 0.85 }, { 1.0, 0.85 } };
    for (const auto &[level, glow] : cases)
        EXPECT_NEAR(ParticipantTile::glowOpacityFor(level), glow, 1e-9) << level;
}

// A whole division by 90 that keeps the sign: -90 gives -1 and not 3, and both 45 and -45 give 0,
// so an odd angle leaves the picture upright.
TEST(CallTileLooks, QuarterTurnsDropTheRemainderTowardZero)
{
    const std::pair<int, int> cases[]
        = { { 0, 0 }, { 90, 1 }, { 180, 2 }, { 270, 3 }, { -90, -1 }, { 45, 0 }, { -45, 0 } };
    for (const auto &[rotation, turns] : cases)
        EXPECT_EQ(RtcStreamRenderer::quarterTurns(rotation), turns) << rotation;
}

// A rise closes 35 % of the gap in one step and a fall 15 %, so the bar jumps up quickly and sinks
// slowly. From 0 towards 0.06 it reaches 0.021, and from 1 towards 0 it reaches 0.85. A result
// under 0.02 becomes exactly 0, as with 0.023 * 0.85 = 0.01955, so that the bar comes to rest.
TEST(CallTileLooks, LevelBarSmoothsAndSnapsToZero)
{
    EXPECT_EQ(AudioLevelBar::step(0, 0.05), 0.0) << "0.0175 is below 0.02";
    EXPECT_NEAR(AudioLevelBar::step(0, 0.06), 0.021, 1e-9);
    EXPECT_NEAR(AudioLevelBar::step(1, 0), 0.85, 1e-9);
    EXPECT_EQ(AudioLevelBar::step(0.023, 0), 0.0) << "falling below 0.02 snaps";
    EXPECT_EQ(AudioLevelBar::colorFor(0.3), QColor(0x43, 0xB5, 0x81));
    EXPECT_EQ(AudioLevelBar::colorFor(0.85), QColor(0xFA, 0xA6, 0x1A));
    EXPECT_EQ(AudioLevelBar::colorFor(1.0), QColor(0xED, 0x42, 0x45));

    // Declared before the bar, so that the virtual clock is in place when the bar is made and
    // still there when it is destroyed.
    ScopedVirtualClock time;
    AudioLevelBar bar;
    bar.resize(200, 6);
    bar.show();
    // A target above 1 is cut to 1.0, the top of the scale.
    bar.setTarget(1.5);
    EXPECT_EQ(bar.target(), 1.0);
    // Forty steps of 16 ms leave 0.65 to the power of 40 of the gap, far less than one pixel of a
    // bar 200 wide.
    time.clock.advance(16 * 40);
    EXPECT_GT(bar.displayed(), 0.99);
    // Taken once the bar has settled; ten more frames must add nothing, or an idle call would go
    // on repainting.
    const int repaints = bar.repaints();
    time.clock.advance(16 * 10);
    EXPECT_EQ(bar.repaints(), repaints) << "no redraw once it stops moving";
}

// Makes `n` people whose index gives their id: entry 0 is the local user "me", entry 2 is "u2".
// The cameras are paused, so the tiles show avatars and need no streams.
QList<ParticipantTileData> people(int n)
{
    QList<ParticipantTileData> tiles;
    for (int i = 0; i < n; ++i) {
        ParticipantTileData t;
        t.userId = i == 0 ? QString("me") : QString("u%1").arg(i);
        t.displayName = i == 0 ? QString("Мира") : QString("Участник %1").arg(i);
        t.isLocal = i == 0;
        t.isCameraPaused = true;
        tiles << t;
    }
    return tiles;
}

// Checks the choice of layout first and then one grid through several changes, to see that it
// moves and updates its tiles rather than making new ones.
TEST(CallTileGrid, LayoutsByCountAndTilesKeptInPlace)
{
    ScopedVirtualClock time;
    using L = ParticipantsGrid::Layout;
    // Only one to four people have a layout of their own. An empty call and five or more share
    // `many`.
    const std::pair<int, L> cases[] = { { 0, L::many }, { 1, L::single }, { 2, L::two }, { 3, L::three },
        { 4, L::four }, { 5, L::many }, { 9, L::many } };
    for (const auto &[count, layout] : cases)
        EXPECT_EQ(ParticipantsGrid::layoutFor(count), layout) << count;

    ParticipantsGrid grid({});
    grid.resize(400, 700);
    grid.show();
    grid.setTiles(people(2), false, {});
    ASSERT_EQ(grid.tiles().size(), 2);
    EXPECT_EQ(grid.tiles()[0]->geometry(), QRect(0, 0, 400, 350)) << "taller than wide: stacked";
    // Only the size changes here, without new data, so the grid itself must lay its tiles out
    // again: at 700 by 700 each takes half of the width.
    grid.resize(700, 700);
    EXPECT_EQ(grid.tiles()[1]->geometry(), QRect(350, 0, 350, 700)) << "square: side by side";

    // The same grid now goes down to one full-screen tile, and the hint for being alone shows. It
    // has to vanish again when the five arrive below.
    grid.setTiles(people(1), true, {});
    EXPECT_TRUE(grid.tiles()[0]->isFullScreen());
    EXPECT_EQ(grid.tiles()[0]->avatar()->diameter(), 150);
    EXPECT_TRUE(grid.aloneHint()->isVisible());

    grid.setTiles(people(5), false, {});
    EXPECT_EQ(grid.layout(), L::many);
    EXPECT_FALSE(grid.aloneHint()->isVisible());
    // The count and the pointer are kept from before the update. Remaking tiles at each change of
    // level would restart their animations and video views.
    const int made = grid.tilesMade();
    ParticipantTile *third = grid.tiles()[2];
    QList<ParticipantTileData> speaking = people(5);
    speaking[2].audioLevel = 0.04;
    speaking[2].isMicMuted = true;
    // Level, microphone state and a sound burst for u2 arrive together, and none of them may lead
    // to a new tile.
    grid.setTiles(speaking, false, { { "u2", { SoundboardBurst { "b1", "🎺", "Труба" } } } });
    EXPECT_EQ(grid.tilesMade(), made) << "a level change makes no widget";
    EXPECT_EQ(grid.tiles()[2], third);
    // The target is checked, not the painted glow, so no time has to pass. Level 0.04 gives 1.5 *
    // 0.2 = 0.3.
    EXPECT_NEAR(third->glowTarget(), 0.3, 1e-9);
    EXPECT_TRUE(third->data().isMicMuted);
}

// Five and more tiles fit the page whenever tiles of a usable size can: five
// in a wide voice page stand in one view, not in a scrolled column of two.
TEST(CallTileGrid, ManyTilesFitThePageBeforeTheyScroll)
{
    // `fits` says whether the whole set is expected inside the area or has to scroll.
    struct Case
    {
        int count;
        QSize area;
        bool fits;
    };
    // The last two areas are the other side of the rule: a small page, and far too many people for
    // a large one.
    for (const Case &c : { Case { 5, { 1250, 700 }, true }, Case { 6, { 900, 620 }, true },
             Case { 9, { 1280, 800 }, true }, Case { 5, { 360, 400 }, false }, Case { 40, { 1000, 600 }, false } }) {
        SCOPED_TRACE(QStringLiteral("%1 in %2x%3").arg(c.count).arg(c.area.width()).arg(c.area.height()).toStdString());
        const QList<QRect> cells = ParticipantsGrid::manyCells(c.count, c.area);
        ASSERT_EQ(cells.size(), c.count);
        QRect all;
        for (const QRect &cell : cells) {
            // Cells have whole pixels, so the aspect can be met only within a small tolerance.
            EXPECT_NEAR(double(cell.width()) / cell.height(), ParticipantsGrid::kManyAspect, 0.02);
            // The minimum width is demanded only where everything fits; in a scrolled set a narrow
            // page may force smaller cells.
            EXPECT_GE(cell.width(), c.fits ? ParticipantsGrid::kManyMinWidth : 1);
            EXPECT_LE(cell.right(), c.area.width()) << "never wider than the page";
            // Starts as a null rectangle, so the first union is simply the first cell; at the end
            // it spans them all.
            all |= cell;
        }
        // Compares in both directions: a set that should scroll must really reach past the bottom
        // edge.
        EXPECT_EQ(all.bottom() < c.area.height(), c.fits);
    }
    // The grid itself: five in a wide page need no scrolling.
    ScopedVirtualClock time;
    ParticipantsGrid grid({});
    grid.resize(1250, 700);
    grid.show();
    grid.setTiles(people(5), false, {});
    for (const ParticipantTile *tile : grid.tiles())
        EXPECT_LE(tile->geometry().bottom(), 700);
    // Two columns would make each tile nearly half of the 1250 wide page; a narrower tile shows
    // that more columns were used.
    EXPECT_LT(grid.tiles()[0]->width(), 614) << "not a column of two";
}

// A tile follows the theme and a person keeps the colour of the user id, as in
// every other view; a guest stays amber.
TEST(CallTileLooks, GroundFollowsTheThemeAndAvatarsTheUserIdColour)
{
    ScopedVirtualClock time;
    QList<ParticipantTileData> tiles = people(3);
    tiles[2].isGuest = true;
    ParticipantsGrid grid({});
    grid.resize(900, 400);
    grid.show();
    // The tiles are set once, before the loop. Each switch of theme has to reach the existing
    // widgets without new data.
    grid.setTiles(tiles, false, {});
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        // The controller is one shared object, so the choice reaches all widgets in the process
        // and outlasts this test.
        ThemeController::instance().setBrightness(brightness, false);
        const ParticipantTile *member = grid.tiles()[1];
        // One comparison for both themes: the ground must equal the light colour in light and must
        // differ from it in dark.
        EXPECT_EQ(member->groundColor() == QColor(0xE3, 0xE5, 0xE8), brightness == Brightness::light);
        if (brightness == Brightness::dark) {
            EXPECT_LT(member->groundColor().lightness(), 96);
        }
        // The seed is the id "u1", not the display name, so renaming a person does not change the
        // colour. The guest's colour is compared with the same value in both themes.
        EXPECT_EQ(member->avatar()->backgroundColor(), AppAvatar::colorForSeed("u1", brightness));
        EXPECT_EQ(grid.tiles()[2]->avatar()->backgroundColor(), QColor(0xFA, 0xA6, 0x1A));
        saveScreenshot(
            &grid, QStringLiteral("call_tiles_three") + (brightness == Brightness::dark ? "_dark" : "_light"));
    }
    // Puts the shared theme back to light for the tests that run later in this process.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

// The avatar pictures come from the image cache, answered on loopback; a
// tile keeps its initials until the picture arrives and when it cannot load.
TEST(CallTileAvatars, TilesShowTheAvatarPictureWithInitialsAsTheFallback)
{
    AvatarHost avatars;
    FakeHttpServer &http = avatars.http;
    const QString picture = avatars.serve(QStringLiteral("/boris.png"), Qt::red);
    http.route(QStringLiteral("/gone.png"), FakeHttpServer::Response::empty(404));
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});

    // Four people stand for the four outcomes: a picture that loads, one answered with 404, an
    // address that is not fetched, and no address at all.
    QList<ParticipantTileData> tiles = people(4);
    tiles[0].avatarUrl = picture;
    tiles[1].avatarUrl = http.url(QStringLiteral("/gone.png")).toString();
    tiles[2].avatarUrl = QStringLiteral("http://192.0.2.1/not-loaded.png"); // never asked for
    ParticipantsGrid grid({});
    grid.resize(600, 600);
    // Set before the tiles, so that the first tiles made can already ask the cache for their
    // pictures.
    grid.setImages(&images);
    grid.setTiles(tiles, false, {});
    ASSERT_EQ(grid.tiles().size(), 4);
    // The reply needs the event loop, which has not run since `setTiles`, so the picture cannot be
    // there yet.
    EXPECT_FALSE(grid.tiles()[0]->avatar()->hasImage()) << "initials until it arrives";
    ASSERT_TRUE(waitUntil([&] { return grid.tiles()[0]->avatar()->hasImage(); }));
    // Initials alone would prove nothing while the request is still on its way. The test therefore
    // waits until the server has seen it and then lets the events run before checking.
    ASSERT_TRUE(waitUntil([&] { return http.requestCount(QStringLiteral("/gone.png")) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid.tiles()[1]->avatar()->hasImage());
    EXPECT_FALSE(grid.tiles()[2]->avatar()->hasImage());
    EXPECT_FALSE(grid.tiles()[3]->avatar()->hasImage());
    // One fetch for the picture and one for the 404; the third address did not lead to a request.
    EXPECT_EQ(images.fetchCount(), 2);

    // A level change keeps the picture; a grid that becomes a single tile
    // shows the same picture at full size from the cache.
    tiles[0].audioLevel = 0.5;
    grid.setTiles(tiles, false, {});
    EXPECT_TRUE(grid.tiles()[0]->avatar()->hasImage());
    // Going to one full-screen tile changes the avatar's diameter, yet the picture is there at
    // once. The count stays at 2, so it was not fetched again, and neither was the one that
    // failed.
    grid.setTiles({ tiles[0] }, true, {});
    EXPECT_EQ(grid.tiles()[0]->avatar()->diameter(), ParticipantTile::kFullScreenAvatar);
    EXPECT_TRUE(grid.tiles()[0]->avatar()->hasImage());
    EXPECT_EQ(images.fetchCount(), 2);
}

// The glow is painted in pieces (for speed) and in steps that repaint only
// the outline: it still looks like one 2.5 wide outline stroked around the
// rounded tile, and a step leaves the tile's content as it was.
TEST(CallTileLooks, TheGlowLooksLikeOneStrokedOutline)
{
    ScopedVirtualClock time;
    // Two people are made only to get at the second, who is not the local user.
    QList<ParticipantTileData> tiles = people(2);
    ParticipantTile tile(tiles[1], false, {});
    tile.resize(320, 240);
    tile.show();
    tiles[1].audioLevel = 0.2; // opacity 0.67
    tile.setData(tiles[1]);
    // Runs the fade for its full length, so that the picture is taken at the final opacity, 1.5
    // times the root of 0.2.
    time.clock.advance(ParticipantTile::kGlowMs);
    QCoreApplication::processEvents();
    // The tile alone, over nothing.
    const auto render = [&tile] {
        // Starts transparent and draws without the window background, so that pixels the tile does
        // not paint stay empty. The comparison outline can then be put beneath them.
        QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        tile.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage painted = render();

    // One stroked outline under the same tile without a glow.
    tiles[1].audioLevel = 0;
    tile.setData(tiles[1]);
    time.clock.advance(ParticipantTile::kGlowMs);
    QCoreApplication::processEvents();
    // The same tile with its glow faded out, so the two pictures can differ only in the outline.
    QImage expected = render();
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        // Paints beneath what is already there, so the tile's rounded edge covers the outline as
        // it does in the widget.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        QColor glow(0x57, 0xF2, 0x87);
        glow.setAlphaF(float(ParticipantTile::glowOpacityFor(0.2)));
        // The tile's content lies 4 pixels in from the edge. A pen 2.5 wide is centred on its
        // line, so moving the line out by 1.25 makes the stroke touch the content and reach to 1.5
        // pixels from the edge. The radius 9.25 likewise leaves 8 on the inner side of the stroke.
        const QRectF inner = QRectF(tile.rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(glow, 2.5));
        p.drawRoundedRect(inner.adjusted(-1.25, -1.25, 1.25, 1.25), 9.25, 9.25);
    }
    int worst = 0;
    int differing = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            // The largest difference among the four channels counts for the pixel. Up to 8 passes
            // as rounding; beyond that the pixel is counted, and a few such pixels are allowed
            // where antialiased pieces meet.
            const int d = std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
            worst = std::max(worst, d);
            differing += d > 8 ? 1 : 0;
        }
    }
    EXPECT_LE(worst, 48) << "an outline pixel off";
    EXPECT_LE(differing, 16) << "outline pixels off";
    // Column 2 at half height lies inside the stroke, which runs from 1.5 to 4. An opacity of 0.67
    // is an alpha of about 171, well above the limit.
    EXPECT_GT(qAlpha(painted.pixel(2, 120)), 100) << "the outline is there";

    // The steps repaint only the outline and the corners: what the window
    // shows after them is what a full paint gives.
    tiles[1].audioLevel = 0.5;
    // Raises the glow again and handles events after each step, so that three partial repaints
    // really happen one after the other.
    tile.setData(tiles[1]);
    for (int step = 0; step < 3; ++step) {
        time.clock.advance(ParticipantTile::kGlowStepMs);
        QCoreApplication::processEvents();
    }
    // `grabWindow` reads what has built up on the screen, while `grab` paints the tile afresh. A
    // step that repainted too little would leave old pixels in the first. Both are brought to
    // RGB32 so that alpha plays no part.
    const QImage shown = tile.screen()->grabWindow(tile.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, tile.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

} // namespace
