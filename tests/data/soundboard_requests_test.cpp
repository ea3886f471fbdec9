// What the soundboard repository and use cases send and how they read the
// replies; the six soundboard frames as bus events.
#include "data/realtime/server_event_router.h"
#include "data/realtime/soundboard_event_forwarder.h"
#include "data/realtime/soundboard_event_rows.h"
#include "data/repositories/soundboard_repository_impl.h"
#include "domain/errors/soundboard_exception.h"
#include "domain/events/soundboard_events.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"

#include "event_recorder.h"
#include "loopback_client_test.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Adds a look at the last payload sent to the loopback fixture, so a test can compare a whole
// request body and catch a key that should not be there.
class SoundboardRequestsTest : public LoopbackClientTest
{
public:
    // Gives an empty object when no request of this type was sent. A comparison with the expected
    // keys then fails plainly, where last() on an empty list would be undefined.
    QJsonObject lastPayload(const QString &type)
    {
        const QList<FakeServer::Frame> sent = server.requests(type);
        return sent.isEmpty() ? QJsonObject() : sent.last().json->value("payload").toObject();
    }
};

TEST_F(SoundboardRequestsTest, PayloadsCarryOnlyWhatIsGiven)
{
    const auto repository = makeRepository<SoundboardRepositoryImpl>();
    server.script("voice.soundboard.list",
        FakeServer::Reply::response({ { "bundled", QJsonArray { QJsonObject { { "id", "b1" } } } } }).persistent());
    server.script(
        "voice.soundboard.play", FakeServer::Reply::response({ { "sound", QJsonObject { { "id", "b1" } } } }));
    server.script(
        "voice.soundboard.sound.update", FakeServer::Reply::response({ { "sound", QJsonObject { { "id", "c1" } } } }));
    server.script("voice.soundboard.sound.delete", FakeServer::Reply::response({}));

    LoadSoundboardCatalogUseCase load(repository);
    // The empty first argument leaves no key at all in the payload: only room_id goes out, not an
    // empty string beside it.
    const auto loaded = run(load.execute(QString(""), QString("r1"))).value();
    ASSERT_TRUE(loaded->isSuccess());
    EXPECT_EQ(loaded->data()->bundled.size(), 1);
    EXPECT_EQ(lastPayload("voice.soundboard.list"), (QJsonObject { { "room_id", "r1" } }));

    PlaySoundboardSoundUseCase play(repository);
    EXPECT_EQ(run(play.execute(" r1 ", "b1", QString("s1"))).value()->data()->sound.id, "b1");
    EXPECT_EQ(lastPayload("voice.soundboard.play"),
        (QJsonObject { { "space_id", "s1" }, { "room_id", " r1 " }, { "sound_id", "b1" } }))
        << "play sends the untrimmed values";
    // A sound id of two spaces is refused before anything is sent, so the count stays at the one
    // request made by the play call above. Blankness is checked on trimmed text even though the
    // values sent are not trimmed.
    const auto refused = run(play.execute("r1", "  ", std::nullopt)).value();
    EXPECT_EQ(refused->error().className(), "ValidationException");
    EXPECT_EQ(server.requests("voice.soundboard.play").size(), 1);

    UpdateSoundboardSoundUseCase update(repository);
    // Unlike play, update trims: " Гонг " goes out as "Гонг". The arguments run emoji, name, sound
    // id, space id, and the std::nullopt at the end adds no key.
    const auto updated = run(update.execute(" 🔔 ", " Гонг ", "c1", "s1", std::nullopt)).value();
    ASSERT_TRUE(updated->isSuccess());
    EXPECT_EQ(updated->data()->id, "c1") << "the reply read into a sound";
    EXPECT_TRUE(updated->data()->name.isEmpty()) << "what the reply leaves out stays empty for the holder to keep";
    EXPECT_EQ(lastPayload("voice.soundboard.sound.update"),
        (QJsonObject { { "space_id", "s1" }, { "sound_id", "c1" }, { "name", "Гонг" }, { "emoji", "🔔" } }));

    DeleteSoundboardSoundUseCase remove(repository);
    EXPECT_EQ(*run(remove.execute("c1", "s1")).value()->data(), "c1") << "no id in the reply: the requested one";
}

TEST_F(SoundboardRequestsTest, UseCaseChecksComeInOrderAndSendNothing)
{
    const auto repository = makeRepository<SoundboardRepositoryImpl>();
    RegisterSoundboardSoundUseCase registering(repository);
    // The strings stand in the order of execute()'s arguments, which is not the order in which
    // they are checked.
    struct Case
    {
        QString emoji, file, name, space;
        const char *text;
    };
    // Each row repairs the field the row before failed on and leaves a later one blank, so the
    // expected text shows which check comes first: space, media file, name, emoji. The first row
    // has all four blank and must name the space. A single space counts as blank just as an empty
    // string does.
    const Case cases[] = {
        { "", "", "", " ", "space_id обязателен" },
        { "", "", "", "s1", "media_file_id обязателен" },
        { "", "f1", " ", "s1", "Название звука обязательно" },
        { " ", "f1", "Гонг", "s1", "Эмодзи обязательна" },
    };
    for (const Case &c : cases) {
        const auto result = run(registering.execute(c.emoji, c.file, c.name, c.space, 0)).value();
        EXPECT_EQ(result->error().message(), c.text);
    }
    // One look after the loop covers the four cases, since the request list would still hold a
    // register request sent by an earlier one.
    EXPECT_TRUE(server.requests("voice.soundboard.sound.register").isEmpty());
}

TEST_F(SoundboardRequestsTest, RefusalsAndBadRepliesBecomeTheirKinds)
{
    const auto repository = makeRepository<SoundboardRepositoryImpl>();
    server.script("voice.soundboard.play",
        FakeServer::Reply::error({ { "code", "SOUNDBOARD_COOLDOWN" }, { "retry_after_ms", 3000 } }));
    // A successful reply that has no "sound" object; registering must turn it into a failure
    // instead of returning an empty sound.
    server.script("voice.soundboard.sound.register", FakeServer::Reply::response({ { "ok", true } }));
    // The name is a number where text is expected. This one bad entry makes the whole catalog load
    // fail; it is not skipped.
    server.script("voice.soundboard.list",
        FakeServer::Reply::response({ { "custom", QJsonArray { QJsonObject { { "id", "c" }, { "name", 5 } } } } }));

    PlaySoundboardSoundUseCase play(repository);
    const auto cooldown = run(play.execute("r1", "b1", std::nullopt)).value();
    // isCooldown() and retryAfter() are reached through SoundboardException, so the stored error
    // has to be of that very kind. The assert below stops the test before a null pointer is used.
    const auto *refusal = dynamic_cast<const SoundboardException *>(cooldown->errorPtr().get());
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isCooldown());
    EXPECT_EQ(refusal->retryAfter(), std::chrono::milliseconds(3000));

    RegisterSoundboardSoundUseCase registering(repository);
    EXPECT_EQ(run(registering.execute("🔔", "f1", "Гонг", "s1", 0)).value()->error().message(),
        "Soundboard response missing sound");

    LoadSoundboardCatalogUseCase load(repository);
    const auto unreadable = run(load.execute(QString("s1"))).value();
    EXPECT_EQ(unreadable->error().className(), "UnknownApiException");
}

// Play, room_busy and stop each have their own event, while the three sound_ frames share
// SoundboardCatalogChangedEvent and differ in its change field.
TEST(SoundboardEventRows, TheSixFramesBecomeTheFourBusEvents)
{
    ServerEventRouter router;
    addSoundboardEventRows(router);
    EventBus bus;
    // The forwarder and the recorder are both in place before the first frame is dispatched, so no
    // event can pass unrecorded.
    SoundboardEventForwarder forwarder(router, bus);
    EventRecorder recorder(bus);
    const auto frame = [&router](const char *type, QJsonObject payload) {
        router.dispatch({ { "type", type }, { "payload", payload } });
    };
    frame("voice.soundboard.play", { { "room_id", "r1" }, { "sound_id", "b1" }, { "triggered_by_user_id", "u2" } });
    frame("voice.soundboard.room_busy", { { "room_id", "r1" }, { "retry_after_ms", 1200 }, { "space_id", "s" } });
    frame("voice.soundboard.stop", { { "room_id", "r1" }, { "stopped_by_user_id", "u2" } });
    frame("voice.soundboard.sound_added", { { "space_id", "s1" }, { "sound", QJsonObject { { "id", "c1" } } } });
    // This sound has a status but no id and still gets through: an update may carry just the
    // fields that changed.
    frame(
        "voice.soundboard.sound_updated", { { "space_id", "s1" }, { "sound", QJsonObject { { "status", "ready" } } } });
    frame("voice.soundboard.sound_deleted", { { "space_id", "s1" }, { "sound_id", "c1" } });
    frame("voice.soundboard.sound_added", { { "space_id", "s1" } }); // no sound: dropped
    // Pending Qt events run before the recorder is read, so a delivery that waits for the event
    // loop has taken place by then.
    QCoreApplication::processEvents();

    const auto play = recorder.last<SoundboardPlayReceivedEvent>();
    ASSERT_TRUE(play);
    // The play frame named no sound type, duration or space. The first two fall back to "bundled"
    // and 0, while the space stays unset.
    EXPECT_EQ(play->soundType, "bundled");
    EXPECT_EQ(play->durationMs, 0);
    EXPECT_FALSE(play->spaceId);
    EXPECT_EQ(recorder.last<SoundboardRoomBusyEvent>()->retryAfter, std::chrono::milliseconds(1200));
    EXPECT_EQ(recorder.last<SoundboardStopReceivedEvent>()->roomId, "r1");
    const auto changes = recorder.all<SoundboardCatalogChangedEvent>();
    // Four sound_ frames went in and the one without a sound was dropped, which leaves three, in
    // the order sent: added, updated, deleted.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes.at(0)->change, SoundboardCatalogChangeType::added);
    EXPECT_EQ(changes.at(1)->sound->value("status"), "ready");
    EXPECT_EQ(changes.at(2)->soundId, "c1");
    // A deletion carries the id alone, so a listener must not expect a sound object there.
    EXPECT_FALSE(changes.at(2)->sound);
}

} // namespace
