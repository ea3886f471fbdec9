// Cost of the full-window image viewer over 50 photos of 6000 x 4000: each
// photo comes through the real file repository from the loopback file host
// and is decoded no larger than its box on screen. Opens the viewer in a
// 1920 x 1080 window, waits for the first picture, then pages to the last
// photo and back, one key press whenever the current picture is on screen.
// Prints the time to the first picture, the time each page needed to show
// its picture, and the resident memory at its peak. Asserts nothing; not a test.

#include "bench_file_side.h"
#include "bench_registry.h"
#include "bench_support.h"
#include "presentation/screens/media/image_viewer_layer.h"
#include "presentation/screens/media/image_viewer_parts.h"
#include "presentation/screens/media/image_viewer_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace image_viewer_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;
using bench_support::rssMiB;

constexpr int kViewerPhotos = 50;
constexpr int kViewerPhotoWidth = 6000;
constexpr int kViewerPhotoHeight = 4000;

// The kernel's high-water mark of resident memory (VmHWM), in MiB.
double peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts a new high-water mark from the current resident memory.
void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

bool writePhoto(const QString &path)
{
    QImage image(kViewerPhotoWidth, kViewerPhotoHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, kViewerPhotoWidth, kViewerPhotoHeight);
    gradient.setColorAt(0, QColor(0x1e, 0x3a, 0x8a));
    gradient.setColorAt(0.6, QColor(0xf9, 0x73, 0x16));
    gradient.setColorAt(1, QColor(0x14, 0x53, 0x2d));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(0xfd, 0xe0, 0x47));
    painter.drawEllipse(QPointF(4000, 1800), 600, 600);
    painter.end();
    return image.save(path, "JPG", 85);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5)));
}

} // namespace

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;

    // One 6000 x 4000 JPEG on disk, served under 50 file ids.
    const QString photoPath = folder.filePath(QStringLiteral("photo.jpg"));
    if (!writePhoto(photoPath)) {
        print(QStringLiteral("could not write the photo"));
        return 1;
    }
    const qint64 photoSize = QFileInfo(photoPath).size();
    BenchFileSide fileSide;
    fileSide.connect(folder.path() + QStringLiteral("/file_cache"));

    QList<ViewableImage> photos;
    for (int i = 0; i < kViewerPhotos; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(1000 + i);
        const QString id = fileSide.seedFile(name, "image/jpeg", photoSize, FakeHttpServer::Response::file(photoPath));
        FileAttachment::Fields fields;
        fields.fileId = id;
        fields.fileName = name;
        fields.mimeType = QStringLiteral("image/jpeg");
        fields.fileSize = photoSize;
        fields.fileType = QStringLiteral("image");
        fields.status = FileAttachmentStatus::ready;
        fields.width = kViewerPhotoWidth;
        fields.height = kViewerPhotoHeight;
        photos.append(FileViewableImage { FileAttachment(fields), fileSide.repository });
    }

    QWidget window;
    window.resize(1920, 1080);
    window.show();
    waitUntil([] { return false; }, 100);
    const double rssBefore = rssMiB();
    resetPeakRss();
    print(QStringLiteral("photo %1 x %2, %3 KB; window 1920 x 1080; rss before opening %4 MiB")
              .arg(kViewerPhotoWidth)
              .arg(kViewerPhotoHeight)
              .arg(photoSize / 1024)
              .arg(rssBefore, 0, 'f', 1));

    AttachmentViewServices services;
    services.files = fileSide.repository;
    QElapsedTimer opening;
    opening.start();
    auto shown = startTask(ImageViewerScreen::showViewables(&window, photos, 0, services));
    auto *layer = qobject_cast<ImageViewerLayer *>(ModalHost::topModal(&window));
    if (!layer) {
        print(QStringLiteral("the viewer did not open"));
        return 1;
    }
    auto pictureOn = [&](int index) {
        ImageViewerPage *page = layer->page(index);
        return page
            && (page->state() == ImageViewerPage::State::shown || page->state() == ImageViewerPage::State::broken);
    };
    waitUntil([&] { return pictureOn(0); }, 60000);
    const double firstFrame = elapsedMs(opening);
    const QSize decoded = layer->page(0)->image().size();
    print(QStringLiteral("time to the first picture %1 ms (link, download of %2 KB, decode to %3 x %4)")
              .arg(firstFrame, 0, 'f', 1)
              .arg(photoSize / 1024)
              .arg(decoded.width())
              .arg(decoded.height()));

    // Pages forward to the last photo and back to the first.
    std::vector<double> pageTimes;
    double sampledPeak = rssMiB();
    auto page = [&](int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::sendEvent(layer, &press);
        const int index = layer->currentIndex();
        waitUntil([&] { return pictureOn(index); }, 60000);
        pageTimes.push_back(elapsedMs(timer));
        sampledPeak = std::max(sampledPeak, rssMiB());
    };
    QElapsedTimer paging;
    paging.start();
    for (int i = 1; i < kViewerPhotos; ++i)
        page(Qt::Key_Right);
    for (int i = kViewerPhotos - 2; i >= 0; --i)
        page(Qt::Key_Left);
    const double pagingMs = elapsedMs(paging);
    waitUntil([] { return false; }, 300);
    int pagesAlive = 0;
    for (int i = 0; i < kViewerPhotos; ++i)
        pagesAlive += layer->page(i) ? 1 : 0;

    print(QStringLiteral("paged %1 times in %2 ms; picture on screen after a key: median %3 ms, p95 %4 ms, worst %5 ms")
              .arg(pageTimes.size())
              .arg(pagingMs, 0, 'f', 0)
              .arg(percentile(pageTimes, 0.5), 0, 'f', 1)
              .arg(percentile(pageTimes, 0.95), 0, 'f', 1)
              .arg(percentile(pageTimes, 1.0), 0, 'f', 1));
    print(QStringLiteral("pages alive at the end %1; rss peak %2 MiB (sampled %3 MiB), at the end %4 MiB")
              .arg(pagesAlive)
              .arg(peakRssMiB(), 0, 'f', 1)
              .arg(sampledPeak, 0, 'f', 1)
              .arg(rssMiB(), 0, 'f', 1));

    layer->closeScreen();
    waitUntil([&] { return shown.done(); }, 5000);
    return 0;
}

} // namespace image_viewer_bench

QUORVELIN_BENCH(image_viewer_bench)
