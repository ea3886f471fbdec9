// Saving an attachment through the real repository, cache and reveal service:
// progress, the copy in Downloads, the notices, failures and a member that
// goes away while its save runs.
#include "attachment_files_fixture.h"

#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/ui_kit/app_button.h"

#include <QFileInfo>
#include <QPointer>
#include <QTest>

using attachment_files::AttachmentFilesFixture;

namespace {

QByteArray saveFlowBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('0' + i % 10);
    return bytes;
}

} // namespace

class AttachmentSaveFlowTest : public AttachmentFilesFixture
{
protected:
    // Every progress value the flow showed, in order.
    void recordProgress(AttachmentSaveFlow &flow)
    {
        QList<double> *seen = &_progressSeen;
        QObject::connect(&flow, &AttachmentSaveFlow::changed, &flow, [seen, &flow] {
            if (flow.progress() && (seen->isEmpty() || seen->last() != *flow.progress()))
                *seen << *flow.progress();
        });
    }

    QList<double> _progressSeen;
};

// A download with progress ends as a new file in Downloads, remembered for the
// file id, with a notice that stays and reveals the file in the file manager.
TEST_F(AttachmentSaveFlowTest, SavesIntoDownloadsAndRevealsThroughTheNotice)
{
    const QByteArray body = saveFlowBytes(200000);
    const FileAttachment attachment = seedDownload(QStringLiteral("report.pdf"), QStringLiteral("application/pdf"),
        body, FakeHttpServer::Response::bytes(body).stallingAfter(50000));
    QFile taken(folders.downloads + QStringLiteral("/report.pdf"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("older");
    taken.close();

    AttachmentSaveFlow flow(attachment, services, &window);
    recordProgress(flow);
    EXPECT_EQ(flow.savedPath(), std::nullopt);
    auto saving = startTask(flow.save());
    EXPECT_TRUE(flow.isSaving());
    ASSERT_TRUE(waitUntil([&] { return fileHost().stalledCount() == 1 && flow.progress().value_or(0) > 0; }));
    EXPECT_LT(*flow.progress(), 1.0);
    fileHost().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return saving.done(); }));

    const QString expected = folders.downloads + QStringLiteral("/report_(1).pdf");
    EXPECT_EQ(readFile(expected), body);
    EXPECT_EQ(readFile(folders.downloads + QStringLiteral("/report.pdf")), QByteArray("older"));
    EXPECT_EQ(flow.savedPath(), expected);
    EXPECT_FALSE(flow.isSaving());
    EXPECT_EQ(flow.progress(), std::nullopt);
    EXPECT_EQ(reveal->getDownloadedPath(attachment.fileId()), expected);
    EXPECT_EQ(_progressSeen.first(), 0.0);
    EXPECT_EQ(_progressSeen.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(_progressSeen.begin(), _progressSeen.end()));

    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), QStringLiteral("Сохранено: ") + expected);
    EXPECT_EQ(notice()->kind(), SnackBarKind::success);
    ASSERT_NE(notice()->actionButton(), nullptr);
    EXPECT_EQ(notice()->actionButton()->text(), QStringLiteral("Показать"));
    SnackBar *shown = notice();
    time.clock.advance(10 * SnackBarHost::kDurationMs);
    EXPECT_EQ(notice(), shown);
    QTest::mouseClick(notice()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shownItems.empty(); }));
    EXPECT_EQ(QUrl(fileManager.shownItems.front().value(0)).toLocalFile(), expected);

    // The member's own reveal reaches the same file manager.
    auto revealing = startTask(flow.revealSaved());
    ASSERT_TRUE(waitUntil([&] { return revealing.done() && fileManager.shownItems.size() == 2; }));

    // A member made later for the same file offers the saved copy at once.
    AttachmentSaveFlow later(attachment, services, &window);
    EXPECT_EQ(later.savedPath(), expected);
}

// The name a sender gave is cut to its base name; a cached file reports 1 at once.
TEST_F(AttachmentSaveFlowTest, SendersPathIsCutAndACachedFileIsCompleteAtOnce)
{
    const QByteArray body = saveFlowBytes(100);
    const FileAttachment attachment
        = seedDownload(QStringLiteral("../../etc/notes.txt"), QStringLiteral("text/plain"), body);
    auto warm = run(files->getLocalFilePath(attachment.fileId(), {}));
    ASSERT_EQ(file_transfer::transferOutcomeOf(warm), "ok");

    AttachmentSaveFlow flow(attachment, services, &window);
    recordProgress(flow);
    auto saving = run(flow.save());
    ASSERT_TRUE(saving.succeeded());

    EXPECT_EQ(savedNames(), QStringList { QStringLiteral("notes.txt") });
    EXPECT_EQ(flow.savedPath(), folders.downloads + QStringLiteral("/notes.txt"));
    EXPECT_EQ(_progressSeen, (QList<double> { 0.0, 1.0 }));
    EXPECT_EQ(fileHost().requestCount(FakeServer::downloadPath(attachment.fileId())), 1);
}

// An attachment that is not ready, or a member already saving, starts nothing.
TEST_F(AttachmentSaveFlowTest, OnlyAReadyAttachmentNotAlreadySavingStarts)
{
    const QByteArray body = saveFlowBytes(100000);
    const FileAttachment ready = seedDownload(QStringLiteral("a.zip"), QStringLiteral("application/zip"), body,
        FakeHttpServer::Response::bytes(body).stallingAfter(10000));

    for (const FileAttachmentStatus status : { FileAttachmentStatus::uploading, FileAttachmentStatus::failed }) {
        SCOPED_TRACE(file_attachment_status::name(status).toStdString());
        AttachmentSaveFlow flow(ready.copyWith(status), services, &window);
        auto saving = run(flow.save());
        EXPECT_FALSE(flow.isSaving());
        EXPECT_EQ(server.requests("file.get_download_url").size(), 0);
    }

    AttachmentSaveFlow flow(ready.copyWith(FileAttachmentStatus::uploading), services, &window);
    flow.setAttachment(ready);
    auto first = startTask(flow.save());
    ASSERT_TRUE(waitUntil([&] { return fileHost().stalledCount() == 1; }));
    auto second = startTask(flow.save());
    EXPECT_TRUE(second.done());
    fileHost().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_EQ(savedNames(), QStringList { QStringLiteral("a.zip") });
    EXPECT_EQ(fileHost().requestCount(FakeServer::downloadPath(ready.fileId())), 1);
}

// Each failure tells the user for 4 s, records nothing and leaves the member
// ready to try again.
TEST_F(AttachmentSaveFlowTest, FailuresTellTheUserAndAllowAnotherTry)
{
    struct FailCase
    {
        const char *label;
        int status;
        bool foldersExist;
    };
    const std::vector<FailCase> cases {
        { "download refused", 404, true },
        { "no Downloads nor Documents", 200, false },
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.label);
        const FileAttachment attachment = seedDownload(QStringLiteral("data.csv"), QStringLiteral("text/csv"),
            QByteArray("a,b"), FakeHttpServer::Response::bytes("a,b", c.status));
        AttachmentViewServices where = services;
        if (!c.foldersExist)
            where.folders = SaveFolders { folder.filePath(QStringLiteral("none")), QString() };
        AttachmentSaveFlow flow(attachment, where, &window);

        auto saving = run(flow.save());

        EXPECT_FALSE(flow.isSaving());
        EXPECT_EQ(flow.progress(), std::nullopt);
        EXPECT_EQ(flow.savedPath(), std::nullopt);
        EXPECT_FALSE(reveal->isDownloaded(attachment.fileId()));
        EXPECT_TRUE(savedNames().isEmpty());
        ASSERT_NE(notice(), nullptr);
        EXPECT_EQ(notice()->text(), QStringLiteral("Не удалось скачать файл"));
        EXPECT_EQ(notice()->kind(), SnackBarKind::error);
        EXPECT_FALSE(notice()->isPersistent());
        time.clock.advance(SnackBarHost::kDurationMs);
        EXPECT_EQ(notice(), nullptr);

        // The next try runs again once the cause is gone.
        fileHost().route(FakeServer::downloadPath(attachment.fileId()), FakeHttpServer::Response::bytes("a,b"));
        AttachmentSaveFlow again(attachment, services, &window);
        auto retried = run(again.save());
        EXPECT_EQ(again.savedPath(), folders.downloads + QStringLiteral("/data.csv"));
        SnackBarHost::of(&window)->dismiss();
        QFile::remove(folders.downloads + QStringLiteral("/data.csv"));
    }
}

// A member removed while its file downloads: the copy still lands and is
// remembered, and no notice appears.
TEST_F(AttachmentSaveFlowTest, AMemberRemovedMidwayStillGetsItsCopyWithoutNotice)
{
    const QByteArray body = saveFlowBytes(100000);
    const FileAttachment attachment = seedDownload(QStringLiteral("clip.mov"), QStringLiteral("video/quicktime"), body,
        FakeHttpServer::Response::bytes(body).stallingAfter(10000));
    auto *card = new QWidget(&window);
    QPointer<AttachmentSaveFlow> flow = new AttachmentSaveFlow(attachment, services, card);
    auto saving = startTask(flow->save());
    ASSERT_TRUE(waitUntil([&] { return fileHost().stalledCount() == 1; }));
    delete card;
    EXPECT_TRUE(flow.isNull());
    fileHost().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return saving.done(); }));

    const QString expected = folders.downloads + QStringLiteral("/clip.mov");
    EXPECT_EQ(readFile(expected), body);
    EXPECT_EQ(reveal->getDownloadedPath(attachment.fileId()), expected);
    EXPECT_EQ(notice(), nullptr);
}
