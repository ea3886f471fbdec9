// Files dropped on the pane: the zone's overlay and the handler that turns
// dropped paths into attachments within the space's limits.
#include "presentation/providers/attachment_provider.h"
#include "presentation/widgets/messages/chat_drop_zone.h"
#include "presentation/widgets/messages/drop_file_handler.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include "screen_holders.h"
#include "screenshot.h"
#include "scripted_file_upload_service.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLocalServer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Tests both halves of dropping files on a chat: the handler that turns paths into attachments,
// and the zone that shows an overlay during a drag and passes on local paths. The handler tests
// write real files into a temporary folder, run the handler until its task is ready, then compare
// the tray, the uploads started on a scripted service and the notices shown. The zone tests send
// drag events straight to the widgets, so no real drag is needed. The last test paints the overlay
// over a whole messages panel in both themes.
QByteArray dropPng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class DropFileHandlerTest : public ::testing::Test
{
protected:
    DropFileHandlerTest()
    {
        window.resize(600, 400);
        // The window has to be visible, because the handler gives no notice for a hidden one.
        window.show();
        // Every notice is collected as it appears, so a test also sees those replaced by a later
        // one. The signal can carry a null bar, which has no text to add.
        QObject::connect(SnackBarHost::of(&window), &SnackBarHost::currentChanged, [this](SnackBar *bar) {
            if (bar)
                notices << bar->text();
        });
    }
    // Runs before any member is destroyed. The connected lambda writes to notices, which is
    // destroyed before the window, so the bar is dismissed while the list still exists.
    ~DropFileHandlerTest() override { SnackBarHost::of(&window)->dismiss(); }

    // The file is closed when f leaves scope, so its bytes are on disk before the handler opens
    // the returned path.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Sets the length without writing any contents, which makes a file of 120 MB quick to create.
    QString fileOfSize(const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // No value for maximum means no limit, while 0 means that attachments are off. The same holds
    // for an absent sizeLimit: files of any size pass.
    void drop(const QStringList &paths, std::optional<int> maximum, std::optional<qint64> sizeLimit = std::nullopt)
    {
        auto handling = DropFileHandler::handleFiles(
            &window, QStringLiteral("c-1"), paths, maximum, sizeLimit, &tray, QStringLiteral("s-1"));
        // A failed ASSERT leaves only this helper, not the test that called it. The handling task
        // is a local of this function, so it has to be finished before the return.
        ASSERT_TRUE(waitUntil([&] { return handling.isReady(); }));
    }
    QStringList names() const
    {
        QStringList result;
        for (const PendingAttachment &a : tray.attachments())
            result << a.fileName;
        return result;
    }

    // First among the members, so the virtual clock is in place before the window and the tray are
    // built and goes after them.
    ScopedVirtualClock time;
    QTemporaryDir dir;
    QWidget window;
    EventBus bus;
    ScriptedFileUploadService engine;
    // Uses the upload service and the bus, so both must be declared above it; they then also
    // outlive it.
    AttachmentProvider tray { &engine, bus };
    QStringList notices;
};

} // namespace

TEST_F(DropFileHandlerTest, TheSpaceLimitsDecideWhatGoesInAndWhatTheUserIsTold)
{
    const struct
    {
        const char *name;
        // Attachments already in the tray count towards the maximum. With 1 present and a maximum
        // of 3, two places are left: 1.txt and 2.txt go in, the other three stay out, and one
        // notice covers them all.
        int present;
        std::optional<int> maximum;
        // 104857600 bytes are 100 × 1024 × 1024, which the notice gives as 100 МБ. The huge file
        // has 120 × 1048576 bytes and is over it.
        std::optional<qint64> sizeLimit;
        // A file that is too large causes a notice, whereas a folder is skipped without one. In
        // both cases the five text files go in.
        bool withHuge, withFolder;
        QStringList added;
        QStringList notices;
    } cases[] = {
        { "three at most, one present", 1, 3, std::nullopt, false, false, { "present", "1.txt", "2.txt" },
            { "Максимум 3 вложения в одном сообщении." } },
        { "attachments off", 0, 0, std::nullopt, false, false, {}, { "Вложения отключены в этом пространстве." } },
        { "no maximum", 0, std::nullopt, std::nullopt, false, false, { "1.txt", "2.txt", "3.txt", "4.txt", "5.txt" },
            {} },
        { "one too large", 0, std::nullopt, 104857600, true, false, { "1.txt", "2.txt", "3.txt", "4.txt", "5.txt" },
            { "Некоторые файлы превышают максимально допустимый размер (100 МБ)." } },
        { "a folder among them", 0, std::nullopt, std::nullopt, false, true,
            { "1.txt", "2.txt", "3.txt", "4.txt", "5.txt" }, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so what the last case left in the tray would count against
        // the next maximum.
        tray.clear();
        // The tray has a maximum of its own besides the one passed to drop(). It is lifted here so
        // that it cannot refuse the attachments prepared below.
        tray.updateMaxAttachments(std::nullopt);
        // Emptied after the tray, just before the case begins, so that only this case's notices
        // are compared.
        notices.clear();
        for (int i = 0; i < c.present; ++i) {
            AttachmentProvider::AddOptions options;
            tray.addAttachment(QStringLiteral("c-1"), "p", QStringLiteral("present"), std::nullopt, std::move(options));
        }
        QStringList paths;
        // The folder comes first, so the case also shows that skipping it does not end the
        // handling of the files behind it.
        if (c.withFolder)
            paths << dir.path();
        for (int i = 1; i <= 5; ++i)
            paths << file(QString::number(i) + QStringLiteral(".txt"), "text");
        // Goes between 2.txt and 3.txt, so files on both sides of the refused one are checked.
        if (c.withHuge)
            paths.insert(2, fileOfSize(QStringLiteral("huge.bin"), 120 * 1048576LL));
        drop(paths, c.maximum, c.sizeLimit);
        EXPECT_EQ(names(), c.added);
        EXPECT_EQ(notices, c.notices);
    }
}

TEST_F(DropFileHandlerTest, APngWithoutAnExtensionIsKnownByItsContentWithItsPixelSize)
{
    // The sides differ, 7 by 5, so a swapped width and height would be noticed.
    drop({ file(QStringLiteral("picture"), dropPng(7, 5)), file(QStringLiteral("broken.png"), "not a png") },
        std::nullopt);
    ASSERT_EQ(tray.attachments().size(), 2);
    const PendingAttachment png = tray.attachments().at(0);
    EXPECT_EQ(png.fileName, QStringLiteral("picture"));
    EXPECT_EQ(png.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(png.width, 7);
    EXPECT_EQ(png.height, 5);
    EXPECT_EQ(png.path, dir.filePath(QStringLiteral("picture")));
    // Named .png but not one: attached without a size.
    const PendingAttachment broken = tray.attachments().at(1);
    EXPECT_EQ(broken.mimeType, QStringLiteral("image/png"));
    EXPECT_FALSE(broken.width);
    EXPECT_FALSE(broken.height);
    // The broken image is uploaded as well: failing to read a pixel size does not keep a file out.
    ASSERT_EQ(engine.started.size(), 2);
    // Encodes the same picture a second time and relies on equal images giving equal PNG bytes.
    EXPECT_EQ(engine.started.first().bytes, dropPng(7, 5));
    EXPECT_EQ(engine.started.first().spaceId, QStringLiteral("s-1"));
}

// A dropped file is uploaded from where it lies: only its first bytes are
// read to know its type, and the tray keeps no copy of it.
TEST_F(DropFileHandlerTest, ADroppedFileIsUploadedFromItsPath)
{
    // No video data is written, so the type expected below can come only from the file name.
    const QString path = fileOfSize(QStringLiteral("video.mp4"), 30 * 1048576LL);
    drop({ path }, std::nullopt);
    ASSERT_EQ(engine.started.size(), 1);
    EXPECT_EQ(engine.started.first().path, path);
    ASSERT_EQ(tray.attachments().size(), 1);
    const PendingAttachment video = tray.attachments().first();
    // The size is known although the attachment holds no bytes.
    EXPECT_EQ(video.size, 30 * 1048576LL);
    EXPECT_EQ(video.mimeType, QStringLiteral("video/mp4"));
    EXPECT_FALSE(video.bytes);
}

TEST_F(DropFileHandlerTest, AFileThatCannotBeReadIsNamedInANoticeAndTheOthersStillGoIn)
{
    // A socket exists but cannot be opened as a file, whoever runs the test.
    QLocalServer socket;
    socket.setSocketOptions(QLocalServer::UserAccessOption);
    // On Unix, listening on a full path creates the socket as an entry in that folder, so the path
    // exists when the handler tries to open it.
    ASSERT_TRUE(socket.listen(dir.filePath(QStringLiteral("locked.doc"))));
    // The unreadable path stands in the middle, so b.txt is attached only if the handler goes on
    // after the failure.
    drop({ file(QStringLiteral("a.txt"), "a"), dir.filePath(QStringLiteral("locked.doc")),
             file(QStringLiteral("b.txt"), "b") },
        std::nullopt);
    EXPECT_EQ(names(), QStringList({ "a.txt", "b.txt" }));
    // The notice gives the file name alone, without its folder.
    EXPECT_EQ(notices, QStringList({ "Не удалось прочитать файл locked.doc" }));
}

TEST_F(DropFileHandlerTest, NoNoticeOnceTheViewIsGone)
{
    // Hiding the window stands for a view that has gone away before the handler is done.
    window.hide();
    // With a maximum of 0 in the tray and in the call, a visible window would get the notice that
    // attachments are off. The silence below is therefore due to the hidden window.
    tray.updateMaxAttachments(0);
    drop({ file(QStringLiteral("a.txt"), "a") }, 0);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(tray.hasAttachments());
}

namespace {

// Holds a zone around a pane with one label in it. Each call of the zone's callback adds one entry
// to dropped, so its size counts the drops passed on and not the files.
class ChatDropZoneTest : public ::testing::Test
{
protected:
    ChatDropZoneTest()
    {
        auto *child = new QWidget;
        // Lies inside the pane given to the zone, so an event sent to it is a drag over a
        // descendant.
        field = new QLabel(QStringLiteral("pane"), child);
        zone = std::make_unique<ChatDropZone>(child, [this](const QStringList &paths) { dropped << paths; });
        zone->resize(400, 300);
        zone->show();
    }

    // The caller owns the result: drag events only point at their mime data, so it must live for
    // as long as events use it.
    static QMimeData *files(const QList<QUrl> &urls)
    {
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        return mime;
    }

    // Any type other than DragLeave and Drop is sent as a DragEnter. The mime data may be null for
    // a leave, which carries none.
    void send(QWidget *target, QEvent::Type type, QMimeData *mime)
    {
        if (type == QEvent::DragLeave) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
            return;
        }
        if (type == QEvent::Drop) {
            QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
            return;
        }
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    QLabel *field = nullptr;
    std::unique_ptr<ChatDropZone> zone;
    QList<QStringList> dropped;
};

} // namespace

TEST_F(ChatDropZoneTest, DraggedFilesShowTheOverlayAndADropHandsOnTheirPaths)
{
    // A web address stands between two local files: it must be left out, and the two paths must
    // keep their order.
    std::unique_ptr<QMimeData> mime(files({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
        QUrl(QStringLiteral("https://example.com/b.png")), QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt")) }));
    EXPECT_FALSE(zone->isDragging());
    // Over a child of the pane as over the zone itself.
    send(field, QEvent::DragEnter, mime.get());
    EXPECT_TRUE(zone->isDragging());
    EXPECT_TRUE(zone->overlay()->isVisible());
    // The overlay covers the whole zone, so it has to let the mouse through to what lies below.
    EXPECT_TRUE(zone->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(zone->overlay()->geometry(), zone->rect());
    send(zone.get(), QEvent::DragLeave, nullptr);
    EXPECT_FALSE(zone->overlay()->isVisible());

    // The leave ended the first drag, so a new one begins here. It ends in a drop on the label,
    // and the overlay must go without any leave event.
    send(zone.get(), QEvent::DragEnter, mime.get());
    send(field, QEvent::Drop, mime.get());
    EXPECT_FALSE(zone->overlay()->isVisible());
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.first(), QStringList({ "/tmp/a.png", "/tmp/c.txt" }));

    // Nothing local: no call.
    std::unique_ptr<QMimeData> remote(files({ QUrl(QStringLiteral("https://example.com/b.png")) }));
    send(zone.get(), QEvent::Drop, remote.get());
    EXPECT_EQ(dropped.size(), 1);

    // From here a drag that was accepted above must not even start the overlay.
    zone->setDropEnabled(false);
    send(zone.get(), QEvent::DragEnter, mime.get());
    EXPECT_FALSE(zone->isDragging());
}

TEST(ChatDropZoneScreenshotTest, TheOverlayOverAPaneInLightAndDark)
{
    EventBus bus;
    ScreenHolders holders { bus };
    QWidget window;
    window.resize(720, 520);
    MessagesPanel::Inputs inputs;
    Conversation::Fields fields;
    fields.id = QStringLiteral("c-1");
    fields.spaceId = QStringLiteral("s-1");
    fields.name = QStringLiteral("general");
    inputs.conversation = Conversation(fields);
    // A plain label takes the composer's place, since the picture is about the overlay and the
    // pane around it.
    inputs.composer = [](const QString &, AttachmentProvider &, MessagesPanel *) {
        return new QLabel(QStringLiteral("Написать в #general"));
    };
    // The window owns the panel and is declared after the holders, so it is destroyed first and
    // takes the panel with it while the stores are still there.
    auto *pane = new MessagesPanel(*holders.stores.store, *holders.rtc, holders.bus, holders.notifications,
        holders.stores.auth, std::move(inputs), &window);
    pane->resize(window.size());
    window.show();
    QApplication::processEvents();
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")) });
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // No leave or drop follows, so the overlay stays up for both pictures.
    QApplication::sendEvent(pane->dropZone(), &enter);
    ASSERT_TRUE(pane->dropZone()->overlay()->isVisible());
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        QApplication::processEvents();
        saveScreenshot(&window,
            QStringLiteral("drop_overlay_")
                + (brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    // The theme controller is shared by the whole process, so later tests would otherwise run in
    // the dark theme.
    ThemeController::instance().setBrightness(Brightness::light, false);
}
