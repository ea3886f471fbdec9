// The file card: its icon and status rules, and saving through the real
// repository, cache and reveal service on virtual time.
#include "attachment_files_fixture.h"

#include "core/utils/file_utils.h"
#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/attachments/file_attachment_card.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "screenshot.h"

#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

using attachment_files::AttachmentFilesFixture;
using attachment_tiles::FileIcon;

namespace {

// The lookup takes the MIME type as one exact string: a parameter after a semicolon, other letter
// case or a longer subtype misses the match. So "application/pdf" gives pdf, while
// "Application/PDF", "text/plain;charset=utf-8" and an empty type all end up as generic.
TEST(FileAttachmentCardRulesTest, TheIconFollowsTheWholeMimeTypeOnly)
{
    struct Case
    {
        QString mimeType;
        FileIcon expected;
    };
    const std::vector<Case> cases {
        { QStringLiteral("application/pdf"), FileIcon::pdf },
        { QStringLiteral("text/plain"), FileIcon::document },
        { QStringLiteral("application/zip"), FileIcon::archive },
        { QStringLiteral("text/plain; charset=utf-8"), FileIcon::generic },
        { QStringLiteral("text/plain;charset=utf-8"), FileIcon::generic },
        { QStringLiteral("Application/PDF"), FileIcon::generic },
        { QStringLiteral("application/x-zip-compressed"), FileIcon::generic },
        { QStringLiteral("text/csv"), FileIcon::generic },
        { QString(), FileIcon::generic },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mimeType.toStdString());
        EXPECT_EQ(FileAttachmentCard::fileIconFor(c.mimeType), c.expected);
    }
}

// The upload status is decided first, so a failed file with progress 0.5 still shows the failure
// text. Progress counts only for a ready file, and only above zero: 0.0 shows the size like no
// progress at all, but 0.004 already shows 0%.
TEST(FileAttachmentCardRulesTest, StatusLineByUploadThenDownloadProgressThenSize)
{
    struct Case
    {
        const char *label;
        FileAttachmentStatus status;
        std::optional<double> progress;
        QString expected;
    };
    const QString size = FileUtils::formatFileSize(2048);
    // The percentage is cut down, yet must survive binary fractions: 0.29 * 100 comes out just
    // under 29 in a double, so a bare cast to int would give 28. Rounding to the nearest is no way
    // out either, because 0.999 has to stay at 99%.
    const std::vector<Case> cases {
        { "uploading", FileAttachmentStatus::uploading, std::nullopt, QStringLiteral("Загружается...") },
        { "uploading wins over progress", FileAttachmentStatus::uploading, 0.5, QStringLiteral("Загружается...") },
        { "failed", FileAttachmentStatus::failed, 0.5, QStringLiteral("Загрузка не завершена") },
        { "not saving", FileAttachmentStatus::ready, std::nullopt, size },
        { "saving, nothing yet", FileAttachmentStatus::ready, 0.0, size },
        { "saving 42", FileAttachmentStatus::ready, 0.42, QStringLiteral("Скачивание: 42%") },
        { "truncated, not rounded", FileAttachmentStatus::ready, 0.999, QStringLiteral("Скачивание: 99%") },
        { "0.29 is not 28", FileAttachmentStatus::ready, 0.29, QStringLiteral("Скачивание: 29%") },
        { "tiny", FileAttachmentStatus::ready, 0.004, QStringLiteral("Скачивание: 0%") },
        { "done", FileAttachmentStatus::ready, 1.0, QStringLiteral("Скачивание: 100%") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FileAttachmentCard::statusTextFor(c.status, c.progress, 2048), c.expected);
    }
}

QByteArray fileCardBytes(qint64 size)
{
    return QByteArray(size, 'q');
}

} // namespace

class FileAttachmentCardTest : public AttachmentFilesFixture
{
protected:
    // One request for the message menu, recorded instead of shown, so that a test can check its
    // place and label and then run the download action itself.
    struct MenuCall
    {
        QPoint position;
        QString label;
        AttachmentDownloadAction onDownload;
    };

    // The window is the card's parent and owns it, so tests keep plain pointers and need not
    // delete them. Menu requests from every card made here go into the same menuCalls vector, in
    // the order they arrive.
    FileAttachmentCard *makeCard(const FileAttachment &attachment)
    {
        auto *card = new FileAttachmentCard(
            attachment, services,
            [this](QPoint position, QString label, AttachmentDownloadAction onDownload) {
                menuCalls.push_back({ position, label, std::move(onDownload) });
            },
            &window);
        // The card is put into no layout, so it gets its size here: its hinted height and at least
        // 240 pixels of width.
        card->resize(card->sizeHint().expandedTo(QSize(240, 0)));
        card->show();
        return card;
    }

    std::vector<MenuCall> menuCalls;
};

// "Скачать файл" from the message menu: progress in the status line, a copy in
// Downloads, the notice whose "Показать" reaches the file manager, and the
// card's own reveal button afterwards.
TEST_F(FileAttachmentCardTest, DownloadFromTheMenuSavesAndReveals)
{
    const QByteArray body = fileCardBytes(100000);
    // The server holds the body after 42000 of its 100000 bytes, so progress rests at 0.42 until
    // the test lets it go. Without the hold the download could finish before the 42% line was
    // seen.
    const FileAttachment attachment = seedDownload(QStringLiteral("Отчёт.pdf"), QStringLiteral("application/pdf"), body,
        FakeHttpServer::Response::bytes(body).stallingAfter(42000));
    FileAttachmentCard *card = makeCard(attachment);
    EXPECT_EQ(card->fileIcon(), FileIcon::pdf);
    EXPECT_TRUE(card->downloadButton()->isVisible());
    EXPECT_TRUE(card->downloadButton()->isEnabled());
    EXPECT_EQ(card->downloadButton()->toolTip(), QStringLiteral("Скачать"));

    // A plain click does nothing; a right click asks for the menu where it was.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(menuCalls.empty());
    QTest::mouseClick(card, Qt::RightButton, {}, QPoint(12, 9));
    ASSERT_EQ(menuCalls.size(), 1u);
    EXPECT_EQ(menuCalls[0].position, card->mapToGlobal(QPoint(12, 9)));
    EXPECT_EQ(menuCalls[0].label, QStringLiteral("Скачать файл"));
    QTest::mouseClick(card->downloadButton(), Qt::RightButton, {}, QPoint(3, 3));
    ASSERT_EQ(menuCalls.size(), 2u) << "a right click on the card's button is the card's";
    EXPECT_EQ(menuCalls[1].position, card->downloadButton()->mapToGlobal(QPoint(3, 3)));
    EXPECT_FALSE(card->progressRing()->isVisible()) << "and saves nothing";

    // Started without waiting for its end: the save cannot complete until releaseStalled() below,
    // so waiting for it here would never finish.
    auto saving = startTask(menuCalls[0].onDownload());
    ASSERT_TRUE(waitUntil([&] { return card->statusText() == QStringLiteral("Скачивание: 42%"); }));
    EXPECT_TRUE(card->progressRing()->isVisible());
    EXPECT_FALSE(card->downloadButton()->isVisible());
    saveScreenshot(&window, QStringLiteral("file_card_downloading"));
    fileHost().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return saving.done(); }));

    const QString expected = folders.downloads + QStringLiteral("/Отчёт.pdf");
    EXPECT_EQ(readFile(expected), body);
    // Once the save ends its progress is gone, and the status line falls back to the file size
    // rather than staying at 100%.
    EXPECT_EQ(card->statusText(), FileUtils::formatFileSize(body.size()));
    EXPECT_FALSE(card->progressRing()->isVisible());
    EXPECT_FALSE(card->downloadButton()->isVisible());
    ASSERT_TRUE(card->revealButton()->isVisible());
    EXPECT_EQ(card->revealButton()->toolTip(), QStringLiteral("Показать в папке"));
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), QStringLiteral("Сохранено: ") + expected);

    // The notice and the card's button are two separate ways to the file manager. The count going
    // from 1 to 2 shows that each made its own request, and both must name the same saved path.
    QTest::mouseClick(notice()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return fileManager.shownItems.size() == 1; }));
    EXPECT_EQ(QUrl(fileManager.shownItems[0].value(0)).toLocalFile(), expected);
    QTest::mouseClick(card->revealButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return fileManager.shownItems.size() == 2; }));
    EXPECT_EQ(QUrl(fileManager.shownItems[1].value(0)).toLocalFile(), expected);

    // A card built again for the same file offers the saved copy at once.
    FileAttachmentCard *again = makeCard(attachment);
    EXPECT_TRUE(again->revealButton()->isVisible());
    EXPECT_FALSE(again->downloadButton()->isVisible());
}

// The button saves too; a sender's path is cut to its base name, and a file
// already cached shows 100% at once.
TEST_F(FileAttachmentCardTest, ACachedFileWithAPathInItsNameSavesUnderItsBaseName)
{
    const FileAttachment attachment
        = seedDownload(QStringLiteral("docs/2024/notes.txt"), QStringLiteral("text/plain"), fileCardBytes(10));
    // Fetches the file into the cache before the card exists, so the save below starts from a
    // local copy.
    auto warm = run(files->getLocalFilePath(attachment.fileId(), {}));
    ASSERT_EQ(file_transfer::transferOutcomeOf(warm), "ok");
    FileAttachmentCard *card = makeCard(attachment);
    QStringList statuses;
    // The status is noted at every change because the 100% line is short-lived: by the time the
    // reveal button is visible the card may already show the size again.
    QObject::connect(card->saveFlow(), &AttachmentSaveFlow::changed, card, [&] { statuses << card->statusText(); });

    QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card->revealButton()->isVisible(); }));

    // Comparing the whole list shows both that "docs/2024/" was dropped from the name and that
    // nothing else was saved beside the file.
    EXPECT_EQ(savedNames(), QStringList { QStringLiteral("notes.txt") });
    EXPECT_TRUE(statuses.contains(QStringLiteral("Скачивание: 100%")));
    // A progress of exactly 0.0 would show the size and pass this check; what it rules out is a
    // fraction above 0 and below 0.01, which would be cut to 0%.
    EXPECT_FALSE(statuses.contains(QStringLiteral("Скачивание: 0%")));
}

// An uploading or failed file cannot be saved from the button or the menu;
// a long press asks for the menu at the press position.
TEST_F(FileAttachmentCardTest, UnfinishedUploadsCannotBeSavedAndALongPressOpensTheMenu)
{
    const FileAttachment ready = seedDownload(QStringLiteral("a.zip"), QStringLiteral("application/zip"), "zip");
    for (const FileAttachmentStatus status : { FileAttachmentStatus::uploading, FileAttachmentStatus::failed }) {
        SCOPED_TRACE(file_attachment_status::name(status).toStdString());
        // The vector outlives a pass of the loop, so without clearing it the second status would
        // find two calls where one is expected.
        menuCalls.clear();
        // Only the status differs from the seeded file, which the server does know. The refusal to
        // save therefore comes from the status and not from a missing file.
        FileAttachmentCard *card = makeCard(ready.copyWith(status));
        EXPECT_FALSE(card->downloadButton()->isEnabled());

        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(20, 15));
        // Stopping one millisecond short and then adding the last one pins the exact threshold.
        // The menu must open while the button is still held, so the count is checked before the
        // release.
        time.clock.advance(FileAttachmentCard::kLongPressMs - 1);
        EXPECT_TRUE(menuCalls.empty());
        time.clock.advance(1);
        ASSERT_EQ(menuCalls.size(), 1u);
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(20, 15));
        EXPECT_EQ(menuCalls[0].position, card->mapToGlobal(QPoint(20, 15)));
        EXPECT_EQ(menuCalls[0].label, QStringLiteral("Скачать файл"));

        // The menu still hands over an action for an unfinished upload, and it must run to its end
        // without saving. No link request means that it gave up before asking the server for
        // anything.
        auto tried = run(menuCalls[0].onDownload());
        EXPECT_FALSE(card->saveFlow()->isSaving());
        EXPECT_EQ(server.requests("file.get_download_url").size(), 0);
        EXPECT_TRUE(savedNames().isEmpty());
    }
}

// The card's states side by side (build/screenshots/file_card_states.png).
TEST_F(FileAttachmentCardTest, Screenshot)
{
    const QByteArray body = fileCardBytes(100000);
    const FileAttachment pdf = seedDownload(QStringLiteral("Квартальный отчёт.pdf"), QStringLiteral("application/pdf"),
        body, FakeHttpServer::Response::bytes(body).stallingAfter(42000));
    const FileAttachment zip = seedDownload(QStringLiteral("archive.zip"), QStringLiteral("application/zip"), "zip");
    const FileAttachment txt = seedDownload(QStringLiteral("readme.txt"), QStringLiteral("text/plain"), "txt");

    // A sheet of its own with a column layout, so that the five cards stand below each other in
    // one picture.
    QWidget sheet;
    sheet.resize(340, 300);
    auto *column = new QVBoxLayout(&sheet);
    const auto add = [&](const FileAttachment &a) {
        // The menu callback is left empty, since nothing here opens a menu.
        auto *card = new FileAttachmentCard(a, services, {}, &sheet);
        column->addWidget(card, 0, Qt::AlignLeft);
        return card;
    };
    add(txt);
    add(zip.copyWith(FileAttachmentStatus::uploading));
    add(zip.copyWith(FileAttachmentStatus::failed));
    FileAttachmentCard *downloading = add(pdf);
    FileAttachmentCard *saved = add(txt);
    sheet.show();

    // This save comes first and is left hanging at 42% (42000 of 100000 bytes). The text file is
    // then saved to its end, so the picture catches one card in progress and another already
    // offering its copy.
    auto saving = startTask(downloading->saveFlow()->save());
    ASSERT_TRUE(waitUntil([&] { return downloading->statusText() == QStringLiteral("Скачивание: 42%"); }));
    auto savingTxt = run(saved->saveFlow()->save());
    ASSERT_TRUE(saved->revealButton()->isVisible());
    // The finished save raises a notice on the sheet; it is dismissed so that it does not appear
    // in the picture of the cards.
    SnackBarHost::of(&sheet)->dismiss();
    saveScreenshot(&sheet, QStringLiteral("file_card_states"));
    // The held download is released and awaited before the test returns, because the sheet is a
    // local object and takes the downloading card with it when it goes out of scope.
    fileHost().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return saving.done(); }));
}
