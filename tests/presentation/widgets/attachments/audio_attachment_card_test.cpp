// The audio card over a real shared player (driven by a scripted media
// player), the real file repository on the fake server and virtual time:
// which card shows itself as playing, what each start, stop and failure does
// to the cards, the seek bar, saving and the message menu.
#include "attachment_files_fixture.h"

#include "core/events/call_events.h"
#include "core/services/media_playback_service.h"
#include "core/utils/file_utils.h"
#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/attachments/audio_attachment_card.h"
#include "presentation/widgets/attachments/audio_seek_bar.h"
#include "screenshot.h"
#include "scripted_media_player.h"

#include <QTest>
#include <QVBoxLayout>

using attachment_files::AttachmentFilesFixture;
using PlayControl = AudioAttachmentCard::PlayControl;

namespace {

TEST(AudioAttachmentCardRulesTest, TimeTextShowsTheTimeOnlyWhileActive)
{
    struct Case
    {
        const char *label;
        bool active;
        qint64 position;
        qint64 duration;
        QString expected;
    };
    const QString size = FileUtils::formatFileSize(3 * 1024 * 1024);
    const std::vector<Case> cases {
        { "idle shows the size", false, 0, 0, size },
        { "not active keeps the size whatever it heard", false, 65000, 200000, size },
        { "active with a length", true, 65000, 200000, QStringLiteral("01:05 / 03:20") },
        { "no length yet: the position alone", true, 4000, 0, QStringLiteral("00:04") },
        { "a length below a second still counts", true, 0, 1, QStringLiteral("00:00 / 00:00") },
        { "past an hour", true, 3723000, 7200000, QStringLiteral("1:02:03 / 2:00:00") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(AudioAttachmentCard::timeTextFor(c.active, c.position, c.duration, 3 * 1024 * 1024), c.expected);
    }
}

TEST(AudioAttachmentCardRulesTest, SeekBarRangeAndValue)
{
    struct Case
    {
        const char *label;
        qint64 position;
        qint64 duration;
        qint64 maximum;
        qint64 value;
    };
    const std::vector<Case> cases {
        { "within the length", 1500, 4000, 4000, 1500 },
        { "past the end is the end", 9000, 4000, 4000, 4000 },
        { "before the start is the start", -20, 4000, 4000, 0 },
        { "no length: 0 of 1", 1500, 0, 1, 0 },
        { "a negative length counts as none", 1500, -5, 1, 0 },
        { "1 ms is a length", 7, 1, 1, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(AudioAttachmentCard::seekMaximumFor(c.duration), c.maximum);
        EXPECT_EQ(AudioAttachmentCard::seekValueFor(c.position, c.duration), c.value);
    }
}

} // namespace

class AudioAttachmentCardTest : public AttachmentFilesFixture
{
protected:
    struct MenuCall
    {
        QPoint position;
        QString label;
        AttachmentDownloadAction onDownload;
    };

    void SetUp() override
    {
        AttachmentFilesFixture::SetUp();
        services.playback = &playback;
        column = new QVBoxLayout(&window);
        column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    }

    FileAttachment seedAudio(const QString &fileName, qint64 size = 48000)
    {
        FileAttachment attachment = seedDownload(fileName, QStringLiteral("audio/ogg"), QByteArray(int(size), 'a'));
        return attachment;
    }

    AudioAttachmentCard *makeCard(const FileAttachment &attachment)
    {
        auto *card = new AudioAttachmentCard(
            attachment, services,
            [this](QPoint position, QString label, AttachmentDownloadAction onDownload) {
                menuCalls.push_back({ position, label, std::move(onDownload) });
            },
            &window);
        card->setFixedWidth(320);
        column->addWidget(card);
        card->show();
        QCoreApplication::processEvents();
        return card;
    }

    void tap(QWidget *control)
    {
        ASSERT_TRUE(control->isVisible());
        QTest::mouseClick(control, Qt::LeftButton);
    }

    // Taps play and waits until the shared player has the card's file.
    void startPlaying(AudioAttachmentCard *card)
    {
        tap(card->playButton());
        ASSERT_TRUE(waitUntil([&] { return !card->isLoading() && card->isPlaying(); }));
    }

    ScriptedMediaPlayer &player()
    {
        EXPECT_NE(players.last(), nullptr);
        return *players.last();
    }

    int linkRequests() const { return int(server.requests("file.get_download_url").size()); }

    ScriptedMediaPlayers players;
    // Parenthesised: the event bus, not a pointer to member (the D-Bus `bus` hides it).
    MediaPlaybackService playback { &(FileTransferFixture::bus), players.factory() };
    QVBoxLayout *column = nullptr;
    std::vector<MenuCall> menuCalls;
};

// Starting B stops A: A shows play and 0 again with its size, B pause and its time.
TEST_F(AudioAttachmentCardTest, StartingAnotherFileResetsTheCardThatWasPlaying)
{
    const FileAttachment a = seedAudio(QStringLiteral("a.ogg"), 48000);
    const FileAttachment b = seedAudio(QStringLiteral("b.ogg"), 96000);
    AudioAttachmentCard *cardA = makeCard(a);
    AudioAttachmentCard *cardB = makeCard(b);
    EXPECT_EQ(cardA->timeText(), FileUtils::formatFileSize(48000));
    EXPECT_FALSE(cardA->seekBar()->isEnabled());
    saveScreenshot(cardA, QStringLiteral("audio_card_idle"));

    startPlaying(cardA);
    EXPECT_EQ(playback.activeFileId(), a.fileId());
    ASSERT_EQ(player().opened.size(), 1);
    EXPECT_TRUE(player().opened[0].path().endsWith(FakeServer::downloadPath(a.fileId())));
    player().emitDuration(90000);
    player().emitPosition(5000);
    EXPECT_EQ(cardA->playControl(), PlayControl::pause);
    EXPECT_EQ(cardA->timeText(), QStringLiteral("00:05 / 01:30"));
    EXPECT_TRUE(cardA->seekBar()->isEnabled());
    EXPECT_EQ(cardA->seekBar()->value(), 5000);
    EXPECT_EQ(cardA->seekBar()->maximum(), 90000);
    EXPECT_EQ(cardB->timeText(), FileUtils::formatFileSize(96000));
    saveScreenshot(cardA, QStringLiteral("audio_card_playing"));

    startPlaying(cardB);
    player().emitDuration(60000);
    player().emitPosition(1000);

    EXPECT_EQ(playback.activeFileId(), b.fileId());
    // A was stopped before B was opened.
    ASSERT_EQ(player().calls.size(), 4);
    EXPECT_EQ(player().calls[2], QStringLiteral("stop"));
    EXPECT_TRUE(player().opened[1].path().endsWith(FakeServer::downloadPath(b.fileId())));
    EXPECT_EQ(cardA->playControl(), PlayControl::play);
    EXPECT_FALSE(cardA->isActive());
    EXPECT_EQ(cardA->positionMs(), 0);
    EXPECT_EQ(cardA->seekBar()->value(), 0);
    EXPECT_FALSE(cardA->seekBar()->isEnabled());
    EXPECT_EQ(cardA->timeText(), FileUtils::formatFileSize(48000));
    EXPECT_EQ(cardB->playControl(), PlayControl::pause);
    EXPECT_EQ(cardB->timeText(), QStringLiteral("00:01 / 01:00"));
    EXPECT_TRUE(cardB->seekBar()->isEnabled());
    EXPECT_EQ(linkRequests(), 2);
    EXPECT_EQ(players.count(), 1);
}

// The call screen stops the shared player; the card that was playing goes idle.
TEST_F(AudioAttachmentCardTest, OpeningTheCallScreenStopsAudioAndResetsTheCard)
{
    AudioAttachmentCard *card = makeCard(seedAudio(QStringLiteral("voice.ogg")));
    startPlaying(card);
    player().emitDuration(30000);
    player().emitPosition(12000);

    FileTransferFixture::bus.publish<OpenCallScreenEvent>(QStringLiteral("room-1"), general);
    ASSERT_TRUE(waitUntil([&] { return !playback.activeFileId(); }));

    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(card->playControl(), PlayControl::play);
    EXPECT_EQ(card->positionMs(), 0);
    EXPECT_EQ(card->timeText(), FileUtils::formatFileSize(48000));
    EXPECT_FALSE(card->seekBar()->isEnabled());
    // Player events after the stop belong to no card.
    player().emitPosition(3000);
    EXPECT_EQ(card->positionMs(), 0);
}

// A card paused by its own tap stays active with its time; once another file
// starts it shows its size again but keeps its place and ignores B's events.
TEST_F(AudioAttachmentCardTest, APausedCardKeepsItsPlaceWhenAnotherFileStarts)
{
    AudioAttachmentCard *cardA = makeCard(seedAudio(QStringLiteral("a.ogg"), 48000));
    AudioAttachmentCard *cardB = makeCard(seedAudio(QStringLiteral("b.ogg"), 96000));
    startPlaying(cardA);
    player().emitDuration(90000);
    player().emitPosition(7000);

    tap(cardA->pauseButton());
    EXPECT_EQ(player().calls.last(), QStringLiteral("playOrPause"));
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(cardA->playControl(), PlayControl::play);
    EXPECT_TRUE(cardA->isActive());
    EXPECT_EQ(cardA->timeText(), QStringLiteral("00:07 / 01:30"));
    EXPECT_TRUE(cardA->seekBar()->isEnabled());

    // Another tap resumes through the player, without a new link.
    tap(cardA->playButton());
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(cardA->playControl(), PlayControl::pause);
    tap(cardA->pauseButton());
    EXPECT_EQ(linkRequests(), 1);

    startPlaying(cardB);
    player().emitPosition(2000);

    EXPECT_FALSE(cardA->isActive());
    EXPECT_EQ(cardA->positionMs(), 7000);
    EXPECT_EQ(cardA->timeText(), FileUtils::formatFileSize(48000));
    EXPECT_FALSE(cardA->seekBar()->isEnabled());
    EXPECT_EQ(cardA->playControl(), PlayControl::play);
    EXPECT_EQ(cardB->positionMs(), 2000);
}

// Only the active card's seek bar moves the player, on every change, in whole
// milliseconds.
TEST_F(AudioAttachmentCardTest, TheSeekBarMovesThePlayerOnlyWhileTheCardIsActive)
{
    AudioAttachmentCard *cardA = makeCard(seedAudio(QStringLiteral("a.ogg")));
    AudioAttachmentCard *cardB = makeCard(seedAudio(QStringLiteral("b.ogg")));
    AudioSeekBar *idleBar = cardB->seekBar();
    QTest::mousePress(idleBar, Qt::LeftButton, {}, QPoint(idleBar->width() / 2, 8));
    QTest::mouseMove(idleBar, QPoint(idleBar->width() - 4, 8));
    QTest::mouseRelease(idleBar, Qt::LeftButton, {}, QPoint(idleBar->width() - 4, 8));
    EXPECT_EQ(players.count(), 0);

    startPlaying(cardA);
    player().emitDuration(100003);
    player().calls.clear();
    AudioSeekBar *bar = cardA->seekBar();
    const QPoint middle(bar->width() / 2, 8);
    const QPoint later(bar->width() * 3 / 4, 8);
    QTest::mousePress(bar, Qt::LeftButton, {}, middle);
    QTest::mouseMove(bar, later);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, later);

    const QStringList expected { QStringLiteral("seek %1").arg(bar->valueAt(middle.x())),
        QStringLiteral("seek %1").arg(bar->valueAt(later.x())) };
    EXPECT_EQ(player().calls, expected);
    EXPECT_GT(bar->valueAt(later.x()), bar->valueAt(middle.x()));
    EXPECT_EQ(cardA->positionMs(), bar->valueAt(later.x()));

    // B's bar stays still while A plays.
    player().calls.clear();
    QTest::mousePress(idleBar, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(idleBar, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(player().calls.isEmpty());
    EXPECT_EQ(idleBar->value(), 0);
}

// The link came but the player could not open it: the user hears of it, yet
// the file is the active one, so the card shows its time and the next tap
// goes to play/pause rather than fetching another link.
TEST_F(AudioAttachmentCardTest, AFailedOpeningLeavesTheCardActive)
{
    players.configure
        = [](ScriptedMediaPlayer &p) { p.nextOpenOutcomes = { ScriptedMediaPlayer::OpenOutcome::fails }; };
    const FileAttachment attachment = seedAudio(QStringLiteral("broken.ogg"));
    AudioAttachmentCard *card = makeCard(attachment);

    tap(card->playButton());
    ASSERT_TRUE(waitUntil([&] { return !card->isLoading() && notice() != nullptr; }));

    EXPECT_EQ(notice()->text(), QStringLiteral("Не удалось воспроизвести аудио"));
    EXPECT_EQ(notice()->kind(), SnackBarKind::error);
    EXPECT_EQ(playback.activeFileId(), attachment.fileId());
    EXPECT_TRUE(card->isActive());
    EXPECT_FALSE(card->isPlaying());
    EXPECT_EQ(card->playControl(), PlayControl::play);
    EXPECT_EQ(card->timeText(), QStringLiteral("00:00"));
    EXPECT_TRUE(card->seekBar()->isEnabled());
    time.clock.advance(SnackBarHost::kDurationMs);
    EXPECT_EQ(notice(), nullptr);

    tap(card->playButton());
    EXPECT_EQ(player().calls.last(), QStringLiteral("playOrPause"));
    EXPECT_EQ(linkRequests(), 1);
    EXPECT_EQ(card->playControl(), PlayControl::pause);
}

// No link: the user hears of it and the card stays idle.
TEST_F(AudioAttachmentCardTest, NoLinkLeavesTheCardIdle)
{
    FileAttachment::Fields fields;
    fields.fileId = QStringLiteral("file-gone");
    fields.fileName = QStringLiteral("gone.mp3");
    fields.mimeType = QStringLiteral("audio/mpeg");
    fields.fileSize = 1000;
    fields.fileType = QStringLiteral("audio");
    AudioAttachmentCard *card = makeCard(FileAttachment(fields));

    tap(card->playButton());
    ASSERT_TRUE(waitUntil([&] { return !card->isLoading(); }));

    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), QStringLiteral("Не удалось воспроизвести аудио"));
    EXPECT_EQ(playback.activeFileId(), std::nullopt);
    EXPECT_FALSE(card->isActive());
    EXPECT_EQ(card->playControl(), PlayControl::play);
    EXPECT_EQ(card->timeText(), FileUtils::formatFileSize(1000));
    EXPECT_EQ(players.count(), 0);
}

// While the player opens the file the card shows a spinner and ignores taps;
// a card removed meanwhile leaves the player to go on without it.
TEST_F(AudioAttachmentCardTest, LoadingIgnoresTapsAndSurvivesTheCardGoingAway)
{
    players.configure = [](ScriptedMediaPlayer &p) { p.openOutcome = ScriptedMediaPlayer::OpenOutcome::hangs; };
    const FileAttachment attachment = seedAudio(QStringLiteral("long.ogg"));
    AudioAttachmentCard *card = makeCard(attachment);
    tap(card->playButton());
    ASSERT_TRUE(waitUntil([&] { return players.count() == 1 && !player().opened.isEmpty(); }));
    EXPECT_EQ(card->playControl(), PlayControl::loading);
    EXPECT_FALSE(card->playButton()->isVisible());

    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(AudioAttachmentCard::kPadding + 16, card->height() / 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(linkRequests(), 1);
    EXPECT_EQ(player().opened.size(), 1);

    player().finishHangingOpen();
    ASSERT_TRUE(waitUntil([&] { return !card->isLoading(); }));
    EXPECT_EQ(card->playControl(), PlayControl::pause);

    // Again, but the card goes before the player has opened the file.
    const FileAttachment other = seedAudio(QStringLiteral("other.ogg"));
    QPointer<AudioAttachmentCard> doomed = makeCard(other);
    tap(doomed->playButton());
    ASSERT_TRUE(waitUntil([&] { return player().opened.size() == 2; }));
    delete doomed.data();
    player().finishHangingOpen();
    QCoreApplication::processEvents();
    EXPECT_EQ(playback.activeFileId(), other.fileId());
    EXPECT_EQ(notice(), nullptr);
    EXPECT_EQ(card->playControl(), PlayControl::play);
}

// Built again while its file is in the player: the card shows what the player
// is doing, with its position and length, and follows it from there.
TEST_F(AudioAttachmentCardTest, ACardBuiltWhileItsFileIsActiveShowsThePlayer)
{
    const FileAttachment attachment = seedAudio(QStringLiteral("song.ogg"));
    AudioAttachmentCard *first = makeCard(attachment);
    startPlaying(first);
    player().emitDuration(60000);
    player().emitPosition(12000);
    delete first;
    EXPECT_TRUE(player().isPlaying());

    AudioAttachmentCard *again = makeCard(attachment);
    EXPECT_EQ(again->playControl(), PlayControl::pause);
    EXPECT_EQ(again->timeText(), QStringLiteral("00:12 / 01:00"));
    EXPECT_TRUE(again->seekBar()->isEnabled());
    EXPECT_EQ(again->seekBar()->value(), 12000);
    player().emitPosition(13000);
    EXPECT_EQ(again->timeText(), QStringLiteral("00:13 / 01:00"));

    // Played to its end: play and 0, still active; a tap goes to play/pause.
    player().setPlaying(false);
    player().emitCompleted(true);
    EXPECT_EQ(again->playControl(), PlayControl::play);
    EXPECT_EQ(again->positionMs(), 0);
    EXPECT_EQ(again->timeText(), QStringLiteral("00:00 / 01:00"));
    EXPECT_TRUE(again->isActive());

    // A card built while the file is paused offers play, not pause.
    delete again;
    AudioAttachmentCard *paused = makeCard(attachment);
    EXPECT_EQ(paused->playControl(), PlayControl::play);
    EXPECT_TRUE(paused->isActive());
    tap(paused->playButton());
    EXPECT_EQ(player().calls.last(), QStringLiteral("playOrPause"));
    EXPECT_EQ(paused->playControl(), PlayControl::pause);
    EXPECT_EQ(linkRequests(), 1);
}

// An attachment still uploading or failed has no play action and cannot be saved.
TEST_F(AudioAttachmentCardTest, UploadingOrFailedAttachmentsCannotPlayOrSave)
{
    const FileAttachment ready = seedAudio(QStringLiteral("memo.ogg"));
    struct Case
    {
        FileAttachmentStatus status;
        PlayControl control;
    };
    for (const Case &c : { Case { FileAttachmentStatus::uploading, PlayControl::uploading },
             Case { FileAttachmentStatus::failed, PlayControl::failed } }) {
        SCOPED_TRACE(file_attachment_status::name(c.status).toStdString());
        AudioAttachmentCard *card = makeCard(ready.copyWith(c.status));
        EXPECT_EQ(card->playControl(), c.control);
        EXPECT_FALSE(card->playButton()->isVisible());
        EXPECT_FALSE(card->pauseButton()->isVisible());
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(AudioAttachmentCard::kPadding + 16, card->height() / 2));
        EXPECT_FALSE(card->downloadButton()->isEnabled());
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_FALSE(card->saveFlow()->isSaving());
        delete card;
    }
    EXPECT_EQ(linkRequests(), 0);
    EXPECT_EQ(players.count(), 0);
}

// "Скачать аудио" from the message menu, asked for by a right click anywhere
// (the play button too) or a long press, saves into Downloads; the card then
// reveals the copy in the file manager.
TEST_F(AudioAttachmentCardTest, TheMenuSavesTheFileAndTheCardRevealsIt)
{
    const FileAttachment attachment = seedAudio(QStringLiteral("Запись.ogg"), 5000);
    AudioAttachmentCard *card = makeCard(attachment);
    EXPECT_EQ(card->downloadButton()->toolTip(), QStringLiteral("Скачать"));

    QTest::mouseClick(card, Qt::RightButton, {}, QPoint(100, 6));
    QTest::mouseClick(card->playButton(), Qt::RightButton, {}, QPoint(3, 4));
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(120, 10));
    time.clock.advance(AudioAttachmentCard::kLongPressMs);
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(120, 10));
    // A long press on the play button opens the menu and does not play.
    QTest::mousePress(card->playButton(), Qt::LeftButton, {}, QPoint(5, 5));
    time.clock.advance(AudioAttachmentCard::kLongPressMs);
    QTest::mouseRelease(card->playButton(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();

    ASSERT_EQ(menuCalls.size(), 4u);
    const std::vector<QPoint> where { card->mapToGlobal(QPoint(100, 6)), card->playButton()->mapToGlobal(QPoint(3, 4)),
        card->mapToGlobal(QPoint(120, 10)), card->playButton()->mapToGlobal(QPoint(5, 5)) };
    for (size_t i = 0; i < menuCalls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menuCalls[i].position, where[i]);
        EXPECT_EQ(menuCalls[i].label, QStringLiteral("Скачать аудио"));
    }
    EXPECT_EQ(linkRequests(), 0);
    EXPECT_FALSE(card->isLoading());

    auto saving = startTask(menuCalls[0].onDownload());
    ASSERT_TRUE(waitUntil([&] { return saving.done(); }));
    const QString expected = folders.downloads + QStringLiteral("/Запись.ogg");
    EXPECT_EQ(readFile(expected), QByteArray(5000, 'a'));
    EXPECT_FALSE(card->downloadButton()->isVisible());
    ASSERT_TRUE(card->revealButton()->isVisible());
    EXPECT_EQ(card->revealButton()->toolTip(), QStringLiteral("Показать в папке"));
    tap(card->revealButton());
    ASSERT_TRUE(waitUntil([&] { return fileManager.shownItems.size() == 1; }));
    EXPECT_EQ(QUrl(fileManager.shownItems[0].value(0)).toLocalFile(), expected);

    // A card made later for the same file offers the saved copy at once.
    AudioAttachmentCard *later = makeCard(attachment);
    EXPECT_TRUE(later->revealButton()->isVisible());
    EXPECT_FALSE(later->downloadButton()->isVisible());
}
