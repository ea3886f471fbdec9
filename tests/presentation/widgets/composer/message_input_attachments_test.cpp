// The composer's attach actions over the real conversation and space stores:
// picking, pasting, dropping, editing and retrying, within the space's limits.
#include "../../conversation_store_fixture.h"

#include "data/realtime/server_event_router.h"
#include "domain/services/draft_service.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/media/image_editor_screen.h"
#include "presentation/screens/media/media_routes.h"
#include "presentation/screens/media/open_image_editor.h"
#include "presentation/widgets/attachments/attachment_menu_button.h"
#include "presentation/widgets/attachments/attachment_preview_strip.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/composer/message_input_attachment_mixin.h"
#include "presentation/widgets/image_editor/image_editor_widget.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include "fake_space_repository.h"
#include "fake_video_inputs.h"
#include "in_memory_storage.h"
#include "screen_holders.h"
#include "scripted_file_upload_service.h"
#include "task_probe.h"
#include "wait.h"
#include "widget_input.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace conversation_store_test;

namespace {

// Drives the composer inside a MessagesPanel while dialogs, camera, uploads and repositories
// answer as scripted. The fixture loads a space, selects conversation c-1 and shows the panel,
// whose composer gets the scripted platform. A test sets the platform's answers, carries an action
// to its end with run(), or waits with waitForCount() where it gets no task, and then reads the
// tray, the uploads started in the engine and the collected notices. Limits come from the space,
// so setLimits() has to come before the action that should obey them. Images are built by
// attachImage(), so the same arguments can be used again to state the expected bytes.
QByteArray attachImage(const char *format, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Qt writes no GIF: a 1x1 one by hand.
QByteArray attachGif()
{
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                              ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
    // The length is given because the data holds zero bytes, at which a length counted from the
    // pointer alone would stop. The 1 taken off is the terminator that the literal adds.
    return QByteArray(gif, sizeof(gif) - 1);
}

// The dialogs, camera and clipboard as the test scripts them.
class ScriptedPickerPlatform : public AttachmentPickerPlatform
{
public:
    // The desktop's own dialogs instead of the scripted answers.
    bool systemDialogs = false;
    std::optional<QList<PickedFile>> files;
    bool filesFail = false;
    std::optional<QList<PickedMedia>> media;
    // Counts down with each throw, so 1 fails the first request and lets the second one answer
    // with media, while 2 fails both.
    int mediaFailures = 0;
    // Unset is the answer of a user who cancels; a camera that breaks is scripted through
    // photoFails instead.
    std::optional<PickedMedia> photo;
    bool photoFails = false;
    // Empty: the real clipboard is asked.
    std::optional<QByteArray> clipboard;
    // Goes up before any answer or throw, so a picker that fails counts as opened too. Clipboard
    // reads do not count.
    int dialogs = 0;
    QList<bool> mediaRequests; // images only?
    int keyboardSyncs = 0;

    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QPointer<QWidget> parent) override
    {
        ++dialogs;
        if (systemDialogs) {
            // The platform and the task are both locals of the coroutine frame, so they live on
            // while the coroutine is suspended behind the open dialog.
            const std::shared_ptr<AttachmentPickerPlatform> desktop = system();
            auto picking = desktop->pickFiles(parent);
            co_return co_await picking;
        }
        if (filesFail)
            throw std::runtime_error("no portal");
        co_return files;
    }
    // The kind of request is noted before a scripted failure is thrown, so mediaRequests also
    // lists the failed tries. The scripted answer ignores limit and imagesOnly: the composer gets
    // the whole list and has to apply its own rules to it.
    QCoro::Task<std::optional<QList<PickedMedia>>> pickMedia(
        QPointer<QWidget> parent, std::optional<int> limit, bool imagesOnly) override
    {
        ++dialogs;
        mediaRequests << imagesOnly;
        if (systemDialogs) {
            const std::shared_ptr<AttachmentPickerPlatform> desktop = system();
            auto picking = desktop->pickMedia(parent, limit, imagesOnly);
            co_return co_await picking;
        }
        if (mediaFailures > 0) {
            --mediaFailures;
            throw std::runtime_error("picker failed");
        }
        co_return media;
    }
    QCoro::Task<std::optional<PickedMedia>> takePhoto(QPointer<QWidget>) override
    {
        ++dialogs;
        if (photoFails)
            throw std::runtime_error("camera busy");
        co_return photo;
    }
    // An array that is set but empty still counts as the answer; only an unset optional goes on to
    // the real clipboard.
    QByteArray clipboardImage() override { return clipboard ? *clipboard : system()->clipboardImage(); }
    void syncKeyboardState() override { ++keyboardSyncs; }
};

// Owns the stores, the scripted services and a window with the panel in it. The platform, the
// cameras and the engine stay reachable as members, so a test can change their answers after the
// composer has been built.
class ComposerAttachmentsTest : public ConversationStoreTest
{
protected:
    // The order matters: the space is loaded before it is selected, and the conversation list is
    // set before it is loaded and c-1 selected. Only then is the panel built, so it starts with a
    // space and a conversation in place. Showing the window and settling the clock at the end
    // leaves no start-up work to mix with a test's own steps.
    ComposerAttachmentsTest()
    {
        setLimits(std::nullopt, std::nullopt);
        spaces.selectSpace(kCsSpace);
        repository.conversations = { chatRecord(QStringLiteral("c-1")) };
        loaded();
        store.selectConversation(QStringLiteral("c-1"));
        clock.settle();
        window.resize(720, 520);
        // The signal also comes with a null bar, so only real bars are noted. The list therefore
        // holds each notice in the order shown, and a test can check that one was given once and
        // not twice.
        QObject::connect(SnackBarHost::of(&window), &SnackBarHost::currentChanged, [this](SnackBar *bar) {
            if (bar)
                notices << bar->text();
        });
        MessagesPanel::Inputs inputs;
        inputs.messages = stack.messages.get();
        inputs.attachmentServices = { &engine, &spaces };
        // The tray comes in from the panel, so the composer and tray() work on the same provider.
        // The platform and cameras are shared pointers, which is what lets a test rescript them
        // later.
        inputs.composer = [this](const QString &, AttachmentProvider &tray, MessagesPanel *host) -> QWidget * {
            MessageInput::Dependencies deps = holders.composer(&drafts, &store, &spaces);
            deps.attachmentPlatform = platform;
            deps.cameras = cameras;
            deps.media = std::make_shared<MediaRoutes>();
            return new MessageInput(deps, tray, host->composerInputs(), host);
        };
        pane = new MessagesPanel(
            store, *holders.rtc, holders.bus, holders.notifications, holders.stores.auth, std::move(inputs), &window);
        pane->resize(window.size());
        window.show();
        QApplication::processEvents();
        clock.settle();
        QApplication::processEvents();
    }
    ~ComposerAttachmentsTest() override
    {
        // Done while the members still exist: the handler connected in the constructor writes to
        // notices, which is destroyed before window.
        SnackBarHost::of(&window)->dismiss();
        // The hook outlives the fixture, so it is cleared here; otherwise a later test that needs
        // the real editor would get this test's scripted one.
        setImageEditorHookForTesting({});
    }

    // Replaces the space list with a single space and loads it again, so limits can also change in
    // the middle of a test. The condition asks whether a limit is given, not whether it is above
    // zero: setLimits(std::nullopt, 0) does set a count limit of 0, while two unset arguments
    // leave the space's limits untouched.
    void setLimits(std::optional<qint64> fileMax, std::optional<qint64> countMax)
    {
        Space::Fields space;
        space.spaceId = kCsSpace;
        space.name = QStringLiteral("Команда");
        if (fileMax || countMax)
            space.limits
                = SpaceLimits(SpaceLimits::Fields { .chatFileMaxSize = fileMax, .chatAttachmentMaxCount = countMax });
        spaceRepository->spaceLists = { { Space(space) } };
        auto load = startTask(spaces.loadSpaces());
        clock.settle();
    }

    // The cast is dereferenced unchecked, which holds because the factory in the constructor
    // returns nothing but a MessageInput.
    MessageInput &input() const { return *qobject_cast<MessageInput *>(pane->composer()); }
    AttachmentProvider &tray() const { return *pane->attachmentProvider(); }

    // Runs an action to its end; reads and decoding happen on worker threads.
    void run(QCoro::Task<> task)
    {
        // The clock is settled at every poll, so steps that wait for virtual time and steps that
        // wait for a worker both move on. A failed ASSERT leaves run() only: the test itself goes
        // on with the action unfinished.
        ASSERT_TRUE(waitUntil([&] {
            clock.settle();
            return task.isReady();
        }));
    }
    // For actions that hand back no task, such as a drop or a key press. It waits for an exact
    // size, so a count that passes the wanted number and stays there fails as well.
    void waitForCount(qsizetype count)
    {
        EXPECT_TRUE(waitUntil([&] {
            clock.settle();
            return tray().attachments().size() == count;
        }));
    }
    // Names come in tray order, so comparing the list checks the order of adding as well as the
    // content.
    QStringList names() const
    {
        QStringList result;
        for (const PendingAttachment &a : tray().attachments())
            result << a.fileName;
        return result;
    }
    // The file closes when f goes out of scope, so all bytes are written by the time the caller
    // gets the path.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Writes at most 64 bytes but reports the full size, so a 200 MB pick costs 64 bytes on disk.
    // Tests with such files therefore show that the limit is judged by the reported size.
    AttachmentPickerPlatform::PickedFile picked(const QString &name, qint64 size)
    {
        return { name, file(name, QByteArray(static_cast<int>(std::min<qint64>(size, 64)), 'x')), size, QString() };
    }
    // Takes up places ahead of the action under test. These entries start uploads too, so they
    // also count in engine.started.
    void fillTray(int count)
    {
        for (int i = 0; i < count; ++i) {
            AttachmentProvider::AddOptions options;
            tray().addAttachment(
                QStringLiteral("c-1"), "p", QStringLiteral("present"), std::nullopt, std::move(options));
        }
    }

    std::shared_ptr<FakeSpaceRepository> spaceRepository = std::make_shared<FakeSpaceRepository>();
    ServerEventRouter router;
    SpacesProvider spaces { &stack.connection, std::make_shared<CreateSpaceUseCase>(spaceRepository), session.bus,
        std::make_shared<LoadSpacesUseCase>(spaceRepository), std::make_shared<InMemoryStorage>(), router };
    DraftService drafts;
    ScreenHolders holders { session.bus };
    ScriptedFileUploadService engine;
    std::shared_ptr<ScriptedPickerPlatform> platform = std::make_shared<ScriptedPickerPlatform>();
    std::shared_ptr<FakeVideoInputs> cameras = std::make_shared<FakeVideoInputs>();
    QTemporaryDir dir;
    // Declared after the stores, the engine and the folder, so it is destroyed before them and
    // takes the panel, its child, along while everything the panel refers to still exists.
    QWidget window;
    MessagesPanel *pane = nullptr;
    QStringList notices;
};

} // namespace

// A maximum of 3 with 1 present leaves 2 places, so the first two files go in by their order and
// the other three share one notice. The engine has 3 uploads because the entry from fillTray() is
// counted.
TEST_F(ComposerAttachmentsTest, FiveFilesDroppedWithRoomForTwoAddTwoAndTellTheUserOnce)
{
    setLimits(std::nullopt, 3);
    fillTray(1);
    QStringList paths;
    for (int i = 1; i <= 5; ++i)
        paths << file(QString::number(i) + QStringLiteral(".txt"), "text");
    pane->handleDroppedFiles(paths);
    waitForCount(3);
    EXPECT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    QApplication::processEvents();
    EXPECT_EQ(names(), QStringList({ "present", "1.txt", "2.txt" }));
    EXPECT_EQ(notices, QStringList({ "Максимум 3 вложения в одном сообщении." }));
    ASSERT_EQ(engine.started.size(), 3);
    EXPECT_EQ(engine.started.last().spaceId, kCsSpace);
}

// The attach menu's "Файл" and "Галерея" through the desktop's own dialog
// (offscreen, Qt's file dialog): a file is chosen, "Открыть" pressed, and the
// tray shows it, uploads it and the message carries it.
TEST_F(ComposerAttachmentsTest, AFileChosenInTheSystemDialogUploadsAndSends)
{
    platform->systemDialogs = true;
    // The ASSERT leaves only the lambda, so a widget that is not found is reported but does not
    // end the test at this point.
    const auto click = [](QWidget *widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    };
    const struct
    {
        const char *row;
        QString name;
        QByteArray bytes;
        QString mimeType;
        std::optional<int> width;
    } cases[] = {
        { "pickFilesRow", QStringLiteral("notes.txt"), "Планы на неделю\n", QStringLiteral("text/plain"),
            std::nullopt },
        { "pickPhotosRow", QStringLiteral("photo.png"), attachImage("PNG", 6, 4), QStringLiteral("image/png"), 6 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        const QString path = file(c.name, c.bytes);
        // The repository keeps its calls across the cases, so the count before this round is what
        // the later check adds 1 to.
        const qsizetype sends = stack.messageRepository->count(QStringLiteral("sendMessage"));
        engine.started.clear();

        click(input().attachButton());
        // The sheet slides in on virtual time. Without the advance it would still be on its way
        // when the click on the row is made.
        clock.advance(BottomSheet::kSlideMs);
        BottomSheet *sheet = input().attachButton()->openSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->findChild<QAbstractButton *>(QStringLiteral("takePhotoRow")), nullptr) << "no camera here";
        click(sheet->findChild<QAbstractButton *>(QString::fromLatin1(c.row)));
        // The dialog opens some turns after the click, so it is looked up again at each poll until
        // one is visible.
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            clock.settle();
            dialog = visibleFileDialog();
            return dialog != nullptr;
        }));
        // As a user types it into the name field.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        click(buttons->button(QDialogButtonBox::Open));

        waitForCount(1);
        ASSERT_EQ(tray().attachments().size(), 1);
        const PendingAttachment a = tray().attachments().first();
        EXPECT_EQ(a.fileName, c.name);
        EXPECT_EQ(a.path, path);
        EXPECT_EQ(a.mimeType, c.mimeType);
        EXPECT_EQ(a.width, c.width);
        // The strip follows the tray on the next turn of the loop.
        EXPECT_TRUE(waitUntil([&] { return input().pendingStrip()->tiles().size() == 1; }));
        ASSERT_EQ(engine.started.size(), 1);
        EXPECT_EQ(engine.started.first().bytes, c.bytes);
        EXPECT_EQ(engine.started.first().fileName, c.name);

        const QString fileId = QStringLiteral("file-") + c.name;
        // The upload goes through its two stages by hand: reserve() assigns the file id and the
        // kind, and complete() finishes it. The message is sent after both, and its file_id has to
        // be the one assigned here.
        engine.reserve(a.localId, fileId,
            a.mimeType.startsWith(QStringLiteral("image/")) ? QStringLiteral("image") : QStringLiteral("document"));
        engine.complete(a.localId);
        clock.settle();
        run(input().send());
        ASSERT_EQ(stack.messageRepository->count(QStringLiteral("sendMessage")), sends + 1);
        QJsonArray sent;
        // Each match overwrites sent, so after the loop it holds the last send, which is the one
        // of this round.
        for (const FakeMessageRepository::Call &call : stack.messageRepository->calls) {
            if (call.operation == QStringLiteral("sendMessage"))
                sent = call.args.value("attachments").toArray();
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().toObject().value("file_id").toString(), fileId);
        EXPECT_FALSE(tray().hasAttachments());
        EXPECT_TRUE(notices.isEmpty());
        // Runs the pending deletes so that the next round does not meet the sheet or dialog of
        // this one.
        flushDeletes();
    }
}

TEST_F(ComposerAttachmentsTest, CtrlVWithAPngAddsAPrivatePasteWithItsPixelSize)
{
    QGuiApplication::clipboard()->setImage(QImage::fromData(attachImage("PNG", 9, 6)));
    // Read before the key press: virtual time does not run on by itself, so the paste gets the
    // same millisecond in its name.
    const qint64 ms = clock.now().toMSecsSinceEpoch();
    input().textField()->setFocus();
    QTest::keyClick(input().textField(), Qt::Key_V, Qt::ControlModifier);
    waitForCount(1);
    const PendingAttachment a = tray().attachments().first();
    EXPECT_EQ(a.fileName, QStringLiteral("paste_%1.png").arg(ms));
    EXPECT_EQ(a.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(a.width, 9);
    EXPECT_EQ(a.height, 6);
    ASSERT_TRUE(a.path);
    // Not "paste_<ms>" in the shared folder: a private file of this user only.
    EXPECT_FALSE(a.path->endsWith(a.fileName));
    const QFileInfo info(*a.path);
    EXPECT_TRUE(info.exists());
    // Masks out the read and write bits of group and others and expects none of them to be left.
    // The owner's bits are not looked at.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
    // Removing the attachment also removes the file made for it. The path can still be checked
    // because a is a copy taken before the removal.
    tray().removeAttachment(a.localId);
    EXPECT_FALSE(QFile::exists(*a.path));
}

// The content decides, not the declared type alone: a PNG type over plain words adds nothing. With
// several images at hand the GIF is preferred, and while a message is being edited even a good PNG
// is left alone.
TEST_F(ComposerAttachmentsTest, WhatTheClipboardHoldsDecidesWhatAPasteAdds)
{
    const struct
    {
        const char *name;
        // A factory and not an object, because the clipboard takes ownership of the QMimeData it
        // is given, so each case needs one of its own.
        std::function<QMimeData *()> content;
        bool editing;
        std::optional<QString> mimeType;
    } cases[] = {
        { "a GIF beside a PNG gives the GIF",
            [] {
                auto *mime = new QMimeData;
                mime->setData(QStringLiteral("image/png"), attachImage("PNG", 2, 2));
                mime->setData(QStringLiteral("image/gif"), attachGif());
                return mime;
            },
            false, QStringLiteral("image/gif") },
        { "a JPEG by its type",
            [] {
                auto *mime = new QMimeData;
                mime->setData(QStringLiteral("image/jpeg"), attachImage("JPEG", 4, 4));
                return mime;
            },
            false, QStringLiteral("image/jpeg") },
        { "text only",
            [] {
                auto *mime = new QMimeData;
                mime->setText(QStringLiteral("hello"));
                return mime;
            },
            false, std::nullopt },
        { "a PNG type holding no image",
            [] {
                auto *mime = new QMimeData;
                mime->setData(QStringLiteral("image/png"), "plain words");
                return mime;
            },
            false, std::nullopt },
        { "while editing",
            [] {
                auto *mime = new QMimeData;
                mime->setData(QStringLiteral("image/png"), attachImage("PNG", 2, 2));
                return mime;
            },
            true, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tray().clear();
        QGuiApplication::clipboard()->setMimeData(c.content());
        if (c.editing) {
            // The first target is the message being edited; setting it puts the composer into
            // editing. The reset at the end of the loop body takes it out again.
            Message::Fields fields;
            fields.id = QStringLiteral("m-1");
            fields.conversationId = QStringLiteral("c-1");
            fields.text = QStringLiteral("old");
            pane->setTargets(Message(fields), std::nullopt);
        }
        run(input().attachmentActions()->handlePasteFromClipboard());
        QApplication::processEvents();
        if (c.mimeType) {
            ASSERT_EQ(tray().attachments().size(), 1);
            EXPECT_EQ(tray().attachments().first().mimeType, *c.mimeType);
            // mid(6) cuts off "image/", and the jpeg type is written as jpg: "image/jpeg" expects
            // a name ending in "jpg", "image/gif" one ending in "gif".
            EXPECT_TRUE(tray().attachments().first().fileName.endsWith(
                c.mimeType->mid(6).replace(QStringLiteral("jpeg"), QStringLiteral("jpg"))));
        } else {
            EXPECT_FALSE(tray().hasAttachments());
        }
        pane->setTargets(std::nullopt, std::nullopt);
    }
}

// The ceiling is the smaller of the space's maximum and 100 MB, and an unset maximum or one of 0
// leaves the 100 MB. 5 MB is 5 * 1048576 = 5242880, and a file of exactly that size passes. Each
// file is judged alone, so one that is too large does not stop those after it.
TEST_F(ComposerAttachmentsTest, PickedFilesMeetTheSpaceCeilingOneNoticePerFile)
{
    const struct
    {
        const char *name;
        std::optional<qint64> fileMax;
        QList<qint64> sizes;
        QStringList added;
        QStringList notices;
        // What the engine should receive, which can be more than the ceiling: with a space maximum
        // of 209715200 the notice speaks of 100 MB, yet the upload is handed 209715200.
        std::optional<qint64> limitGiven;
    } cases[] = {
        { "5 MB space: exactly 5 MB goes, one byte more does not", 5242880, { 5242880, 5242881 }, { "f0.bin" },
            { "Файл f1.bin слишком велик. Максимальный размер: 5 МБ" }, 5242880 },
        { "no limits: 100 MB", std::nullopt, { 104857601, 10 }, { "f1.bin" },
            { "Файл f0.bin слишком велик. Максимальный размер: 100 МБ" }, std::nullopt },
        { "limit 0: 100 MB", 0, { 104857601 }, {}, { "Файл f0.bin слишком велик. Максимальный размер: 100 МБ" }, 0 },
        { "twice the ceiling: 100 MB", 2 * 104857600LL, { 104857601, 104857600 }, { "f1.bin" },
            { "Файл f0.bin слишком велик. Максимальный размер: 100 МБ" }, 2 * 104857600LL },
        { "two of three too large: two notices", 5242880, { 6000000, 10, 7000000 }, { "f1.bin" },
            { "Файл f0.bin слишком велик. Максимальный размер: 5 МБ",
                "Файл f2.bin слишком велик. Максимальный размер: 5 МБ" },
            5242880 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setLimits(c.fileMax, std::nullopt);
        tray().clear();
        notices.clear();
        engine.started.clear();
        QList<AttachmentPickerPlatform::PickedFile> files;
        for (int i = 0; i < c.sizes.size(); ++i)
            files << picked(QStringLiteral("f%1.bin").arg(i), c.sizes.at(i));
        platform->files = files;
        run(input().pickFiles());
        QApplication::processEvents();
        EXPECT_EQ(names(), c.added);
        EXPECT_EQ(notices, c.notices);
        // The case with limit 0 adds no file and starts no upload, so there is nothing to compare
        // for it.
        if (!engine.started.isEmpty()) {
            EXPECT_EQ(engine.started.first().sizeLimit, c.limitGiven) << "the space's own maximum, not the ceiling";
        }
    }
}

// A maximum of 10 with 8 present leaves 2 places. big.bin is refused for its size first and uses
// none of them, so 1.txt and 2.txt still fit. The single notice is the one for big.bin; 3.txt to
// 5.txt are dropped without a word.
TEST_F(ComposerAttachmentsTest, PlacesLeftBoundEachPickAndAFullTrayOpensNoDialog)
{
    setLimits(std::nullopt, 10);
    fillTray(8);
    QList<AttachmentPickerPlatform::PickedFile> files { picked(QStringLiteral("big.bin"), 200 * 1048576LL) };
    for (int i = 1; i <= 5; ++i)
        files << picked(QStringLiteral("%1.txt").arg(i), 10);
    platform->files = files;
    run(input().pickFiles());
    // The too large one takes no place; the rest beyond the room go silently.
    EXPECT_EQ(names().mid(8), QStringList({ "1.txt", "2.txt" }));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(platform->keyboardSyncs, 1);

    // A count limit of 0 turns attachments off, unlike a size limit of 0, which falls back to 100
    // MB.
    setLimits(std::nullopt, 0);
    tray().clear();
    notices.clear();
    const int dialogs = platform->dialogs;
    run(input().pickFiles());
    run(input().pickPhotos());
    run(input().takePhoto());
    // A valid image is put on the clipboard so that the refusal comes from the limit and not from
    // having nothing to paste. The four actions give four equal notices, and the dialog count
    // stays where it was.
    platform->clipboard = attachImage("PNG", 2, 2);
    run(input().attachmentActions()->handlePasteFromClipboard());
    QApplication::processEvents();
    EXPECT_EQ(platform->dialogs, dialogs);
    EXPECT_FALSE(tray().hasAttachments());
    EXPECT_EQ(notices, QStringList(4, QStringLiteral("Вложения отключены в этом пространстве.")));
}

// Media that is too large shares a single notice, whereas pickFiles() gives one for each file.
// With a ceiling of 5242880 the entries of 6000000 and 9000000 bytes go by their reported sizes,
// although their content is one byte. a.png comes with neither size, bytes nor type, so its width
// of 3 has to be read from the file.
TEST_F(ComposerAttachmentsTest, PhotosTooLargeAreToldOnceAndAFailingPickerFallsBackToImages)
{
    setLimits(5242880, std::nullopt);
    const QString png = file(QStringLiteral("a.png"), attachImage("PNG", 3, 2));
    platform->media = QList<AttachmentPickerPlatform::PickedMedia> {
        { png, std::nullopt, std::nullopt, std::nullopt },
        { dir.filePath(QStringLiteral("big1.mov")), 6000000, QByteArray("x"), QStringLiteral("video/quicktime") },
        { dir.filePath(QStringLiteral("clip.mov")), 100, QByteArray("movie"), QStringLiteral("video/quicktime") },
        { dir.filePath(QStringLiteral("big2.jpg")), 9000000, QByteArray("x"), std::nullopt },
    };
    platform->mediaFailures = 1;
    run(input().pickPhotos());
    QApplication::processEvents();
    // The first request takes videos too and fails; the second asks for images only and gets the
    // answer. clip.mov is still added, so the list that comes back is not filtered by type again.
    EXPECT_EQ(platform->mediaRequests, QList<bool>({ false, true }));
    EXPECT_EQ(names(), QStringList({ "a.png", "clip.mov" }));
    EXPECT_EQ(tray().attachments().first().width, 3);
    EXPECT_EQ(tray().attachments().last().mimeType, QStringLiteral("video/quicktime"));
    EXPECT_EQ(notices, QStringList({ "Некоторые файлы превышают максимально допустимый размер (5 МБ)." }));

    // Both requests fail: the action ends without a notice.
    notices.clear();
    platform->mediaFailures = 2;
    run(input().pickPhotos());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(tray().attachments().size(), 2);
}

// The photo's size is taken from its bytes, as the platform reports none: 1048577 bytes are one
// more than the 1048576 allowed. Only that case tells the user something; a video, a cancelled
// camera and a failing one all end silently with the tray unchanged.
TEST_F(ComposerAttachmentsTest, ACameraPhotoIsCheckedAgainstTheCeilingAndMustBeAnImage)
{
    setLimits(1048576, std::nullopt);
    const QByteArray jpeg = attachImage("JPEG", 8, 6);
    const struct
    {
        const char *name;
        std::optional<AttachmentPickerPlatform::PickedMedia> photo;
        bool fails;
        QStringList added;
        QStringList notices;
    } cases[] = {
        { "a photo",
            AttachmentPickerPlatform::PickedMedia { "photo_1.jpg", std::nullopt, jpeg, QStringLiteral("image/jpeg") },
            false, { "photo_1.jpg" }, {} },
        { "too large",
            AttachmentPickerPlatform::PickedMedia {
                "photo_2.jpg", std::nullopt, QByteArray(1048577, 'x'), std::nullopt },
            false, {}, { "Файл превышает максимально допустимый размер (1 МБ)." } },
        { "not an image",
            AttachmentPickerPlatform::PickedMedia {
                "clip.mp4", std::nullopt, QByteArray("movie"), QStringLiteral("video/mp4") },
            false, {}, {} },
        { "cancelled", std::nullopt, false, {}, {} },
        { "camera failed", std::nullopt, true, {}, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tray().clear();
        notices.clear();
        platform->photo = c.photo;
        platform->photoFails = c.fails;
        run(input().takePhoto());
        QApplication::processEvents();
        EXPECT_EQ(names(), c.added);
        EXPECT_EQ(notices, c.notices);
    }
    // A photo held in memory was given a private file, so a retry can read it.
    platform->photo = AttachmentPickerPlatform::PickedMedia { "photo_3.jpg", std::nullopt, jpeg, std::nullopt };
    platform->photoFails = false;
    run(input().takePhoto());
    ASSERT_EQ(tray().attachments().size(), 1);
    EXPECT_EQ(tray().attachments().first().width, 8);
    EXPECT_TRUE(QFile::exists(*tray().attachments().first().path));
}

// The hook stands in for the editor and returns a bigger image each time: 10 x 5 for the first
// edit, 20 x 10 for the second. The sizes tell which result an edit started from and which one the
// tray ended up with.
TEST_F(ComposerAttachmentsTest, EditsBuildOnEachOtherAndARetryUploadsTheEditedImage)
{
    platform->files = QList<AttachmentPickerPlatform::PickedFile> {
        { QStringLiteral("a.png"), file(QStringLiteral("a.png"), attachImage("PNG", 4, 4)), 100, QString() },
    };
    run(input().pickFiles());
    ASSERT_EQ(tray().attachments().size(), 1);
    const QString id = tray().attachments().first().localId;
    QList<QByteArray> editorGot;
    setImageEditorHookForTesting([&](const QByteArray &bytes, const QString &, const QString &) {
        editorGot << bytes;
        const int side = 10 * editorGot.size();
        return ImageEditorResult { attachImage("PNG", side, side / 2), QStringLiteral("image/png"),
            QStringLiteral("edited_%1.png").arg(editorGot.size()) };
    });
    run(input().editImageAttachment(id));
    run(input().editImageAttachment(id));
    ASSERT_EQ(editorGot.size(), 2);
    EXPECT_EQ(editorGot.at(0), attachImage("PNG", 4, 4));
    EXPECT_EQ(editorGot.at(1), attachImage("PNG", 10, 5)) << "the second edit starts from the first one's result";
    PendingAttachment a = *tray().attachment(id);
    EXPECT_EQ(a.fileName, QStringLiteral("edited_2.png"));
    EXPECT_EQ(a.width, 20);
    EXPECT_EQ(a.height, 10);

    engine.fail(id, QStringLiteral("Ошибка сети"));
    QApplication::processEvents();
    // With the picked file gone, a retry that went back to the path would find nothing, so the
    // upload can only succeed with the edited bytes held by the attachment.
    QFile::remove(dir.filePath(QStringLiteral("a.png")));
    run(input().retryAttachment(id));
    EXPECT_EQ(engine.started.last().bytes, attachImage("PNG", 20, 10));
    EXPECT_EQ(tray().attachment(id)->status, AttachmentUploadStatus::reserving);
    EXPECT_TRUE(notices.isEmpty());
}

// No hook is set here, so the real editor screen opens. The action stays suspended while the
// editor is up; the test therefore keeps its task, works the buttons, and only then passes the
// task to run().
TEST_F(ComposerAttachmentsTest, TheEditorLeftWithoutDoneKeepsTheAttachmentAndDoneReplacesIt)
{
    const QByteArray original = attachImage("PNG", 40, 30);
    platform->files = QList<AttachmentPickerPlatform::PickedFile> {
        { QStringLiteral("a.png"), file(QStringLiteral("a.png"), original), original.size(), QString() },
    };
    run(input().pickFiles());
    ASSERT_EQ(tray().attachments().size(), 1);
    const PendingAttachment before = tray().attachments().first();
    const qsizetype uploads = engine.started.size();
    // Looks through the window's open modals at each call instead of keeping a pointer, since the
    // screen from the first round is closed before the second opens.
    const auto editor = [&]() -> ImageEditorScreen * {
        for (ModalPopup *popup : ModalHost::openModals(&window))
            if (auto *screen = qobject_cast<ImageEditorScreen *>(popup))
                return screen;
        return nullptr;
    };
    // Finding the screen is not enough: the editor has to report that it is ready before its
    // buttons are used.
    const auto openEditor = [&] {
        return waitUntil([&] {
            clock.settle();
            return editor() && editor()->editor()->isReady();
        });
    };

    // The real editor opens over the window with the file's content; closing it changes nothing.
    QCoro::Task<> leaving = input().editImageAttachment(before.localId);
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(editor()->imageBytes(), original);
    editor()->editor()->button(QStringLiteral("Закрыть"))->click();
    run(std::move(leaving));
    const PendingAttachment kept = *tray().attachment(before.localId);
    EXPECT_EQ(kept.fileName, before.fileName);
    EXPECT_EQ(kept.mimeType, before.mimeType);
    EXPECT_EQ(kept.bytes, before.bytes);
    EXPECT_EQ(kept.status, before.status);
    EXPECT_EQ(engine.started.size(), uploads) << "nothing uploaded again";

    // Done: an opaque PNG comes back as a JPEG that is uploaded in its place.
    QCoro::Task<> applying = input().editImageAttachment(before.localId);
    ASSERT_TRUE(openEditor());
    // Taken just before the button is pressed, because the new name is built from the clock's
    // milliseconds and the old base name: a.png becomes edited_<ms>_a.jpg.
    const qint64 ms = Clock::instance().now().toMSecsSinceEpoch();
    editor()->editor()->button(QStringLiteral("Готово"))->click();
    run(std::move(applying));
    const PendingAttachment edited = *tray().attachment(before.localId);
    EXPECT_EQ(edited.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(edited.fileName, QStringLiteral("edited_%1_a.jpg").arg(ms));
    ASSERT_TRUE(edited.bytes);
    // Compared by pixel size and not by bytes, as the editor's encoding need not match that of
    // attachImage().
    EXPECT_EQ(QImage::fromData(*edited.bytes, "JPEG").size(), QSize(40, 30));
    EXPECT_EQ(edited.width, 40);
    EXPECT_EQ(edited.height, 30);
    ASSERT_GT(engine.started.size(), uploads);
    EXPECT_EQ(engine.started.last().bytes, *edited.bytes);
    EXPECT_TRUE(notices.isEmpty());
}

// Both the edit and the retry need the content from the path, so deleting a.png after the pick
// makes each end with its own notice. b.png shows the other limit: bytes that do not decode are
// still attached, only without a width.
TEST_F(ComposerAttachmentsTest, AGoneFileIsToldOnEditAndRetryAndAnUndecodableImageHasNoSize)
{
    platform->files = QList<AttachmentPickerPlatform::PickedFile> {
        { QStringLiteral("a.png"), file(QStringLiteral("a.png"), attachImage("PNG", 4, 4)), 100, QString() },
        { QStringLiteral("b.png"), file(QStringLiteral("b.png"), "not an image"), 12, QString() },
    };
    run(input().pickFiles());
    ASSERT_EQ(tray().attachments().size(), 2);
    EXPECT_FALSE(tray().attachments().at(1).width);
    const QString id = tray().attachments().first().localId;
    QFile::remove(dir.filePath(QStringLiteral("a.png")));
    // Stays false only if the edit stops at the unreadable file before it asks for an editor.
    bool editorOpened = false;
    setImageEditorHookForTesting([&](const QByteArray &, const QString &, const QString &) {
        editorOpened = true;
        return std::optional<ImageEditorResult>();
    });
    run(input().editImageAttachment(id));
    QApplication::processEvents();
    run(input().retryAttachment(id));
    QApplication::processEvents();
    EXPECT_FALSE(editorOpened);
    EXPECT_EQ(notices, QStringList({ "Файл для редактирования не найден", "Файл для повтора не найден" }));
}

// setTargets() without targets serves as the composer's update, at which the tray takes over the
// space's maximum. Going back to no limit has to clear the old 3 and not keep it.
TEST_F(ComposerAttachmentsTest, TheTrayMaximumFollowsTheSpaceAtTheComposersNextUpdate)
{
    setLimits(std::nullopt, 3);
    pane->setTargets(std::nullopt, std::nullopt);
    EXPECT_EQ(tray().maxAttachments(), 3);
    setLimits(std::nullopt, std::nullopt);
    pane->setTargets(std::nullopt, std::nullopt);
    EXPECT_EQ(tray().maxAttachments(), std::nullopt);
}

// An empty reason counts as none, just like an unset one, so the search moves on past the first
// failed attachment to "Слишком большой" and never reaches the third. With no reason at all the
// general text is used.
TEST_F(ComposerAttachmentsTest, TheFailureTextIsTheFirstFailedAttachmentsOwnReason)
{
    const struct
    {
        const char *name;
        QList<std::optional<QString>> errors; // one failed attachment each
        QString text;
    } cases[] = {
        { "first with a reason", { QString(), QStringLiteral("Слишком большой"), QStringLiteral("Другое") },
            "Слишком большой" },
        { "none with a reason", { std::nullopt, QString() }, MessageInputAttachmentMixin::kGeneralFailureText },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentProvider own;
        for (const std::optional<QString> &error : c.errors) {
            PendingAttachment a;
            // Each entry gets its own id so that the failed attachments in one tray stay distinct.
            a.localId = QUuid::createUuid().toString();
            a.status = AttachmentUploadStatus::failed;
            a.error = error;
            own.appendAttachment(a);
        }
        EXPECT_EQ(MessageInputAttachmentMixin::failedAttachmentMessage(own), c.text);
    }
}
