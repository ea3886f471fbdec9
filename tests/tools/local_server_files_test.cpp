// Avatars through the local server: the upload address over the link, the
// PUT and the download over its HTTP side, and spaces that point at the file.
#include "local_server_harness.h"

#include "domain/entities/space.h"
#include "local_server/file_host.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

using namespace local_server_test;

// Encodes a 16 by 16 single-colour image in memory. Repeated calls must give identical bytes,
// because the tests call it anew for the reserved size, the upload body and the comparison with
// the download.
QByteArray png()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Puts a file host beside the fixture's server, so a test can reserve and confirm over a user's
// link and move the bytes over HTTP.
class LocalServerFilesTest : public LocalServerFixture
{
protected:
    // start() comes first because the host is built on *backend. listen() returns an error text,
    // and an empty one means it is listening.
    void SetUp() override
    {
        start();
        files = std::make_unique<local_server::FileHost>(serverClock, *backend);
        ASSERT_TRUE(files->listen().isEmpty());
    }
    // Undoes SetUp in reverse: the host is released before the base fixture tears down its own
    // part.
    void TearDown() override
    {
        files.reset();
        LocalServerFixture::TearDown();
    }

    struct Http
    {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
    };
    // Sends one request and waits for it to finish, so tests read as straight-line code. Any
    // method other than "PUT" is sent as a GET, and its body argument is ignored.
    Http send(const QByteArray &method, const QString &url, const QByteArray &body = {},
        const QByteArray &contentType = "image/png")
    {
        QNetworkRequest request { QUrl(url) };
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        QNetworkReply *reply = method == "PUT" ? network.put(request, body) : network.get(request);
        waitUntil([&] { return reply->isFinished(); }, kIoLimitMs);
        // Status, body and type are copied out before the reply is scheduled for deletion. If no
        // HTTP status was received, the attribute converts to 0, which matches none of the
        // expected codes.
        Http out { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray() };
        reply->deleteLater();
        return out;
    }

    // Starts from a valid avatar reservation for Alice's space and lets the fields in extra
    // replace or join the defaults. The declared size is that of png(), which later uploads have
    // to match.
    QJsonObject reserve(TestLink &link, const QJsonObject &extra)
    {
        return link.request(QStringLiteral("file.get_upload_url"),
            with({ { "file_name", "space_avatar.png" }, { "file_size", png().size() }, { "mime_type", "image/png" },
                     { "file_type", "space_avatar" }, { "space_id", demo_seed::kNorthSpaceId } },
                extra));
    }

    std::unique_ptr<local_server::FileHost> files;
    QNetworkAccessManager network;
};

} // namespace

TEST_F(LocalServerFilesTest, ReservationsAreCheckedAndTheirCodesNamed)
{
    auto alice = this->alice();
    struct Case
    {
        const char *name;
        QJsonObject extra;
        QString code; // empty: accepted
    };
    // Each refused case changes one field of the valid request, so its code can be traced to that
    // field. The size case declares 5 * 1024 * 1024 + 1 = 5242881 bytes, one past 5 MiB, and sends
    // no data. The last case switches the kind to chat_file but gives no conversation_id.
    const std::vector<Case> cases {
        { "accepted", {}, {} },
        { "not an image", { { "mime_type", "application/pdf" } }, "invalid_file_type" },
        { "too large", { { "file_size", 5 * 1024 * 1024 + 1 } }, "file_too_large" },
        { "someone else's space", { { "space_id", demo_seed::kOrbitSpaceId } }, "access_denied" },
        { "unknown kind", { { "file_type", "voice_note" } }, "invalid_file_type" },
        { "chat file without its conversation", { { "file_type", "chat_file" } }, "access_denied" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = reserve(*alice, c.extra);
        if (c.code.isEmpty()) {
            EXPECT_EQ(typeOf(reply), "file.get_upload_url.response");
            const QJsonObject payload = TestLink::payloadOf(reply);
            EXPECT_TRUE(payload.value("upload_url").toString().startsWith(files->address() + "/upload/"));
            EXPECT_FALSE(payload.value("file_id").toString().isEmpty());
            // A missing or non-numeric field converts to 0, so this also fails when the expiry is
            // absent.
            EXPECT_GT(payload.value("expires_at").toDouble(), 0);
        } else {
            EXPECT_EQ(typeOf(reply), "file.get_upload_url.error");
            EXPECT_EQ(errorCodeOf(reply), c.code);
        }
    }
}

TEST_F(LocalServerFilesTest, UploadedAvatarIsServedAndNamedBySpaceChanges)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // One reservation serves the whole test, so the order of the steps matters: early confirm,
    // refused uploads, accepted upload, confirm, then use as an avatar.
    const QJsonObject reserved = TestLink::payloadOf(reserve(*alice, {}));
    const QString uploadUrl = reserved.value("upload_url").toString();
    const QString fileId = reserved.value("file_id").toString();

    // Before the bytes are there, nothing is confirmed or served.
    EXPECT_EQ(
        errorCodeOf(alice->request(QStringLiteral("file.confirm_upload"), { { "file_id", fileId } })), "not_uploaded");
    struct Put
    {
        const char *name;
        QString url;
        QByteArray body;
        QByteArray type;
        int status;
    };
    // The refused uploads come first and share the reservation with the accepted one, which shows
    // that a failed attempt does not use it up. The signature case puts an extra "x" in front of
    // the signature on a copy of the address, and the size case is one byte longer than reserved.
    const std::vector<Put> puts {
        { "wrong signature", QString(uploadUrl).replace(QStringLiteral("sig="), QStringLiteral("sig=x")), png(),
            "image/png", 403 },
        { "wrong size", uploadUrl, png() + "x", "image/png", 400 },
        { "wrong type", uploadUrl, png(), "image/jpeg", 400 },
        { "accepted", uploadUrl, png(), "image/png", 200 },
    };
    for (const Put &p : puts) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(send("PUT", p.url, p.body, p.type).status, p.status);
    }
    // Someone else cannot confirm it or hang it on a space.
    EXPECT_EQ(
        errorCodeOf(boris->request(QStringLiteral("file.confirm_upload"), { { "file_id", fileId } })), "access_denied");
    const QJsonObject confirmed
        = TestLink::payloadOf(alice->request(QStringLiteral("file.confirm_upload"), { { "file_id", fileId } }));
    // Compares the whole object, so an extra field in the payload fails as well.
    EXPECT_EQ(confirmed, (QJsonObject { { "success", true }, { "file_id", fileId } }));
    // The same address and bytes that gave 200 above are now refused.
    EXPECT_EQ(send("PUT", uploadUrl, png()).status, 403); // used up

    const QJsonObject updated = TestLink::payloadOf(alice->request(
        QStringLiteral("space.update"), { { "space_id", demo_seed::kNorthSpaceId }, { "avatar_file_id", fileId } }));
    const Space space = Space::fromJson(updated.value("space").toObject());
    EXPECT_EQ(space.avatarUrl(), files->address() + "/files/" + fileId);
    EXPECT_EQ(space.avatarUrls().forSize(22), space.avatarUrl());
    // An avatar is fetched from its plain address with no signature, unlike the chat files in the
    // last test.
    const Http served = send("GET", space.avatarUrl());
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, png());
    EXPECT_EQ(served.contentType, "image/png");
    EXPECT_EQ(send("GET", files->address() + "/files/f-unknown").status, 404);

    // A new space may start with it; another user's file id is refused.
    const QJsonObject created = TestLink::payloadOf(alice->request(
        QStringLiteral("space.create"), { { "name", "Ops" }, { "description", "" }, { "avatar_file_id", fileId } }));
    // space.create returns the space as the payload itself, while space.update nests it under
    // "space"; hence the different parsing.
    EXPECT_EQ(Space::fromJson(created).avatarUrl(), space.avatarUrl());
    // Boris names his own target space here, and the error concerns the file, as though the id did
    // not exist.
    EXPECT_EQ(errorOf(boris->request(QStringLiteral("space.update"),
                  { { "space_id", demo_seed::kOrbitSpaceId }, { "avatar_file_id", fileId } })),
        "file not found");
    // An empty id removes it.
    const QJsonObject cleared = TestLink::payloadOf(alice->request(
        QStringLiteral("space.update"), { { "space_id", demo_seed::kNorthSpaceId }, { "avatar_file_id", "" } }));
    EXPECT_TRUE(Space::fromJson(cleared.value("space").toObject()).avatarUrl().isEmpty());
}

// A chat file: reserved for a conversation its sender sees, confirmed, and
// handed out by signed link only to those who see that conversation.
TEST_F(LocalServerFilesTest, ChatFilesGoToTheirConversationsMembers)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // A private channel with an empty member list leaves its creator as the sole member, which
    // gives the test a conversation that Boris cannot see.
    const QJsonObject secret = TestLink::payloadOf(alice->request(QStringLiteral("conversation.create"),
        { { "space_id", demo_seed::kNorthSpaceId }, { "name", "alone" }, { "type", "channel" }, { "is_public", false },
            { "member_ids", QJsonArray {} } }));
    const QString secretId = secret.value("conversation_id").toString();
    // With an empty id, the later refusals would come from a missing conversation and prove
    // nothing about membership. The payload is printed to show why creation failed.
    ASSERT_FALSE(secretId.isEmpty()) << QJsonDocument(secret).toJson().toStdString();
    // These 19 bytes merely start like a PDF. The upload is accepted because size and type match
    // the reservation.
    const QByteArray pdf = "%PDF-1.4 not really";
    auto reserveChat = [&](TestLink &link, const QString &conversationId) {
        return link.request(QStringLiteral("file.get_upload_url"),
            { { "file_name", "notes.pdf" }, { "file_size", pdf.size() }, { "mime_type", "application/pdf" },
                { "file_type", "chat_file" }, { "space_id", demo_seed::kNorthSpaceId },
                { "conversation_id", conversationId } });
    };
    // Boris is turned away when he asks for an address, before any bytes are sent.
    EXPECT_EQ(errorCodeOf(reserveChat(*boris, secretId)), "access_denied");

    struct Case
    {
        const char *name;
        QString conversationId;
        bool borisSees;
    };
    // Alice does the same steps in both cases and only the conversation differs, so a different
    // result for Boris comes from his membership.
    for (const Case &c : std::vector<Case> {
             { "shared conversation", demo_seed::kNorthPlanningId, true }, { "alice alone", secretId, false } }) {
        SCOPED_TRACE(c.name);
        const QJsonObject reserved = TestLink::payloadOf(reserveChat(*alice, c.conversationId));
        const QString fileId = reserved.value("file_id").toString();
        EXPECT_TRUE(reserved.value("expires_at").isDouble());
        // The type is passed explicitly because send() defaults to image/png, which would not
        // match the reserved application/pdf. It is an ASSERT since the rest of the case needs the
        // stored bytes.
        ASSERT_EQ(send("PUT", reserved.value("upload_url").toString(), pdf, "application/pdf").status, 200);
        EXPECT_EQ(TestLink::payloadOf(alice->request(QStringLiteral("file.confirm_upload"), { { "file_id", fileId } }))
                      .value("success"),
            true);

        const QJsonObject link
            = TestLink::payloadOf(alice->request(QStringLiteral("file.get_download_url"), { { "file_id", fileId } }));
        const QString url = link.value("download_url").toString();
        EXPECT_TRUE(link.value("expires_at").isDouble());
        const Http served = send("GET", url);
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.body, pdf);
        // The link's signature is what lets the bytes out.
        EXPECT_EQ(send("GET", url.section('?', 0, 0)).status, 404);
        // Boris asks for a link of his own instead of reusing Alice's. Where he may see the
        // conversation, he receives the identical address; the test does not move the clock
        // between the two requests.
        const QJsonObject other = boris->request(QStringLiteral("file.get_download_url"), { { "file_id", fileId } });
        if (c.borisSees)
            EXPECT_EQ(TestLink::payloadOf(other).value("download_url").toString(), url);
        else
            EXPECT_EQ(errorCodeOf(other), "access_denied");
    }
}
