// The soundboard on the local server: built-in sounds served over its HTTP
// side, a custom sound uploaded, pending and then ready, the manager's
// permission, and plays with their cooldown and room limit.
#include "local_server_harness.h"

#include "local_server/file_host.h"
#include "tone_wav.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

using namespace local_server_test;

// Silence at 8 kHz: `samples` of it.
QByteArray wav(int samples)
{
    // The rate is fixed, so the count sets the length: 8000 samples last one second, 800 last 100
    // ms.
    return toneWav(8000, samples);
}

// The boxes of an M4A that carry its length: "ftyp", then "moov" with a
// movie header of `version` 0 (32-bit times) or 1 (64-bit).
QByteArray m4a(int version, quint32 timeScale, quint64 duration)
{
    // A box is a four-byte big-endian size, a four-byte type and the body. The size counts its own
    // eight bytes of head, so the eight-byte "ftyp" body below gives 16.
    const auto box = [](const char *type, const QByteArray &body) {
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(quint32(8 + body.size()), out.data());
        return out + type + body;
    };
    // Writes the number with its highest byte first: i = 0 takes the lowest byte and puts it last.
    // For example, 1000 in four bytes becomes 00 00 03 E8.
    const auto big = [](quint64 value, int bytes) {
        QByteArray out(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            out[bytes - 1 - i] = char((value >> (8 * i)) & 0xFF);
        return out;
    };
    // Version 1 widens the two times and the duration to eight bytes; the time scale stays at
    // four. A reader that ignores the version would look for the scale in the wrong place.
    const int wide = version == 1 ? 8 : 4;
    // The version sits in the top byte of the first four, with the flags below it, so version 1
    // gives 01 00 00 00. Then come the creation and modification times, the scale, the duration,
    // and 80 zero bytes for the rest of the header. The length in seconds is duration divided by
    // timeScale.
    const QByteArray header = big(quint64(version) << 24, 4) + big(0, wide) + big(0, wide) + big(timeScale, 4)
        + big(duration, wide) + QByteArray(80, '\0');
    return box("ftyp", QByteArray("M4A \0\0\0\0", 8)) + box("moov", box("mvhd", header));
}

// The soundboard's error code from a whole frame, so it goes with request and not with call. A
// reply without one gives an empty string, which matches none of the expected codes.
QString codeOf(const QJsonObject &frame)
{
    return TestLink::payloadOf(frame).value(QStringLiteral("code")).toString();
}

class LocalServerSoundboardTest : public LocalServerFixture
{
protected:
    // The host is built on the running backend, so start comes first. The tests below therefore do
    // not call start themselves.
    void SetUp() override
    {
        start();
        files = std::make_unique<local_server::FileHost>(serverClock, *backend);
        ASSERT_TRUE(files->listen().isEmpty());
    }
    // The host goes before the backend it was built on.
    void TearDown() override
    {
        files.reset();
        LocalServerFixture::TearDown();
    }

    // Returns the status with the body. Any method but "PUT" becomes a GET, and a request that
    // gets no answer within the limit yields status 0. The type goes out as the content type in
    // both cases.
    QPair<int, QByteArray> http(
        const QByteArray &method, const QString &url, const QByteArray &body = {}, const QByteArray &type = "audio/wav")
    {
        QNetworkRequest request { QUrl(url) };
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        QNetworkReply *reply = method == "PUT" ? network.put(request, body) : network.get(request);
        waitUntil([&] { return reply->isFinished(); }, kIoLimitMs);
        // Status and body are copied out before the reply is scheduled for deletion.
        const QPair<int, QByteArray> out { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->readAll() };
        reply->deleteLater();
        return out;
    }

    // Reserves, puts and confirms a sound file; its file id.
    QString upload(TestLink &link, const QByteArray &bytes, const QByteArray &type = "audio/wav")
    {
        // Size and type are declared here and then used again for the PUT, so both steps describe
        // the same file.
        const QJsonObject reserved = link.call(QStringLiteral("file.get_upload_url"),
            { { "file_name", "sound.wav" }, { "file_size", bytes.size() }, { "mime_type", QString::fromLatin1(type) },
                { "file_type", "soundboard_sound" }, { "space_id", demo_seed::kNorthSpaceId } });
        EXPECT_EQ(http("PUT", reserved.value("upload_url").toString(), bytes, type).first, 200);
        const QString fileId = reserved.value("file_id").toString();
        // Registering a sound takes the id of an uploaded file, so the upload is confirmed before
        // the id is handed out.
        link.call(QStringLiteral("file.confirm_upload"), { { "file_id", fileId } });
        return fileId;
    }

    // Asks the server instead of hard-coding an id, at the cost of one more request on the link.
    QString userId(TestLink &link) { return link.call(QStringLiteral("user.me")).value("user_id").toString(); }

    std::unique_ptr<local_server::FileHost> files;
    QNetworkAccessManager network;
};

} // namespace

TEST_F(LocalServerSoundboardTest, TheCatalogueHasServedBuiltInsAndLimits)
{
    auto boris = this->boris();
    const QJsonObject list
        = boris->call(QStringLiteral("voice.soundboard.list"), { { "space_id", demo_seed::kNorthSpaceId } });
    const QJsonArray bundled = list.value("bundled").toArray();
    // An ASSERT, because first() below relies on there being an entry.
    ASSERT_EQ(bundled.size(), 3);
    EXPECT_TRUE(list.value("custom").toArray().isEmpty());
    EXPECT_EQ(list.value("limits").toObject().value("max_custom_sounds").toInt(), Backend::kMaxCustomSounds);
    const QString address = bundled.first().toObject().value("audio_url").toString();
    EXPECT_TRUE(address.startsWith(QStringLiteral("http://127.0.0.1:"))) << address.toStdString();
    const auto got = http("GET", address);
    EXPECT_EQ(got.first, 200);
    // "RIFF" is how a WAV file begins, so the address serves a sound and not an error page.
    EXPECT_TRUE(got.second.startsWith("RIFF"));
    // The encoded slash keeps "..%2Fstate.json" a single path segment, so the name reaches the
    // server as written and must be answered with 404, not with a file from outside the sounds.
    EXPECT_EQ(http("GET", files->address() + "/soundboard/..%2Fstate.json").first, 404);
}

TEST_F(LocalServerSoundboardTest, AnUploadedSoundIsPendingThenReadyOrFailed)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // One mark serves both waits below, because they look for different frame types.
    const qsizetype borisFrom = boris->frames.size();
    const QString fileId = upload(*alice, wav(16000));
    const QJsonObject registered = alice->call(QStringLiteral("voice.soundboard.sound.register"),
        { { "space_id", demo_seed::kNorthSpaceId }, { "media_file_id", fileId }, { "name", "Гонг" }, { "emoji", "🔔" },
            { "volume_offset_db", 0 } });
    const QJsonObject sound = registered.value("sound").toObject();
    EXPECT_EQ(sound.value("status").toString(), "pending");
    // There is nothing to play until processing is over, so the address is left out and not sent
    // empty.
    EXPECT_FALSE(sound.contains("audio_url"));
    ASSERT_TRUE(boris->waitForType(QStringLiteral("voice.soundboard.sound_added"), borisFrom));

    // Processing runs on the simulated clock; without this step the sound would stay pending.
    clock.advance(Backend::kSoundProcessingMs);
    const std::optional<QJsonObject> ready
        = boris->waitForType(QStringLiteral("voice.soundboard.sound_updated"), borisFrom);
    ASSERT_TRUE(ready);
    const QJsonObject readySound = TestLink::payloadOf(*ready).value("sound").toObject();
    EXPECT_EQ(readySound.value("status").toString(), "ready");
    // 16000 samples at 8000 per second are 2 seconds.
    EXPECT_EQ(readySound.value("duration_ms").toInt(), 2000);
    EXPECT_EQ(readySound.value("checksum").toString().size(), 64);
    EXPECT_EQ(http("GET", readySound.value("audio_url").toString()).first, 200);

    // The same file again, and a name that stands for an undecodable file.
    EXPECT_EQ(codeOf(alice->request(QStringLiteral("voice.soundboard.sound.register"),
                  { { "space_id", demo_seed::kNorthSpaceId }, { "media_file_id", fileId }, { "name", "Ещё" },
                      { "emoji", "🔔" } })),
        "SOUNDBOARD_FILE_ALREADY_REGISTERED");
    // A new upload is needed here, since a file that is already registered is refused whatever its
    // new name.
    const QJsonObject failing = alice->call(QStringLiteral("voice.soundboard.sound.register"),
        { { "space_id", demo_seed::kNorthSpaceId }, { "media_file_id", upload(*alice, wav(800)) },
            { "name", "will fail" }, { "emoji", "💥" } });
    clock.advance(Backend::kSoundProcessingMs);
    const QJsonObject list
        = alice->call(QStringLiteral("voice.soundboard.list"), { { "space_id", demo_seed::kNorthSpaceId } });
    const QJsonArray custom = list.value("custom").toArray();
    // The bell and the failing sound. The refused second registration must leave no entry behind.
    ASSERT_EQ(custom.size(), 2);
    // Entries come in the order of registration, so the failing sound is the second. It stays in
    // the list with a reason instead of vanishing.
    EXPECT_EQ(custom.at(1).toObject().value("status").toString(), "failed");
    EXPECT_FALSE(custom.at(1).toObject().value("fail_reason").toString().isEmpty());
    EXPECT_EQ(custom.at(1).toObject().value("id"), failing.value("sound").toObject().value("id"));
}

// The length a sound is listed with comes from the file itself.
TEST_F(LocalServerSoundboardTest, TheLengthIsReadFromTheWavOrTheM4a)
{
    auto alice = this->alice();
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QByteArray type;
        int durationMs;
    };
    // Worked lengths: 12000 / 8000 is 1.5 s, 88200 / 44100 is 2 s, and 1234 / 1000 is 1.234 s. The
    // last file is a lone 12-byte "ftyp" box, for which the length is 0 and not an error. Its
    // literal is split in two because "\x0c" would otherwise take the "f" of "ftyp" as another hex
    // digit, and its size is given because it contains zero bytes.
    const Case cases[] = {
        { "wav", wav(12000), "audio/wav", 1500 },
        { "m4a, 32-bit header", m4a(0, 44100, 88200), "audio/mp4", 2000 },
        { "m4a, 64-bit header", m4a(1, 1000, 1234), "audio/mp4", 1234 },
        { "m4a without a movie header", QByteArray("\0\0\0\x0c" "ftypM4A ", 12), "audio/mp4", 0 },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uploads its own file and takes its own number in the name, so no case is
        // refused as a repeat of an earlier one.
        const QJsonObject registered = alice->call(QStringLiteral("voice.soundboard.sound.register"),
            { { "space_id", demo_seed::kNorthSpaceId }, { "media_file_id", upload(*alice, c.bytes, c.type) },
                { "name", QStringLiteral("Звук %1").arg(++n) }, { "emoji", "🔔" } });
        // Read from the registration reply without moving the clock: the length is known while the
        // sound is still pending.
        EXPECT_EQ(registered.value("sound").toObject().value("duration_ms").toInt(), c.durationMs);
    }
}

TEST_F(LocalServerSoundboardTest, ManagingNeedsThePermissionAndCheckedFields)
{
    auto alice = this->alice();
    auto boris = this->boris();
    const QString fileId = upload(*alice, wav(800));
    struct Case
    {
        const char *what;
        QJsonObject payload;
        const char *code;
    };
    // A request that would be accepted as it stands. Each case below replaces one field, so only
    // that field can be the cause of the refusal.
    const QJsonObject base { { "space_id", demo_seed::kNorthSpaceId }, { "media_file_id", fileId }, { "name", "Гонг" },
        { "emoji", "🔔" } };
    const Case cases[] = {
        { "blank name", with(base, { { "name", "  " } }), "SOUNDBOARD_NAME_INVALID" },
        { "no emoji", with(base, { { "emoji", "" } }), "SOUNDBOARD_EMOJI_INVALID" },
        { "too loud", with(base, { { "volume_offset_db", 9 } }), "SOUNDBOARD_VOLUME_OUT_OF_RANGE" },
        { "unknown file", with(base, { { "media_file_id", "f-none" } }), "SOUNDBOARD_NOT_FOUND" },
    };
    // None of these may register the file, because the same file id is registered successfully
    // further down.
    for (const Case &c : cases)
        EXPECT_EQ(codeOf(alice->request(QStringLiteral("voice.soundboard.sound.register"), c.payload)), c.code)
            << c.what;
    // Boris sends the very payload that works for Alice just after, so the only thing left to
    // refuse is his lack of permission.
    EXPECT_EQ(codeOf(boris->request(QStringLiteral("voice.soundboard.sound.register"), base)), "SOUNDBOARD_FORBIDDEN");

    // The id is read from the reply and used for the rename and the delete.
    const QString soundId = alice->call(QStringLiteral("voice.soundboard.sound.register"), base)
                                .value("sound")
                                .toObject()
                                .value("id")
                                .toString();
    // Sent first by Boris and then by Alice, so the two answers differ only by who asks.
    const QJsonObject rename { { "space_id", demo_seed::kNorthSpaceId }, { "sound_id", soundId }, { "name", "Звон" },
        { "emoji", "🎵" } };
    EXPECT_EQ(codeOf(boris->request(QStringLiteral("voice.soundboard.sound.update"), rename)), "SOUNDBOARD_FORBIDDEN");
    EXPECT_EQ(
        alice->call(QStringLiteral("voice.soundboard.sound.update"), rename).value("sound").toObject().value("name"),
        "Звон");
    // Marked after the rename, so the wait below starts at the delete.
    const qsizetype borisFrom = boris->frames.size();
    EXPECT_EQ(alice
                  ->call(QStringLiteral("voice.soundboard.sound.delete"),
                      { { "space_id", demo_seed::kNorthSpaceId }, { "sound_id", soundId } })
                  .value("sound_id"),
        soundId);
    const std::optional<QJsonObject> deleted
        = boris->waitForType(QStringLiteral("voice.soundboard.sound_deleted"), borisFrom);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(TestLink::payloadOf(*deleted).value("sound_id").toString(), soundId);

    // Not audio, or not what it says it is.
    const QJsonObject reserved = alice->request(QStringLiteral("file.get_upload_url"),
        { { "file_name", "a.png" }, { "file_size", 10 }, { "mime_type", "image/png" },
            { "file_type", "soundboard_sound" } });
    // A picture type is turned down at the reservation, before a single byte is sent.
    EXPECT_EQ(errorCodeOf(reserved), "invalid_file_type");
    const QByteArray fake = "not a wave file at all";
    const QJsonObject spoof = alice->call(QStringLiteral("file.get_upload_url"),
        { { "file_name", "a.wav" }, { "file_size", fake.size() }, { "mime_type", "audio/wav" },
            { "file_type", "soundboard_sound" } });
    // The upload itself goes through: the declared type is allowed and the PUT does not judge the
    // content. The mismatch shows up at confirmation.
    ASSERT_EQ(http("PUT", spoof.value("upload_url").toString(), fake).first, 200);
    EXPECT_EQ(
        errorCodeOf(alice->request(QStringLiteral("file.confirm_upload"), { { "file_id", spoof.value("file_id") } })),
        "invalid_magic_bytes");
}

TEST_F(LocalServerSoundboardTest, PlaysReachTheRoomWithACooldownAndARoomLimit)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // Alice in the channel's room, Boris not yet.
    const QString roomId = alice->call(QStringLiteral("voice.join"), { { "conversation_id", demo_seed::kNorthVoiceId } })
                               .value("room_id")
                               .toString();
    // An empty id would make the refusals below pass for the wrong reason.
    ASSERT_FALSE(roomId.isEmpty());
    const QJsonObject play { { "room_id", roomId }, { "sound_id", "b-bell" } };
    EXPECT_EQ(codeOf(boris->request(QStringLiteral("voice.soundboard.play"), play)), "SOUNDBOARD_NOT_IN_ROOM");
    // An unknown room gets the same code as a room one has not joined.
    EXPECT_EQ(codeOf(alice->request(
                  QStringLiteral("voice.soundboard.play"), { { "room_id", "room-none" }, { "sound_id", "b-bell" } })),
        "SOUNDBOARD_NOT_IN_ROOM");
    // Both must land in one room, or Boris would have no play to hear.
    ASSERT_EQ(boris->call(QStringLiteral("voice.join"), { { "conversation_id", demo_seed::kNorthVoiceId } })
                  .value("room_id")
                  .toString(),
        roomId);
    // Marked after Boris has joined and before the play, so the event found is the one Alice
    // triggers next.
    const qsizetype borisFrom = boris->frames.size();
    const QJsonObject played = alice->call(QStringLiteral("voice.soundboard.play"), play);
    EXPECT_EQ(played.value("sound").toObject().value("id").toString(), "b-bell");
    const std::optional<QJsonObject> heard = boris->waitForType(QStringLiteral("voice.soundboard.play"), borisFrom);
    ASSERT_TRUE(heard);
    const QJsonObject event = TestLink::payloadOf(*heard);
    EXPECT_EQ(event.value("triggered_by_user_id").toString(), userId(*alice));
    EXPECT_EQ(event.value("space_id").toString(), demo_seed::kNorthSpaceId);
    EXPECT_TRUE(event.value("audio_url").toString().startsWith("http://127.0.0.1:"));
    // The reply to her request has a type of its own, "voice.soundboard.play.response", so this
    // counts only the event sent to the room.
    EXPECT_EQ(alice->count(QStringLiteral("voice.soundboard.play")), 1) << "the player hears its own play too";

    clock.advance(1000);
    const QJsonObject cooldown = alice->request(QStringLiteral("voice.soundboard.play"), play);
    EXPECT_EQ(codeOf(cooldown), "SOUNDBOARD_COOLDOWN");
    // The bell was played 1000 ms ago on the simulated clock, and the cooldown lasts 3000 ms, so
    // 2000 ms remain.
    EXPECT_EQ(TestLink::payloadOf(cooldown).value("retry_after_ms").toInt(), 2000);
    // A sound that does not exist is reported as such even while Alice's bell is cooling down.
    EXPECT_EQ(codeOf(alice->request(
                  QStringLiteral("voice.soundboard.play"), { { "room_id", roomId }, { "sound_id", "nope" } })),
        "SOUNDBOARD_NOT_FOUND");

    // Five plays in three seconds fill the room; the sixth is turned away and everyone hears why.
    clock.advance(Backend::kSoundCooldownMs);
    // Alice plays three sounds and Boris the first two, which makes five with the clock standing
    // still. That works because a cooldown holds for one person and one sound: different sounds in
    // a row pass, and so does the bell from each of them.
    int accepted = 0;
    for (TestLink *link : { alice.get(), boris.get() }) {
        for (const char *sound : { "b-bell", "b-drum", "b-applause" }) {
            // Leaves only the inner loop. That is enough, because the limit is reached during the
            // turn of Boris, who comes last.
            if (accepted == Backend::kRoomPlaysPerCooldown)
                break;
            const QJsonObject reply = link->request(
                QStringLiteral("voice.soundboard.play"), { { "room_id", roomId }, { "sound_id", sound } });
            EXPECT_EQ(typeOf(reply), "voice.soundboard.play.response") << sound;
            ++accepted;
        }
    }
    const qsizetype from = alice->frames.size();
    // Boris has not played the applause yet, so his own cooldown cannot be the reason; only the
    // room's limit can.
    const QJsonObject busy = boris->request(
        QStringLiteral("voice.soundboard.play"), { { "room_id", roomId }, { "sound_id", "b-applause" } });
    EXPECT_EQ(codeOf(busy), "SOUNDBOARD_ROOM_BUSY");
    EXPECT_GT(TestLink::payloadOf(busy).value("retry_after_ms").toInt(), 0);
    // Alice did not send the refused request, yet she is told that the room is busy.
    EXPECT_TRUE(alice->waitForType(QStringLiteral("voice.soundboard.room_busy"), from));

    EXPECT_EQ(typeOf(boris->request(QStringLiteral("voice.soundboard.stop"), { { "room_id", roomId } })),
        "voice.soundboard.stop.response");
    // The mark from before the sixth play still serves, as no stop has been sent before this one.
    EXPECT_TRUE(alice->waitForType(QStringLiteral("voice.soundboard.stop"), from));

    // Once Boris has left he plays nothing there.
    boris->call(QStringLiteral("voice.leave"), { { "room_id", roomId } });
    // With the cooldown over and the room's window empty again, having left is the only reason for
    // the refusal that remains.
    clock.advance(Backend::kSoundCooldownMs);
    EXPECT_EQ(codeOf(boris->request(QStringLiteral("voice.soundboard.play"), play)), "SOUNDBOARD_NOT_IN_ROOM");
}
