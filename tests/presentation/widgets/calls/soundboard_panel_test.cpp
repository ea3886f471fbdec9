// The in-call soundboard views: the binder that attaches the state holder to
// the call, the panel's states, hints and tiles, and the burst pills; a
// scripted call state and players, virtual time. Screenshots in light and dark.
#include "data/services/file_cache_service.h"
#include "data/services/soundboard_audio_service.h"
#include "data/services/soundboard_audio_settings.h"
#include "domain/errors/soundboard_exception.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/soundboard_playback_guard.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/widgets/calls/rtc_soundboard_binder.h"
#include "presentation/widgets/calls/soundboard_burst_overlay.h"
#include "presentation/widgets/calls/soundboard_panel.h"

#include "call_page_holders.h"
#include "fake_http_server.h"
#include "screenshot.h"
#include "scripted_soundboard_player.h"
#include "stub_soundboard_repository.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"
#include "voice_hub_fixture.h"

#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A call the test steers.
class ScriptedRtcProvider : public RtcProvider
{
public:
    using RtcProvider::RtcProvider;
    // The getters read the public fields on each call, so a test may assign fields directly before
    // anything listens, or go through set() when listeners must hear about it.
    RtcStatus status() const override { return callStatus; }
    std::optional<QString> roomId() const override { return room; }
    std::optional<QString> conversationId() const override { return conversation; }
    std::optional<QString> selectedAudioOutputId() const override { return selectedOutput; }
    bool isInVoiceChannel() const override { return voice; }
    QList<RtcAudioOutput> audioOutputDevices() const override { return outputs; }
    // The change runs before the signal, so a listener that reads the call from its slot already
    // sees the new values.
    void set(std::function<void(ScriptedRtcProvider &)> change)
    {
        change(*this);
        // Every change goes out as CallChange::status, even when just the room or the output
        // differs. The binder therefore has to compare the call's values itself to tell an output
        // change from a new room.
        emit changed(CallChange::status);
    }

    // The defaults describe a call that has not begun: idle, no room, no output, not a voice
    // channel.
    RtcStatus callStatus = RtcStatus::idle;
    std::optional<QString> room;
    std::optional<QString> conversation;
    std::optional<QString> selectedOutput;
    bool voice = false;
    QList<RtcAudioOutput> outputs;
};

// The state holder with the binder's calls written down.
class WatchedSoundboardProvider : public SoundboardProvider
{
public:
    using SoundboardProvider::SoundboardProvider;
    // Writes the call down and then forwards it, so the real state holder still attaches and loads
    // its catalog. A missing space is written as "-", which makes a private call in room r1 read
    // "attach r1 - play".
    void attachCall(bool canPlay, const QString &roomId, const std::optional<QString> &spaceId) override
    {
        calls << QStringLiteral("attach %1 %2 %3").arg(roomId, spaceId.value_or("-"), canPlay ? "play" : "locked");
        SoundboardProvider::attachCall(canPlay, roomId, spaceId);
    }
    void detachCall() override
    {
        calls << QStringLiteral("detach");
        SoundboardProvider::detachCall();
    }
    // Writes the selected output id and the number of outputs: "route alsa.usb 2" means alsa.usb
    // was chosen among two.
    void updateAudioRoute(
        const QList<SoundboardOutputDevice> &outputs, const std::optional<QString> &selectedId) override
    {
        calls << QStringLiteral("route %1 %2").arg(selectedId.value_or("-")).arg(outputs.size());
        SoundboardProvider::updateAudioRoute(outputs, selectedId);
    }
    // Holds the calls in the order they came. Tests compare the whole list, so an extra or
    // misplaced call fails them, and they clear it between phases.
    QStringList calls;
};

// Builds the real state holder, audio service and settings, and replaces their edges: the
// repository is a stub, the players follow a script, and the sound files come from a local fake
// server into a temporary folder. Tests steer it through repository, script and the time clock,
// then read the widgets.
class SoundboardViewsTest : public ::testing::Test
{
protected:
    // The id also serves as name and checksum, so sounds with different ids differ in checksum
    // although they all share one audio address.
    SoundboardSound sound(
        const QString &id, const QString &emoji, SoundboardSoundStatus status = SoundboardSoundStatus::ready)
    {
        SoundboardSound s;
        s.id = id;
        s.name = id;
        s.emoji = emoji;
        s.durationMs = 1000;
        s.status = status;
        s.checksum = id;
        s.audioUrl = http.url(QStringLiteral("/s.wav")).toString();
        return s;
    }

    SoundboardViewsTest()
    {
        http.route(QStringLiteral("/s.wav"), FakeHttpServer::Response::bytes("RIFF"));
        cache = std::make_shared<FileCacheService>(folder.path() + QStringLiteral("/c"));
        // The players are made from the shared script object, which lets a test add output devices
        // to it after the service exists.
        audio = std::make_unique<SoundboardAudioService>(
            scriptedSoundboardPlayers(script), cache, ApiLogger(LogLevel::error), SoundboardAudioService::Options {});
        settings = std::make_unique<SoundboardAudioSettings>(
            std::make_unique<QSettings>(folder.path() + QStringLiteral("/s.ini"), QSettings::IniFormat));
        // The order here is the tile order tests index by: 0 and 1 are the ready bundled sounds, 2
        // is the pending custom sound and 3 the failed one.
        repository->catalog.bundled = { sound("Колокол", "🔔"), sound("Барабан", "🥁") };
        repository->catalog.custom = { sound("Гонг", "🎵", SoundboardSoundStatus::pending),
            sound("Сломанный", "💥", SoundboardSoundStatus::failed) };
        // The state holder gets plain pointers to the audio service, the settings and the guard.
        // They are declared before it in the fixture, so they are destroyed after it.
        provider = std::make_unique<WatchedSoundboardProvider>(Clock::instance(), audio.get(), settings.get(), &guard,
            SoundboardProvider::UseCases { std::make_shared<LoadSoundboardCatalogUseCase>(repository),
                std::make_shared<PlaySoundboardSoundUseCase>(repository),
                std::make_shared<StopSoundboardPlaybackUseCase>(repository) },
            bus, [] { return std::optional<QString>(QStringLiteral("u-me")); });
    }

    void settle() { time.clock.settle(); }

    // A fresh panel (or overlay) in the light and the dark theme.
    void shoot(const QString &name, const std::function<std::unique_ptr<QWidget>()> &make)
    {
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            // The widget is made after the theme is switched, so each picture shows one built
            // under its own theme and does not depend on a live widget repainting itself.
            const std::unique_ptr<QWidget> widget = make();
            widget->show();
            // Lets Qt deliver the pending show and layout events before the picture is taken.
            QCoreApplication::processEvents();
            saveScreenshot(widget.get(), name + (brightness == Brightness::dark ? "_dark" : "_light"));
        }
        // The theme controller is a single shared object, so a dark theme left behind would reach
        // later tests.
        ThemeController::instance().setBrightness(Brightness::light, false);
    }
    void shootPanel(const QString &name)
    {
        shoot(name, [this] {
            // Each picture uses a new panel over the same state holder. It shows the state the
            // test has reached, and the panel under test keeps its own widgets untouched.
            auto panel = std::make_unique<SoundboardPanel>(provider.get());
            panel->resize(440, 540);
            return panel;
        });
    }

    // Declared first so that virtual time is in place before the other members are built and
    // outlives them. The guard below takes its clock directly.
    ScopedVirtualClock time;
    FakeHttpServer http;
    QTemporaryDir folder;
    EventBus bus;
    std::shared_ptr<FileCacheService> cache;
    std::shared_ptr<SoundboardPlayerScript> script = std::make_shared<SoundboardPlayerScript>();
    std::unique_ptr<SoundboardAudioService> audio;
    std::unique_ptr<SoundboardAudioSettings> settings;
    std::shared_ptr<StubSoundboardRepository> repository = std::make_shared<StubSoundboardRepository>();
    SoundboardPlaybackGuard guard { time.clock };
    std::unique_ptr<WatchedSoundboardProvider> provider;
    voice_test::HubServices hubServices;
    // No voice channels, no space chosen, no permissions.
    voice_test::CallPageHolders holders { bus };
};

TEST_F(SoundboardViewsTest, TheBinderAttachesOncePerCallAndFollowsTheOutputAlone)
{
    ScriptedRtcProvider rtc { Clock::instance(), hubServices.alone() };
    RtcSoundboardBinder binder(
        provider.get(), RtcSoundboardBinder::Sources { rtc, holders.conversations, holders.spaces, holders.tags });
    settle();
    // With no call running the binder still reports once, as a detach, and sends no route.
    EXPECT_EQ(provider->calls, QStringList { "detach" });

    // Several changes in one frame: one apply, a private call with no space.
    rtc.set([](ScriptedRtcProvider &r) { r.callStatus = RtcStatus::connecting; });
    // The connecting change above has not been applied yet, because nothing settled in between.
    // The binder sees just the final active state, so no extra detach or attach appears.
    rtc.set([](ScriptedRtcProvider &r) {
        r.callStatus = RtcStatus::active;
        r.room = "r1";
        r.outputs = { { "alsa.usb", "USB" }, { "alsa.pci", "Built-in" } };
        r.selectedOutput = "alsa.usb";
    });
    settle();
    // The route comes before the attach, so the outputs are known by the time the call is attached
    // and its catalog is requested.
    EXPECT_EQ(provider->calls, (QStringList { "detach", "route alsa.usb 2", "attach r1 - play" }));
    EXPECT_TRUE(repository->calls.contains("list r1 -")) << "loaded by room alone";

    provider->calls.clear();
    rtc.set([](ScriptedRtcProvider &r) { r.selectedOutput = "alsa.pci"; });
    settle();
    EXPECT_EQ(provider->calls, QStringList { "route alsa.pci 2" }) << "no re-attach for an output change";
    rtc.set([](ScriptedRtcProvider &r) { r.room = "r2"; });
    settle();
    // A new room sends the route again although the output is still alsa.pci, and again ahead of
    // the attach.
    EXPECT_EQ(provider->calls, (QStringList { "route alsa.pci 2", "attach r2 - play" }));

    provider->calls.clear();
    // The ended status alone is enough to detach, while the room is still set. Clearing the room
    // afterwards leaves the call just as detached, so the list must not grow.
    rtc.set([](ScriptedRtcProvider &r) { r.callStatus = RtcStatus::ended; });
    settle();
    rtc.set([](ScriptedRtcProvider &r) { r.room.reset(); });
    settle();
    EXPECT_EQ(provider->calls, QStringList { "detach" }) << "detached once";
}

TEST_F(SoundboardViewsTest, TheVoiceChannelWithoutLoadedPermissionsIsLocked)
{
    ScriptedRtcProvider rtc { Clock::instance(), hubServices.alone() };
    // The fields are assigned directly because the binder does not exist yet. It has to pick up a
    // call that was already active when it was built.
    rtc.callStatus = RtcStatus::active;
    rtc.room = "r1";
    rtc.voice = true;
    // The holders know no such conversation and no permissions, so the right to play cannot be
    // established and the answer has to be "locked", not "play".
    rtc.conversation = "c-voice";
    RtcSoundboardBinder binder(
        provider.get(), RtcSoundboardBinder::Sources { rtc, holders.conversations, holders.spaces, holders.tags });
    settle();
    EXPECT_EQ(provider->calls.last(), "attach r1 - locked");
}

TEST_F(SoundboardViewsTest, ThePanelShowsItsStatesHintsAndTiles)
{
    // Attaches without a binder, so the room, the space and the right to play are exactly what the
    // test passes.
    provider->attachCall(true, "r1", QString("s1"));
    settle();
    SoundboardPanel panel(provider.get());
    panel.resize(440, 540);
    // The catalog was loaded before the panel was built, so the grid must be there from the
    // constructor, with no settling in between.
    EXPECT_EQ(panel.bodyState(), "grid");
    ASSERT_EQ(panel.tiles().size(), 4);
    EXPECT_EQ(panel.tiles().at(0)->accessibleName(), "Проиграть Колокол");
    EXPECT_EQ(panel.tiles().at(2)->toolTip(), "Звук обрабатывается");
    EXPECT_EQ(panel.tiles().at(3)->toolTip(), "Ошибка обработки");
    EXPECT_TRUE(panel.hints().isEmpty());
    EXPECT_TRUE(panel.findChild<QSlider *>()->isEnabled());
    shootPanel("soundboard_panel_grid");

    // A refused play: the cooldown hint and reasons count down in "с".
    repository->playFailure = std::make_shared<SoundboardException>(
        "Подожди немного.", "SOUNDBOARD_COOLDOWN", std::chrono::milliseconds(3000));
    panel.tiles().at(0)->click();
    settle();
    EXPECT_EQ(panel.hints(), QStringList { "Подождите 3с" });
    // Tile 1 was not the one pressed. The cooldown holds for the whole board, so its tooltip must
    // give the same reason.
    EXPECT_EQ(panel.tiles().at(1)->toolTip(), "Подождите 3с");
    shootPanel("soundboard_panel_cooldown");
    // 3250 ms is 250 ms past the end of the 3000 ms wait, so the hint must have gone by itself,
    // without another press or reload.
    time.clock.advance(3250);
    EXPECT_TRUE(panel.hints().isEmpty());

    // An unconfirmed output: the headphones hint, no lock hint while play is allowed.
    repository->playFailure.reset();
    // The players' side gains alsa.pci while the call selects alsa.usb. The two ids do not match,
    // so the selected output cannot be confirmed when a sound is played.
    script->devices << SoundboardPlayerDevice { "alsa.pci", "Built-in" };
    provider->updateAudioRoute({ { "alsa.usb", "USB" } }, QString("alsa.usb"));
    panel.tiles().at(1)->click();
    settle();
    // The whole list is compared, which also proves that the earlier cooldown hint and the lock
    // hint are absent.
    EXPECT_EQ(panel.hints(), QStringList { "Выбранный аудиовыход не подтверждён для звуковой панели." });
    EXPECT_EQ(panel.tiles().at(1)->toolTip(), "Проверьте аудиовыход в настройках звонка");
    shootPanel("soundboard_panel_output_unconfirmed");

    // Attaching the same room again with the right withdrawn must show at once, as nothing settles
    // before the check. The check uses contains because the output hint may still be listed beside
    // it.
    provider->attachCall(false, "r1", QString("s1"));
    EXPECT_TRUE(panel.hints().contains("У вас нет прав играть звуки в этом звонке."));

    settings->setMuted(true);
    EXPECT_FALSE(panel.findChild<QSlider *>()->isEnabled());
}

// A name is broken between words and never cut inside a word that could fit
// at a smaller size: "Аплодисменты" stays whole.
TEST(SoundboardTileNameTest, LongWordsShrinkBeforeTheyAreCutAndAtMostTwoLinesShow)
{
    QFont base;
    base.setPointSize(9);
    const int width = 84;
    struct Case
    {
        const char *name;
        int lines;
        bool whole; // every word shown as typed
    };
    // The cases cover one long word that fits after shrinking, a break between two words, a short
    // name, too many words for two lines, and a single word too long even at the smallest size.
    const std::vector<Case> cases {
        { "Аплодисменты", 1, true },
        { "Барабанная дробь", 2, true },
        { "Колокол", 1, true },
        { "Очень длинное название звука для панели", 2, false },
        { "Непереносимоедлинноесловобезпробелов", 1, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = SoundboardSoundTile::layoutName(QString::fromUtf8(c.name), base, width);
        ASSERT_EQ(layout.lines.size(), c.lines);
        // Measured with the font the layout chose, not with the base font, because the lines only
        // have to fit at the size they are drawn in.
        const QFontMetrics metrics(layout.font);
        for (const QString &line : layout.lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        // The base is 9 points and the floor is 7, so a name may lose two points at most before it
        // is cut.
        EXPECT_GE(layout.font.pointSize(), 7);
        // Joining the lines with a space undoes a break between words: "Барабанная" and "дробь"
        // give the typed name back. A cut name cannot match, so the comparison must be false for
        // the last two cases.
        EXPECT_EQ(layout.lines.join(QLatin1Char(' ')) == QString::fromUtf8(c.name), c.whole);
    }
}

TEST_F(SoundboardViewsTest, ThePanelsOtherStates)
{
    SoundboardPanel panel(provider.get());
    panel.resize(440, 540);
    // The panel exists before any call is attached, so it must cope with a state holder that has
    // loaded nothing.
    EXPECT_EQ(panel.bodyState(), "loading") << "idle until a call is attached";
    shootPanel("soundboard_panel_loading");
    provider->attachCall(true, "r1", QString("s1"));
    settle();

    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        const char *state;
    };
    // The empty catalog of the first case stays in the repository for the later ones. That does no
    // harm, since their list failure decides the state before a catalog matters.
    const Case cases[] = {
        { "empty", [&] { repository->catalog = SoundboardCatalog(); }, "empty" },
        { "error", [&] { repository->listFailure = std::make_shared<UnknownApiException>("Нет связи"); }, "error" },
        { "unavailable",
            [&] { repository->listFailure = std::make_shared<SoundboardException>("off", "SOUNDBOARD_DISABLED"); },
            "unavailable" },
    };
    for (const Case &c : cases) {
        // Must come before arrange(): it removes the previous case's failure, and after arrange()
        // it would remove the one just set.
        repository->listFailure.reset();
        c.arrange();
        // Reloads inside the attached call, so one and the same panel has to move from state to
        // state.
        provider->loadCatalog();
        settle();
        EXPECT_EQ(panel.bodyState(), c.state) << c.name;
        shootPanel(QStringLiteral("soundboard_panel_") + c.name);
    }
}

TEST_F(SoundboardViewsTest, BurstPillsRiseInUnlessMotionIsReduced)
{
    SoundboardBurstOverlay overlay;
    overlay.resize(240, 160);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    overlay.setBursts({ { "1-a", "🔔", "Колокол" } });
    // No time passes after setBursts, so a pill that animates is still near its start. A pill
    // shown at full progress here would mean the animation was skipped.
    EXPECT_LT(overlay.progressOf("1-a"), 0.5);
    overlay.setBursts({ { "1-a", "🔔", "Колокол" }, { "2-b", "🥁", "Очень длинное название звука для пилюли" } });
    EXPECT_LT(overlay.progressOf("2-b"), 0.5) << "only the new pill animates";
    overlay.setReduceMotion(true);
    overlay.setBursts({ { "2-b", "🥁", "Очень длинное название звука для пилюли" }, { "3-c", "👏", "Хлоп" } });
    // With reduced motion a new pill is complete at once, again with no time passing.
    EXPECT_EQ(overlay.progressOf("3-c"), 1.0);
    shoot("soundboard_burst_pills", [] {
        auto tile = std::make_unique<QWidget>();
        tile->resize(240, 160);
        tile->setStyleSheet("background: #3a5a7a;");
        // The overlay belongs to the coloured tile through its Qt parent, so deleting the tile
        // deletes it too. Reduced motion gives the picture finished pills without running an
        // animation.
        auto *pills = new SoundboardBurstOverlay(tile.get());
        pills->setReduceMotion(true);
        pills->resize(240, 160);
        pills->setBursts({ { "2-b", "🥁", "Очень длинное название звука для пилюли" }, { "3-c", "👏", "Хлоп" } });
        return tile;
    });
}

} // namespace
