// The tray over a scripted upload engine: each file's upload from its start to
// its confirmation, and what leaving the tray does to it.
#include "domain/events/file_upload_events.h"
#include "presentation/providers/attachment_provider.h"

#include "scripted_file_upload_service.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Tests an attachment tray against an upload engine that reports only what a test tells it to. A
// test adds a file, which makes the engine record a started upload, then scripts reservations,
// progress, completion or failure for that attachment's id. Confirmations can also arrive over the
// event bus, where they are matched by file id instead. After scripting, spin() lets the reports
// reach the tray, and only then are its attachments, payload and the engine's cancellations read.
class AttachmentTrayUploadTest : public ::testing::Test
{
protected:
    // Adds a small image and returns the id the tray gave it, taken from the last entry because
    // additions go to the end. The tray must have room, as a refused file would make this return
    // another attachment's id. EXPECT is used since the ASSERT macros cannot appear in a function
    // that returns a value.
    QString add(const QString &name = QStringLiteral("a.png"), QByteArray bytes = QByteArray(10, 'x'))
    {
        AttachmentProvider::AddOptions options;
        options.mimeType = QStringLiteral("image/png");
        options.width = 4;
        options.height = 3;
        options.sizeLimit = 5000;
        options.spaceId = QStringLiteral("s-1");
        EXPECT_TRUE(
            tray.addAttachment(QStringLiteral("c-1"), bytes, name, QStringLiteral("/tmp/") + name, std::move(options)));
        return tray.attachments().constLast().localId;
    }
    // Settles the clock on both sides of one pass of the Qt event loop, so that work queued by the
    // first settling is run and whatever that work starts is finished too.
    void spin()
    {
        clock.settle();
        QCoreApplication::processEvents();
        clock.settle();
    }

    // Member order matters: the virtual clock is in place before anything that may use time, and
    // the tray, being last, is destroyed while the engine and bus it refers to still exist.
    ScopedVirtualClock time;
    VirtualClock &clock = time.clock;
    EventBus bus;
    ScriptedFileUploadService engine;
    AttachmentProvider tray { &engine, bus };
};

} // namespace

TEST_F(AttachmentTrayUploadTest, AnAddedFileStartsItsUploadAtOnceWithWhatTheTrayKnows)
{
    const QString id = add(QStringLiteral("a.png"), QByteArray(10, 'x'));
    // There is no spin() before this check, so the upload has to start inside addAttachment itself
    // and not on a later turn of the event loop.
    ASSERT_EQ(engine.started.size(), 1);
    const auto &started = engine.started.first();
    EXPECT_EQ(started.attachmentId, id);
    EXPECT_EQ(started.conversationId, QStringLiteral("c-1"));
    EXPECT_EQ(started.bytes, QByteArray(10, 'x'));
    EXPECT_EQ(started.fileName, QStringLiteral("a.png"));
    EXPECT_EQ(started.sizeLimit, 5000);
    EXPECT_EQ(started.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(started.spaceId, QStringLiteral("s-1"));
    const PendingAttachment a = tray.attachments().first();
    EXPECT_EQ(a.status, AttachmentUploadStatus::reserving);
    // The size was never passed in; it comes from the ten bytes of content.
    EXPECT_EQ(a.size, 10);
    EXPECT_EQ(a.width, 4);
    EXPECT_FALSE(a.bytes) << "the tray keeps no copy of a file it was not asked to replace";
    // The local id must be a random (version 4) UUID.
    EXPECT_EQ(QUuid::fromString(a.localId).version(), QUuid::Random);
}

TEST_F(AttachmentTrayUploadTest, ReportsMoveTheAttachmentAndDecideWhatASendTakes)
{
    using S = AttachmentUploadStatus;
    // Each row scripts the engine and the bus, then names the state the tray must reach. A missing
    // payload status means that this attachment alone gives a send nothing to take, as while
    // reserving (no file id yet) or after a failure.
    const struct
    {
        const char *name;
        std::function<void(ScriptedFileUploadService &, EventBus &, const QString &)> script;
        S status;
        double progress;
        std::optional<QString> status_in_payload; // none: not in the payload
        std::optional<QString> error;
    } cases[] = {
        { "still reserving", [](auto &, auto &, const QString &) {}, S::reserving, 0.0, std::nullopt, std::nullopt },
        { "reserved, body travelling",
            [](ScriptedFileUploadService &e, EventBus &, const QString &id) {
                e.reserve(id, QStringLiteral("f-1"));
                // The fraction is expected back unchanged as the attachment's progress.
                e.progress(id, 0.32768);
            },
            S::uploading, 0.32768, QStringLiteral("uploading"), std::nullopt },
        { "complete",
            [](ScriptedFileUploadService &e, EventBus &, const QString &id) {
                e.reserve(id, QStringLiteral("f-1"));
                e.complete(id);
            },
            S::uploaded, 1.0, QStringLiteral("ready"), std::nullopt },
        { "confirmed later on the bus",
            [](ScriptedFileUploadService &e, EventBus &b, const QString &id) {
                e.reserve(id, QStringLiteral("f-1"));
                // With the stream closed before any completion report, only the bus event can move
                // this attachment to uploaded. Its progress must then jump to 1.0 as well.
                e.stream(id)->close();
                b.publish<FileUploadConfirmedEvent>(QStringLiteral("f-1"));
            },
            S::uploaded, 1.0, QStringLiteral("ready"), std::nullopt },
        { "confirmation of another file",
            [](ScriptedFileUploadService &e, EventBus &b, const QString &id) {
                e.reserve(id, QStringLiteral("f-1"));
                // The attachment holds f-1, so an event for f-2 must leave it uploading at 0.0. A
                // tray that took any confirmation as its own would fail here.
                b.publish<FileUploadConfirmedEvent>(QStringLiteral("f-2"));
            },
            S::uploading, 0.0, QStringLiteral("uploading"), std::nullopt },
        { "failed after the reservation",
            [](ScriptedFileUploadService &e, EventBus &, const QString &id) {
                e.reserve(id, QStringLiteral("f-1"));
                e.fail(id, QStringLiteral("Файл слишком большой"));
            },
            S::failed, 0.0, std::nullopt, QStringLiteral("Файл слишком большой") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tray is shared by all rows, so it is emptied first. Otherwise first() would return
        // the attachment of an earlier row, and reusing f-1 would make the bus events ambiguous.
        tray.clear();
        const QString id = add();
        c.script(engine, bus, id);
        spin();
        const PendingAttachment a = tray.attachments().first();
        EXPECT_EQ(a.status, c.status);
        EXPECT_DOUBLE_EQ(a.progress, c.progress);
        EXPECT_EQ(a.error, c.error);
        const std::optional<ReadyAttachmentsPayload> payload = tray.getReadyAttachmentsPayload();
        // EXPECT does not stop the test on a mismatch, so the condition below checks both
        // optionals again before they are dereferenced.
        EXPECT_EQ(payload.has_value(), c.status_in_payload.has_value());
        if (payload && c.status_in_payload) {
            const QJsonObject map = payload->entries().first();
            EXPECT_EQ(map.value(QStringLiteral("status")).toString(), *c.status_in_payload);
            EXPECT_EQ(map.value(QStringLiteral("file_id")).toString(), QStringLiteral("f-1"));
            EXPECT_EQ(map.value(QStringLiteral("file_type")).toString(), QStringLiteral("image"));
        }
    }
}

TEST_F(AttachmentTrayUploadTest, LeavingTheTrayCancelsOnlyWhatTheUserTookOutBeforeItWasConfirmed)
{
    // Cancelling depends on how the file leaves and whether it was confirmed. Removing, clearing
    // or disposing cancels an unfinished upload; a confirmed one has nothing left to cancel, and a
    // sent one must carry on because the message refers to it.
    const struct
    {
        const char *name;
        bool confirmed;
        std::function<void(AttachmentProvider &, const QString &)> leave;
        bool cancelled;
    } cases[] = {
        { "removed while reserving", false, [](AttachmentProvider &t, const QString &id) { t.removeAttachment(id); },
            true },
        { "removed once confirmed", true, [](AttachmentProvider &t, const QString &id) { t.removeAttachment(id); },
            false },
        { "sent: the store follows it", false,
            [](AttachmentProvider &t, const QString &id) { t.clearSentAttachments({ id }); }, false },
        { "cleared", false, [](AttachmentProvider &t, const QString &) { t.clear(); }, true },
        { "cleared once confirmed", true, [](AttachmentProvider &t, const QString &) { t.clear(); }, false },
        { "pane gone", false, [](AttachmentProvider &t, const QString &) { t.dispose(); }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own tray, since one of them disposes of it. The engine is shared, so
        // the file id is built from the attachment id to keep rows apart.
        AttachmentProvider own(&engine, bus);
        AttachmentProvider::AddOptions options;
        options.mimeType = QStringLiteral("text/plain");
        ASSERT_TRUE(
            own.addAttachment(QStringLiteral("c-1"), "x", QStringLiteral("a.txt"), std::nullopt, std::move(options)));
        const QString id = own.attachments().first().localId;
        engine.reserve(id, QStringLiteral("f-") + id);
        if (c.confirmed)
            engine.complete(id);
        // Forgets earlier cancellations, including those made when the previous row's tray was
        // destroyed, so that the check below sees only what this way of leaving caused.
        engine.cancelled.clear();
        c.leave(own, id);
        spin();
        EXPECT_EQ(engine.cancelled.contains(id), c.cancelled);
        // A report that comes after it left changes nothing.
        engine.progress(id, 0.9);
        spin();
        // The lookup may find nothing, which is fine. If the tray still holds the attachment, the
        // late 0.9 must not have reached it.
        if (const std::optional<PendingAttachment> left = own.attachment(id)) {
            EXPECT_NE(left->progress, 0.9);
        }
    }
}

TEST_F(AttachmentTrayUploadTest, AReportForARemovedAttachmentChangesNothingAndNotifiesNobody)
{
    const QString kept = add(QStringLiteral("kept.png"));
    const QString removed = add(QStringLiteral("gone.png"));
    // The stream is fetched while the upload is still known, so that a report can be published on
    // it directly after the removal.
    FileUploadProgressStream *stream = engine.stream(removed);
    tray.removeAttachment(removed);
    // Lets the notifications of the two additions and the removal pass before counting starts;
    // otherwise they could be mistaken for an effect of the late report.
    spin();
    int notified = 0;
    QObject::connect(&tray, &AttachmentProvider::changed, [&] { ++notified; });
    // Carries both a file id and completion, so a tray that still listened would visibly change.
    FileUploadProgress late;
    late.fileId = QStringLiteral("f-late");
    late.complete = true;
    stream->publish(late);
    spin();
    EXPECT_EQ(notified, 0);
    ASSERT_EQ(tray.attachments().size(), 1);
    EXPECT_EQ(tray.attachments().first().localId, kept);
    // The late report must not land on the neighbour that stayed either.
    EXPECT_FALSE(tray.attachments().first().fileId);
}

TEST_F(AttachmentTrayUploadTest, ARetryStartsOverUnderTheSameIdWithTheGivenContent)
{
    const QString id = add();
    engine.reserve(id, QStringLiteral("f-1"));
    engine.fail(id, QStringLiteral("Сеть недоступна"));
    spin();
    // Content, size limit and space are given anew and differ from the first attempt, while the
    // file name is not passed and must come from the attachment.
    tray.retryAttachment(id, QStringLiteral("c-1"), "again", 777, QStringLiteral("s-2"));
    spin();
    ASSERT_EQ(engine.started.size(), 2);
    EXPECT_EQ(engine.started.last().attachmentId, id);
    EXPECT_EQ(engine.started.last().bytes, QByteArray("again"));
    EXPECT_EQ(engine.started.last().fileName, QStringLiteral("a.png"));
    EXPECT_EQ(engine.started.last().sizeLimit, 777);
    EXPECT_EQ(engine.started.last().spaceId, QStringLiteral("s-2"));
    const PendingAttachment a = *tray.attachment(id);
    // A retry clears what the failed attempt left: the old file id f-1 and the error are gone, and
    // the state is back to reserving.
    EXPECT_EQ(a.status, AttachmentUploadStatus::reserving);
    EXPECT_FALSE(a.fileId);
    EXPECT_FALSE(a.error);
    // Reserving f-2 under the same attachment id shows that the tray now follows the new upload's
    // stream.
    engine.reserve(id, QStringLiteral("f-2"));
    spin();
    EXPECT_EQ(tray.attachment(id)->fileId, QStringLiteral("f-2"));

    // An id the tray does not hold starts nothing, so the count stays at two.
    tray.retryAttachment(QStringLiteral("unknown"), QStringLiteral("c-1"), "x", std::nullopt, std::nullopt);
    EXPECT_EQ(engine.started.size(), 2);
}

TEST_F(AttachmentTrayUploadTest, TwoQuickReplacementsStartOneUploadOfTheNewContent)
{
    const QString id = add(QStringLiteral("photo.jpg"));
    engine.reserve(id, QStringLiteral("f-old"));
    spin();
    // The engine takes a while to let the old upload go.
    engine.cancelDelayMs = 50;
    // The sizes are easy to swap: the 20 after the file name is the height and the final 30 is the
    // width, as the checks below show.
    auto first = tray.replaceAttachmentBytes(QStringLiteral("c-1"), "edited", QStringLiteral("photo.png"), 20, id, 5000,
        QStringLiteral("image/png"), QStringLiteral("s-1"), 30);
    // Called while the first replacement still waits for the cancellation. It must finish without
    // effect, not queue up behind the first.
    auto second = tray.replaceAttachmentBytes(QStringLiteral("c-1"), "other", QStringLiteral("other.png"), 1, id, 5000,
        QStringLiteral("image/png"), QStringLiteral("s-1"), 1);
    EXPECT_TRUE(tray.isReplacing(id));
    // Moves virtual time by exactly the cancellation delay, which lets the first replacement go on
    // without a real wait.
    clock.advance(50);
    ASSERT_TRUE(waitUntil([&] { return first.isReady() && second.isReady(); }));
    EXPECT_TRUE(engine.cancelled.contains(id));
    // Two uploads in total: the original and "edited". A third would mean that "other" had been
    // accepted.
    ASSERT_EQ(engine.started.size(), 2);
    EXPECT_EQ(engine.started.last().bytes, QByteArray("edited"));
    const PendingAttachment a = *tray.attachment(id);
    EXPECT_EQ(a.fileName, QStringLiteral("photo.png"));
    EXPECT_EQ(a.mimeType, QStringLiteral("image/png"));
    // Unlike a file that was merely added, replaced content is kept in the tray. Its size follows
    // from it: "edited" is 6 bytes.
    EXPECT_EQ(a.bytes, QByteArray("edited"));
    EXPECT_EQ(a.size, 6);
    EXPECT_EQ(a.width, 30);
    EXPECT_EQ(a.height, 20);
    EXPECT_EQ(a.status, AttachmentUploadStatus::reserving);
    EXPECT_FALSE(a.fileId);
    EXPECT_FALSE(tray.isReplacing(id));
    // The new upload is the one followed.
    engine.reserve(id, QStringLiteral("f-new"));
    spin();
    EXPECT_EQ(tray.attachment(id)->fileId, QStringLiteral("f-new"));
}

TEST_F(AttachmentTrayUploadTest, AFullTrayRefusesAnAdditionSilentlyAndStartsNoUpload)
{
    // With room for one, the first add() fills the tray and the next addition is refused by its
    // return value; the engine's count stays at one.
    tray.updateMaxAttachments(1);
    add();
    AttachmentProvider::AddOptions options;
    EXPECT_FALSE(tray.addAttachment(QStringLiteral("c-1"), "x", QStringLiteral("b"), std::nullopt, std::move(options)));
    EXPECT_EQ(engine.started.size(), 1);
}

TEST_F(AttachmentTrayUploadTest, APrivateCopyIsRemovedFromDiskWhenItsAttachmentLeaves)
{
    const struct
    {
        const char *name;
        std::function<void(AttachmentProvider &, const QString &)> leave;
    } cases[] = {
        { "removed", [](AttachmentProvider &t, const QString &id) { t.removeAttachment(id); } },
        { "sent", [](AttachmentProvider &t, const QString &id) { t.clearSentAttachments({ id }); } },
        { "cleared", [](AttachmentProvider &t, const QString &) { t.clear(); } },
        { "pane gone", [](AttachmentProvider &t, const QString &) { t.dispose(); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A QTemporaryFile deletes its file when it is destroyed, so whoever holds this pointer
        // decides how long the file lives.
        auto file = std::make_unique<QTemporaryFile>();
        ASSERT_TRUE(file->open());
        file->write("png");
        file->close();
        // The path has to be read before the pointer is moved into the options. Closing the file
        // keeps both the name and the file on disk.
        const QString path = file->fileName();
        AttachmentProvider own(&engine, bus);
        AttachmentProvider::AddOptions options;
        options.ownedFile = std::move(file);
        ASSERT_TRUE(
            own.addAttachment(QStringLiteral("c-1"), "png", QStringLiteral("paste_1.png"), path, std::move(options)));
        // The tray must take over the pointer and keep it; dropping it during the addition would
        // already have deleted the file.
        EXPECT_TRUE(QFile::exists(path));
        // No spin() follows, so the file has to be gone by the time the call returns.
        c.leave(own, own.attachments().first().localId);
        EXPECT_FALSE(QFile::exists(path));
    }
}
