// Cost of messages with pictures in the painted list at 1280 x 800 offscreen:
// 500 messages with image grids (1 to 5 photos) and GIFs, the photos fetched
// through the real file repository from the loopback file host and decoded at
// cell size. Scrolls from the oldest to the newest and prints the frame
// times, memory, and how many attachment views and decoded pictures stay
// alive (rows far off screen drop theirs). Asserts nothing; not a test.

#include "bench_file_side.h"
#include "bench_registry.h"
#include "bench_support.h"
#include "conversation_store_stack.h"
#include "core/time/clock.h"
#include "fake_session.h"
#include "gif_writer.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/attachments/image_attachment_tile.h"
#include "presentation/widgets/attachments/message_attachments_view.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/main_screen_scroll_mixin.h"
#include "task_probe.h"
#include "wait.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace attachment_grid_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;
using bench_support::rssMiB;

constexpr int kGridMessages = 500;
constexpr int kGridPage = 50;
// The messages share these few files: 500 messages carry 1500 photos and 100 GIFs, drawn from 40
// and 8 distinct ones.
constexpr int kGridPhotos = 40;
constexpr int kGridGifs = 8;

QByteArray photoBytes(int index, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    // The hue turns by 37 degrees per photo and wraps at 360: photo 10 runs from hue 10 to hue
    // 130.
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((index * 37 + 120) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    // Painting has to be finished before the image is read for encoding.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

FileAttachment gridFile(const QString &id, const QString &name, const QString &mime, qint64 size, int w, int h)
{
    // GIFs get the kind "image" too and differ from photos only in their mime type. The pixel size
    // is part of the record, so it is known before a download.
    return FileAttachment(FileAttachment::Fields {
        id, name, mime, size, QStringLiteral("image"), FileAttachmentStatus::ready, w, h, std::nullopt });
}

} // namespace

int run(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so this must come first. A value
    // that is already set wins, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;

    // The file side: links and bytes from the loopback servers.
    BenchFileSide fileSide;
    QList<FileAttachment> photos;
    for (int i = 0; i < kGridPhotos; ++i) {
        // Every fifth photo is a 3200 x 800 strip, the other odd ones are 1600 x 1200 and the
        // other even ones 1200 x 1600. Among the 40 that makes 8 strips, 16 landscape and 16
        // portrait pictures.
        const int w = i % 5 == 0 ? 3200 : (i % 2 ? 1600 : 1200);
        const int h = i % 5 == 0 ? 800 : (i % 2 ? 1200 : 1600);
        const QByteArray bytes = photoBytes(i, w, h);
        // The file host hands out the id, and the attachment must carry the same one for its bytes
        // to be found later.
        const QString id = fileSide.seedFile(
            QStringLiteral("photo%1.jpg").arg(i), "image/jpeg", bytes.size(), FakeHttpServer::Response::bytes(bytes));
        photos << gridFile(id, QStringLiteral("photo%1.jpg").arg(i), QStringLiteral("image/jpeg"), bytes.size(), w, h);
    }
    QList<FileAttachment> gifs;
    for (int i = 0; i < kGridGifs; ++i) {
        QList<GifTestFrame> frames;
        for (int f = 0; f < 6; ++f)
            frames << GifTestFrame { QColor::fromHsv((i * 50 + f * 20) % 360, 200, 200), 80 };
        const QByteArray bytes = writeTestGif(frames, 240, 180);
        const QString id = fileSide.seedFile(
            QStringLiteral("loop%1.gif").arg(i), "image/gif", bytes.size(), FakeHttpServer::Response::bytes(bytes));
        gifs << gridFile(id, QStringLiteral("loop%1.gif").arg(i), QStringLiteral("image/gif"), bytes.size(), 240, 180);
    }
    fileSide.connect(folder.path() + QStringLiteral("/file_cache"));
    NetworkImageCache::Options imageOptions;
    imageOptions.diskCacheBytes = 0;
    imageOptions.memoryBytes = 32 * 1024 * 1024;
    NetworkImageCache images(Clock::instance(), imageOptions);

    // The message side: 500 messages through the store.
    SessionStack session;
    AuthProvider &auth = session.signedInAs(
        User(QStringLiteral("u-2"), QStringLiteral("user2"), QStringLiteral("me@example.com"), true));
    ConversationStoreStack stack(session.bus, &auth);
    // A message depends on its index alone, so asking for the same page twice gives the same
    // content. The signed-in user is u-2, the author of every message with index % 3 == 1; the
    // rest come from u-1 and u-3.
    auto message = [&](int index) {
        Message::Fields f;
        f.id = QStringLiteral("m-%1").arg(index);
        f.conversationId = QStringLiteral("c-1");
        f.msgIndex = index;
        f.authorId = QStringLiteral("u-%1").arg(index % 3 + 1);
        f.authorName = QStringLiteral("user%1").arg(index % 3 + 1);
        // Messages are 170 s apart. The last one, 500 * 170 = 85000 s after the start, falls at
        // 08:36:40 on the next day, so the list spans two dates.
        f.sentAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addSecs(qint64(index) * 170);
        f.status = MessageStatus::sent;
        // Every third message has no text and shows its pictures alone.
        f.text = index % 3 ? QStringLiteral("фото %1").arg(index) : QString();
        // Message 4 gets five photos, starting at 4 * 7 % 40 = 28, so 28 to 32. Message 5 gets
        // only photo 35, and as a multiple of five also GIF 5. No message has more than five
        // attachments.
        const int count = 1 + index % 5;
        for (int i = 0; i < count; ++i)
            f.attachments << photos.at((index * 7 + i) % photos.size());
        if (index % 5 == 0)
            f.attachments << gifs.at(index % gifs.size());
        return Message(std::move(f));
    };
    stack.messageRepository->pages = [&](const MessagePageQuery &query) {
        QList<Message> page;
        // The bound is exclusive and pages run from newest to oldest. Without a bound the page
        // holds 500 down to 451; a bound of 451 gives 450 down to 401. A bound of 1 gives an empty
        // page.
        const int newest = query.beforeMsgIndex.value_or(kGridMessages + 1) - 1;
        for (int i = newest; i > newest - kGridPage && i >= 1; --i)
            page << message(i);
        return page;
    };
    MessagesProvider &store = *stack.messages;
    Conversation::Fields conversation;
    conversation.id = QStringLiteral("c-1");
    conversation.spaceId = QStringLiteral("s-1");
    conversation.name = QStringLiteral("Фото");
    store.setSelectedConversation(Conversation(conversation));
    session.clock.settle();

    QWidget window;
    window.resize(1280, 800);
    MessagesList::Inputs inputs;
    AttachmentViewServices services;
    services.files = fileSide.repository;
    services.images = &images;
    inputs.attachmentViews = services;
    auto *list = new MessagesList(&store, inputs, &window);
    list->resize(1280, 800);
    window.show();
    MainScreenScrollMixin scroll(store, window, nullptr);
    scroll.initScrollHandling();
    scroll.attachList(list);
    // The last row is the oldest end of what is loaded. Jumping there makes the scroll handling
    // ask for the next older page, and settling the clock lets it arrive before the next check.
    while (store.hasMore()) {
        list->jumpToIndex(list->model()->rowCount() - 1, 0.9);
        session.clock.settle();
    }
    // Taken with all messages in the store but before the timed scroll, as the base for the later
    // memory figures.
    const double rssLoaded = rssMiB();
    print(QStringLiteral("loaded %1 messages; rss %2 MiB").arg(store.messages().size()).arg(rssLoaded, 0, 'f', 1));

    auto decodedTiles = [&] {
        int decoded = 0;
        for (ImageAttachmentTile *tile : list->viewport()->findChildren<ImageAttachmentTile *>()) {
            // A GIF tile counts through its view, since it may have no still image. Tiles off
            // screen count too as long as they exist.
            if (!tile->image().isNull() || tile->gifView())
                ++decoded;
        }
        return decoded;
    };
    auto settleLoads = [&] {
        // Lets downloads and decodes of the rows on screen finish (not timed).
        waitUntil(
            [&] {
                // A visible tile holds up the wait while it is loading, or when it is shown but
                // has neither picture nor GIF view yet. A failed decode counts as finished, so one
                // bad picture does not use up the whole wait.
                for (ImageAttachmentTile *tile : list->viewport()->findChildren<ImageAttachmentTile *>()) {
                    if (tile->isVisibleTo(list->viewport()) && tile->state() == ImageAttachmentTile::State::shown
                        && tile->image().isNull() && !tile->gifView() && !tile->decodeFailed())
                        return false;
                    if (tile->isVisibleTo(list->viewport()) && tile->state() == ImageAttachmentTile::State::loading)
                        return false;
                }
                return true;
            },
            2000);
    };

    // One image takes every render, so allocating it is not part of the frame times.
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    std::vector<double> frames;
    int maxViews = 0;
    int maxDecoded = 0;
    double peakRss = rssLoaded;
    list->jumpToIndex(list->model()->rowCount() - 1, 1.0);
    // The wall clock covers the whole loop, including the waits for downloads, so its seconds are
    // far from the sum of the frame times whenever those waits are long.
    QElapsedTimer wall;
    wall.start();
    // Offset 0 is the newest end, so each step of -120 moves towards it from the oldest message.
    while (list->scrollOffset() > 0) {
        timer.restart();
        list->scrollBy(-120);
        list->viewport()->render(&frame);
        frames.push_back(elapsedMs(timer));
        // Runs after the frame time is stored, so waiting for files stays out of it. It also means
        // the next step starts with the visible pictures loaded where possible.
        settleLoads();
        maxViews = std::max(maxViews, list->attachmentViewCount());
        maxDecoded = std::max(maxDecoded, decodedTiles());
        // Memory is read at every twentieth frame only; the reading after the loop covers the
        // frames since the last one.
        if (frames.size() % 20 == 0)
            peakRss = std::max(peakRss, rssMiB());
    }
    peakRss = std::max(peakRss, rssMiB());
    // The percentiles and the worst value, taken from the back, both need the times in ascending
    // order.
    std::sort(frames.begin(), frames.end());
    // The position is cut down to a whole index: with 200 frames the median is entry 99 (99.5) and
    // p95 is entry 189 (189.05). Without frames the result is 0.
    const auto at = [&frames](double q) { return frames.empty() ? 0.0 : frames[size_t(q * (frames.size() - 1))]; };
    print(QStringLiteral("scroll through all: %1 frames in %2 s, median %3 ms, p95 %4 ms, worst %5 ms")
              .arg(frames.size())
              .arg(wall.elapsed() / 1000.0, 0, 'f', 1)
              .arg(at(0.5), 0, 'f', 2)
              .arg(at(0.95), 0, 'f', 2)
              .arg(frames.empty() ? 0.0 : frames.back(), 0, 'f', 2));
    // The downloads figure counts requests for a download link. There are 48 distinct files, so a
    // higher number means that links were asked for again.
    print(QStringLiteral("attachment views alive: at most %1, now %2 (of %3 messages); decoded pictures: at most %4, "
                         "now %5; downloads %6")
              .arg(maxViews)
              .arg(list->attachmentViewCount())
              .arg(kGridMessages)
              .arg(maxDecoded)
              .arg(decodedTiles())
              .arg(fileSide.server.requests(QStringLiteral("file.get_download_url")).size()));
    // The last reading is taken while the window, the list and the caches still exist, so it shows
    // what they hold after the scroll.
    print(QStringLiteral("rss after loading %1 MiB, peak while scrolling %2 MiB, at the end %3 MiB")
              .arg(rssLoaded, 0, 'f', 1)
              .arg(peakRss, 0, 'f', 1)
              .arg(rssMiB(), 0, 'f', 1));
    return 0;
}

} // namespace attachment_grid_bench

QUORVELIN_BENCH(attachment_grid_bench)
