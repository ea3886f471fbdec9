// Profile changes through the local server: the checks of
// "user.update_profile", the avatar served over its HTTP side, and the new
// names wherever the user shows, also after a restart.
#include "local_server_harness.h"

#include "domain/entities/user.h"
#include "local_server/file_host.h"
#include "local_server/state_file.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

namespace {

using namespace local_server_test;

// Uploads avatars over HTTP, changes a user's profile over the socket link and reads the result
// back from several requests. The fixture starts the backend with a state file in a temporary
// folder and puts a FileHost on top of it; upload reserves an address, puts the bytes there and
// confirms, and the file id it returns goes into the profile request. One test sends good and bad
// payloads in a table. The other saves a profile, then stops the server, loads the state file and
// starts again from it. The PNG made here is both the uploaded body and the expected download.
QByteArray profilePng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::cyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class LocalServerProfileTest : public LocalServerFixture
{
protected:
    // The backend has to run before the FileHost is built on it, and the host has to listen before
    // any upload address is used. An empty string from listen means success.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        options.statePath = folder.filePath(QStringLiteral("state.json"));
        start(std::nullopt, options);
        files = std::make_unique<local_server::FileHost>(serverClock, *backend);
        ASSERT_TRUE(files->listen().isEmpty());
    }
    // Reverse order of SetUp: the host was built on the backend, so it goes first. The restart
    // test has already reset it by then, and a second reset does nothing.
    void TearDown() override
    {
        files.reset();
        LocalServerFixture::TearDown();
    }

    // Sends a PUT for "PUT" and a GET for anything else, in which case the body is ignored. The
    // reply body is left in lastBody, replaced at each call. When no answer comes within the limit
    // there is no status attribute, so the result is 0 and a check for 200 fails.
    int httpStatus(const QByteArray &method, const QString &url, const QByteArray &body = {})
    {
        QNetworkRequest request { QUrl(url) };
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("image/png"));
        QNetworkReply *reply = method == "PUT" ? network.put(request, body) : network.get(request);
        waitUntil([&] { return reply->isFinished(); }, kIoLimitMs);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        lastBody = reply->readAll();
        reply->deleteLater();
        return status;
    }

    // A confirmed upload of `link`'s user; its file id.
    QString upload(TestLink &link, const QString &fileType)
    {
        // The declared size is that of the very bytes put below, so the reservation and the upload
        // agree.
        QJsonObject request { { "file_name", "avatar_cropped.png" }, { "file_size", profilePng().size() },
            { "mime_type", "image/png" }, { "file_type", fileType } };
        // Only a space avatar names its space; a personal one is sent without the field.
        if (fileType == QLatin1String("space_avatar"))
            request.insert("space_id", demo_seed::kNorthSpaceId);
        const QJsonObject reserved = link.call(QStringLiteral("file.get_upload_url"), request);
        EXPECT_EQ(httpStatus("PUT", reserved.value("upload_url").toString(), profilePng()), 200);
        const QString fileId = reserved.value("file_id").toString();
        // The file id is handed out at reservation, but the file counts as uploaded only after
        // this step, so the id is returned last.
        link.call(QStringLiteral("file.confirm_upload"), { { "file_id", fileId } });
        return fileId;
    }

    // Sends all three fields each time, empty ones too. Use with() to add or replace others.
    static QJsonObject profile(const QString &first, const QString &last, const QString &zone)
    {
        return { { "first_name", first }, { "last_name", last }, { "timezone", zone } };
    }

    QTemporaryDir folder;
    // Kept as a member because the restart must use the same state path as the first start.
    Backend::Options options;
    std::unique_ptr<local_server::FileHost> files;
    QByteArray lastBody;
    QNetworkAccessManager network;
};

TEST_F(LocalServerProfileTest, RefusesLongNamesUnknownZonesAndForeignAvatars)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // Both files are real, confirmed uploads, so the refusals below come from the owner or the
    // kind of file and not from a missing one.
    const QString borisAvatar = upload(*boris, QStringLiteral("avatar"));
    const QString spaceAvatar = upload(*alice, QStringLiteral("space_avatar"));
    // The longest accepted name and the shortest refused one, to pin the limit from both sides.
    const QString hundred(100, QLatin1Char('a'));
    const QString hundredOne(101, QLatin1Char('a'));
    struct Case
    {
        const char *name;
        QJsonObject payload;
        QString error; // empty: saved
    };
    // The rows run in turn on one user, and accepted ones do change her profile. The row with a
    // first name of 101 breaks three rules at once and expects the first_name error, which fixes
    // the order of the checks: first name, before last name and zone. Zone names are matched by
    // exact case, and "Europe/Kiev" is accepted while "Europe/Kyiv" is not.
    const std::vector<Case> cases {
        { "100 units each", profile(hundred, hundred, ""), {} },
        // 50 emoji are 100 UTF-16 units.
        { "surrogate pairs", profile(QString::fromUtf8("😀").repeated(50), "", ""), {} },
        { "a first name of 101", profile(hundredOne, hundredOne, "Europe/Kyiv"), "first_name too long" },
        { "a last name of 101", profile("", hundredOne, ""), "last_name too long" },
        { "a zone outside the list", profile("", "", "Europe/Kyiv"), "invalid timezone" },
        { "a zone in lower case", profile("", "", "europe/moscow"), "invalid timezone" },
        { "an old link name", profile("", "", "Europe/Kiev"), {} },
        { "a name that is not text", { { "first_name", 5 } }, "\"first_name\" must be a text" },
        { "another user's avatar", with(profile("", "", ""), { { "avatar_file_id", borisAvatar } }),
            "invalid avatar_file_id" },
        { "a space avatar", with(profile("", "", ""), { { "avatar_file_id", spaceAvatar } }),
            "invalid avatar_file_id" },
        { "an unknown file", with(profile("", "", ""), { { "avatar_file_id", "f-none" } }), "invalid avatar_file_id" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // request rather than call, because the type of the frame is checked as well as its
        // payload.
        const QJsonObject reply = alice->request(QStringLiteral("user.update_profile"), c.payload);
        if (c.error.isEmpty()) {
            EXPECT_EQ(typeOf(reply), "user.update_profile.response") << errorOf(reply).toStdString();
            EXPECT_EQ(TestLink::payloadOf(reply).value("success"), QJsonValue(true));
        } else {
            EXPECT_EQ(typeOf(reply), "user.update_profile.error");
            EXPECT_EQ(errorOf(reply), c.error);
        }
    }
}

TEST_F(LocalServerProfileTest, NewNamesZoneAndAvatarShowEverywhereAndSurviveARestart)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // The user id is taken before the change and identifies her in all later checks.
    const User before = User::fromJson(alice->call(QStringLiteral("user.me")));
    const QString avatar = upload(*alice, QStringLiteral("avatar"));

    const QJsonObject saved = alice->call(QStringLiteral("user.update_profile"),
        with(profile(QStringLiteral("Алиса"), QStringLiteral("Новикова"), QStringLiteral("Asia/Tokyo")),
            { { "avatar_file_id", avatar } }));
    const QString address = files->address() + "/files/" + avatar;
    // Compares the whole object, so an extra field in the reply fails the test too.
    EXPECT_EQ(saved, (QJsonObject { { "success", true }, { "avatar_url", address } }));
    // Her other sessions and everyone sharing a space with her are told at once.
    for (TestLink *link : { alice.get(), boris.get() }) {
        const std::optional<QJsonObject> told = link->waitForType(QStringLiteral("user.profile_updated"));
        ASSERT_TRUE(told);
        const QJsonObject payload = told->value("payload").toObject();
        EXPECT_EQ(payload.value("user_id").toString(), before.userId());
        EXPECT_EQ(payload.value("first_name").toString(), QStringLiteral("Алиса"));
        EXPECT_EQ(payload.value("last_name").toString(), QStringLiteral("Новикова"));
        EXPECT_EQ(payload.value("avatar_url").toString(), address);
    }

    // Shared by the checks before and after the restart. An ASSERT inside leaves only this lambda,
    // not the test, so the caller goes on to its next step after such a failure.
    const auto checkEverywhere = [&](TestLink &self, TestLink &other) {
        const User me = User::fromJson(self.call(QStringLiteral("user.me")));
        EXPECT_EQ(me.displayName(), QStringLiteral("Алиса Новикова"));
        EXPECT_EQ(me.timezone(), QStringLiteral("Asia/Tokyo"));
        EXPECT_EQ(me.avatarUrl(), address);
        // Guards the dereference on the next line.
        ASSERT_TRUE(me.avatarUrls());
        EXPECT_EQ(me.avatarUrls()->forSize(96), address);
        const User seen = User::fromJson(other.call(
            QStringLiteral("user.get"), { { "space_id", demo_seed::kNorthSpaceId }, { "user_id", before.userId() } }));
        EXPECT_EQ(seen.displayName(), QStringLiteral("Алиса Новикова"));
        EXPECT_EQ(seen.avatarUrl(), address);
        // Another member sees the name and picture but gets no email address.
        EXPECT_TRUE(seen.email().isEmpty());
        const QJsonArray members
            = other
                  .call(QStringLiteral("space.members"), { { "space_id", demo_seed::kNorthSpaceId }, { "limit", 100 } })
                  .value("members")
                  .toArray();
        // Without this flag a member list that lacks her would pass, since the checks in the loop
        // would never run.
        bool listed = false;
        for (const QJsonValue &member : members) {
            if (member["user_id"].toString() == before.userId()) {
                listed = true;
                EXPECT_EQ(member["display_name"].toString(), QStringLiteral("Алиса Новикова"));
                EXPECT_EQ(member["avatar_url"].toString(), address);
            }
        }
        EXPECT_TRUE(listed);
    };
    checkEverywhere(*alice, *boris);

    // A message she writes names her the new way.
    const QJsonObject message = alice
                                    ->call(QStringLiteral("message.send"),
                                        { { "conversation_id", demo_seed::kNorthGeneralId }, { "text", "привет" } })
                                    .value("message")
                                    .toObject();
    EXPECT_EQ(message.value("author_first_name").toString(), QStringLiteral("Алиса"));
    EXPECT_EQ(message.value("author_last_name").toString(), QStringLiteral("Новикова"));
    EXPECT_EQ(message.value("author_avatar_url").toString(), address);

    EXPECT_EQ(httpStatus("GET", address), 200);
    // The picture is drawn and encoded anew here, so the comparison relies on the same image
    // giving the same PNG bytes.
    EXPECT_EQ(lastBody, profilePng());

    // The links are dropped first, then the clock moves so that the pending save happens, and only
    // then do the host and the backend go. Loading the file before the save would bring back the
    // old profile.
    alice.reset();
    boris.reset();
    clock.advance(200); // the state file is written shortly after a change
    files.reset();
    stop();
    const local_server::state_file::Loaded loaded = local_server::state_file::load(options.statePath);
    ASSERT_TRUE(loaded.state.has_value()) << loaded.error.toStdString();
    // No FileHost is started this time, so the avatar is not fetched again. The checks still
    // expect the address with the first host's port, as it was saved.
    start(loaded.state, options);
    auto aliceAgain = this->alice();
    auto borisAgain = this->boris();
    checkEverywhere(*aliceAgain, *borisAgain);
}

} // namespace
