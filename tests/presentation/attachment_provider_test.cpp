// The composer's attachment tray: what a send may take and when it notifies.
#include "presentation/providers/attachment_provider.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The file id is a separate argument from the status because the two vary independently: a file
// can fail before or after it was given an id. Id, kind and size are fixed values that the payload
// test looks for again.
PendingAttachment trayFile(const QString &localId, AttachmentUploadStatus status, bool withFileId)
{
    PendingAttachment a;
    a.localId = localId;
    a.fileName = localId + QStringLiteral(".png");
    a.mimeType = QStringLiteral("image/png");
    a.size = 2048;
    a.status = status;
    if (withFileId) {
        a.fileId = QStringLiteral("f-") + localId;
        a.fileKind = QStringLiteral("image");
    }
    return a;
}

// Keeps the map's own order, so comparing the result with a list checks the sequence of the keys
// and not just their presence.
QStringList keysOf(const ReadyAttachmentsPayload::Map &map)
{
    QStringList keys;
    for (const auto &field : map)
        keys << field.first;
    return keys;
}

} // namespace

TEST(AttachmentProviderTest, PredicatesFollowTheStatusesInTheTray)
{
    using S = AttachmentUploadStatus;
    // The four flags are listed in the order any, reserving, failed, ready. A file is ready when
    // it has an id and has not failed, even if its upload is still running; one failed file does
    // not hold back a ready one beside it.
    const struct
    {
        const char *name;
        QList<PendingAttachment> files;
        bool any, reserving, failed, ready;
    } cases[] = {
        { "empty", {}, false, false, false, false },
        { "reserving", { trayFile("a", S::reserving, false) }, true, true, false, false },
        { "uploading with a file id is ready", { trayFile("a", S::uploading, true) }, true, false, false, true },
        { "failed after reserving is not ready", { trayFile("a", S::failed, true) }, true, false, true, false },
        { "uploaded beside a failed one", { trayFile("a", S::failed, false), trayFile("b", S::uploaded, true) }, true,
            false, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentProvider tray;
        for (const PendingAttachment &file : c.files)
            ASSERT_TRUE(tray.appendAttachment(file));
        EXPECT_EQ(tray.hasAttachments(), c.any);
        EXPECT_EQ(tray.hasReserving(), c.reserving);
        EXPECT_EQ(tray.hasFailed(), c.failed);
        EXPECT_EQ(tray.hasReadyAttachments(), c.ready);
        // A payload exists exactly when something is ready, so callers get nullopt and not an
        // empty payload.
        EXPECT_EQ(tray.getReadyAttachmentsPayload().has_value(), c.ready);
    }
}

TEST(AttachmentProviderTest, ThePayloadTakesReadyFilesInTrayOrderWithTheirKeysInOrder)
{
    using S = AttachmentUploadStatus;
    AttachmentProvider tray;
    PendingAttachment picture = trayFile("p", S::uploaded, true);
    picture.width = 640;
    picture.height = 480;
    PendingAttachment document = trayFile("d", S::uploading, true);
    document.fileKind = QStringLiteral("document");
    document.mimeType = QStringLiteral("application/pdf");
    // The tray order is r, d, x, p. The first has no file id and the third has failed, which
    // leaves d and p, in that order, although the picture was created first.
    tray.appendAttachment(trayFile("r", S::reserving, false));
    tray.appendAttachment(document);
    tray.appendAttachment(trayFile("x", S::failed, true));
    tray.appendAttachment(picture);

    const std::optional<ReadyAttachmentsPayload> payload = tray.getReadyAttachmentsPayload();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->localIds, QStringList({ "d", "p" }));
    ASSERT_EQ(payload->maps.size(), 2);
    const QStringList base { "file_id", "file_type", "file_name", "mime_type", "file_size", "status" };
    // The document has no dimensions, so its map leaves out width and height entirely; the
    // picture's has them at the end.
    EXPECT_EQ(keysOf(payload->maps[0]), base);
    EXPECT_EQ(keysOf(payload->maps[1]), base + QStringList({ "width", "height" }));

    // Here only the values are compared; the order of the keys was settled on the maps above.
    const AttachmentEntries entries = payload->entries();
    EXPECT_EQ(entries[0].value("status").toString(), QStringLiteral("uploading"));
    EXPECT_EQ(entries[0].value("file_type").toString(), QStringLiteral("document"));
    EXPECT_EQ(entries[0].value("file_id").toString(), QStringLiteral("f-d"));
    // A finished upload is sent as "ready", not under its tray name, while a running one is sent
    // as "uploading".
    EXPECT_EQ(entries[1].value("status").toString(), QStringLiteral("ready"));
    EXPECT_EQ(entries[1].value("file_size").toInteger(), 2048);
    EXPECT_EQ(entries[1].value("width").toInt(), 640);
    EXPECT_EQ(entries[1].value("height").toInt(), 480);

    // The sent ones leave; the rest stay in order.
    tray.clearSentAttachments(payload->localIds);
    QStringList left;
    for (const PendingAttachment &a : tray.attachments())
        left << a.localId;
    EXPECT_EQ(left, QStringList({ "r", "x" }));
    EXPECT_FALSE(tray.getReadyAttachmentsPayload());
}

TEST(AttachmentProviderTest, TheMaximumRefusesOverflowAndNotifiesOnlyOnChange)
{
    // No value means no limit, while 0 means that nothing is accepted. A negative maximum is
    // stored as 0.
    const struct
    {
        const char *name;
        std::optional<int> maximum;
        int accepted;
    } cases[] = {
        { "no limit", std::nullopt, 4 },
        { "two", 2, 2 },
        { "off in this space", 0, 0 },
        { "negative counts as off", -3, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentProvider tray;
        int changes = 0;
        QObject::connect(&tray, &AttachmentProvider::changed, [&changes] { ++changes; });
        tray.updateMaxAttachments(c.maximum);
        QCoreApplication::processEvents();
        // A new tray has no limit, so setting none is not a change and sends nothing.
        EXPECT_EQ(changes, c.maximum ? 1 : 0);
        // The same value again must be silent. For -3 this holds only if the comparison uses the
        // clamped value: the tray holds 0, and -3 compared directly would look like a change each
        // time.
        tray.updateMaxAttachments(c.maximum);
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, c.maximum ? 1 : 0);
        EXPECT_EQ(tray.maxAttachments(), c.maximum ? std::optional<int>(std::max(0, *c.maximum)) : std::nullopt);
        int accepted = 0;
        // Each accepted file adds 1 and each refusal 0, so four attempts with a maximum of two
        // give 2. The tray's size must agree, which shows that refused files are not kept.
        for (int i = 0; i < 4; ++i)
            accepted += tray.appendAttachment(trayFile(QString::number(i), AttachmentUploadStatus::reserving, false));
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(tray.attachments().size(), c.accepted);
    }
}

TEST(AttachmentProviderTest, RemovingAndClearingEmptyTheTrayAndADisposedTrayIsSilent)
{
    AttachmentProvider tray;
    int changes = 0;
    QObject::connect(&tray, &AttachmentProvider::changed, [&changes] { ++changes; });
    tray.appendAttachment(trayFile("a", AttachmentUploadStatus::uploaded, true));
    tray.appendAttachment(trayFile("b", AttachmentUploadStatus::reserving, false));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1); // one burst, one notification

    // An unknown id removes nothing and so sends no notification. The counter is never reset in
    // this test, so the expected values are running totals.
    tray.removeAttachment("unknown");
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    tray.removeAttachment("a");
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(tray.attachments().size(), 1);
    EXPECT_EQ(tray.attachments().first().localId, QStringLiteral("b"));
    tray.clear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tray.hasAttachments());
    EXPECT_EQ(changes, 3);

    tray.dispose();
    // After dispose() the tray refuses new files by returning false, and the total stays at 3.
    EXPECT_FALSE(tray.appendAttachment(trayFile("c", AttachmentUploadStatus::reserving, false)));
    tray.clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 3);
}
