/*
 * Plays small generated GIFs in a LoopingGifFile and checks which frame is on screen at which
 * millisecond, and what is shown when a file or a frame cannot be read. The bytes reach the view
 * through a reader set by the test or, for files on disk, through its default reader. Frame delays
 * run on the virtual clock of the fixture, so frames change when a test advances it. The tests
 * recognise a frame by the colour of its centre pixel. The default reader works on a real thread,
 * so tests that use it have to wait in real time and settle the clock as they wait.
 */
#include "presentation/widgets/attachments/looping_gif_file.h"

#include "gif_writer.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Any two of these colours differ by at least 180 in some channel, far more than the tolerance of
// gifSameColor, so one frame cannot pass for another.
const QColor kGifRed(220, 20, 20);
const QColor kGifGreen(20, 200, 20);
const QColor kGifBlue(20, 20, 220);
const QColor kGifYellow(230, 220, 10);
const QColor kGifCyan(10, 210, 220);
const QColor kGifMagenta(210, 10, 200);

// The bytes are taken by value, so they live in the coroutine's own frame and do not depend on the
// caller's copy.
QCoro::Task<std::optional<QByteArray>> gifReadAtOnce(QByteArray bytes)
{
    co_return bytes;
}

// A read that takes `ms` of virtual time.
QCoro::Task<std::optional<QByteArray>> gifReadAfter(qint64 ms, QByteArray bytes)
{
    co_await delay(ms);
    co_return bytes;
}

// Gives an invalid colour while there is no frame, so "nothing shown" stays distinct from every
// real colour.
QColor gifFrameColor(const LoopingGifFile &view)
{
    const QImage frame = view.currentFrame();
    return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
}

// A difference of up to 7 in each channel is accepted. Two invalid colours do not match, so a view
// without a frame fails the check.
bool gifSameColor(const QColor &a, const QColor &b)
{
    return a.isValid() && b.isValid() && qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8
        && qAbs(a.blue() - b.blue()) < 8;
}

class LoopingGifFileTest : public ::testing::Test
{
protected:
    // A shown view over `bytes`, read at once.
    std::unique_ptr<LoopingGifFile> showGif(const QByteArray &bytes)
    {
        auto view = std::make_unique<LoopingGifFile>(
            QStringLiteral("/gifs/a.gif"), ImageFit {}, new QLabel(QStringLiteral("broken")));
        // The reader keeps its own copy of the bytes, because the view holds it after this
        // function has returned.
        view->setFileReader([bytes](QString) { return gifReadAtOnce(bytes); });
        view->resize(40, 40);
        view->show();
        // Lets the read finish and the first frame appear without using up any of its delay. The
        // tests below count their milliseconds from this point.
        clock.settle();
        return view;
    }

    // The colour on screen after each millisecond, as (ms, colour) changes.
    QList<std::pair<qint64, QColor>> watch(const LoopingGifFile &view, qint64 forMs)
    {
        // The clock moves one millisecond at a time, so each change is recorded at its exact time,
        // counted from the start of the call. The colour already on screen at the start is not
        // reported as a change.
        QList<std::pair<qint64, QColor>> changes;
        QColor last = gifFrameColor(view);
        for (qint64 t = 1; t <= forMs; ++t) {
            clock.advance(1);
            const QColor now = gifFrameColor(view);
            if (now != last)
                changes.append({ t, now });
            last = now;
        }
        return changes;
    }

    VirtualClock &clock = _scoped.clock;

private:
    ScopedVirtualClock _scoped;
};

TEST_F(LoopingGifFileTest, OneFrameIsShownWithoutAnyPendingTimer)
{
    auto view = showGif(writeTestGif({ { kGifRed, 500 } }));

    EXPECT_TRUE(gifSameColor(gifFrameColor(*view), kGifRed));
    EXPECT_FALSE(view->isLoading());
    EXPECT_FALSE(view->hasError());
    EXPECT_FALSE(view->hasPendingStep());
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Ten times the frame's own delay: a single frame must stay, with no timer left behind to wake
    // the program up for nothing.
    clock.advance(5000);
    EXPECT_TRUE(gifSameColor(gifFrameColor(*view), kGifRed));
}

TEST_F(LoopingGifFileTest, FramesAdvanceByTheirOwnDelaysAndZeroMeansOneHundred)
{
    struct Case
    {
        const char *name;
        QList<int> delays;
        QList<qint64> expectedChanges; // ms after the first frame
    };
    // The times add up from the first frame. Delays of 50, 200 and 30 give green at 50, blue at
    // 250, red again at 280 and green at 330. With 40, 0 and 40 the zero counts as 100, which
    // gives 40, 140, 180 and 220.
    const QList<Case> cases = {
        { "own delays", { 50, 200, 30 }, { 50, 250, 280, 330 } },
        { "all zero", { 0, 0, 0 }, { 100, 200, 300, 400 } },
        { "one zero", { 40, 0, 40 }, { 40, 140, 180, 220 } },
    };
    const QList<QColor> colors = { kGifRed, kGifGreen, kGifBlue };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<GifTestFrame> frames;
        for (int i = 0; i < c.delays.size(); ++i)
            frames.append({ colors[i], c.delays[i] });
        auto view = showGif(writeTestGif(frames));
        ASSERT_TRUE(gifSameColor(gifFrameColor(*view), kGifRed));

        // Watching stops at the last expected change, so one that comes too early makes the list
        // too long and one that comes late makes it too short.
        const auto changes = watch(*view, c.expectedChanges.last());
        ASSERT_EQ(changes.size(), c.expectedChanges.size());
        // Then the loop starts again from the first frame.
        const QList<QColor> expectedColors = { kGifGreen, kGifBlue, kGifRed, kGifGreen };
        for (int i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].first, c.expectedChanges[i]) << "change " << i;
            EXPECT_TRUE(gifSameColor(changes[i].second, expectedColors[i])) << "change " << i;
        }
    }
}

TEST_F(LoopingGifFileTest, ABadFrameInTheMiddleIsSkippedAndPlayingGoesOn)
{
    // The decoder hands out what it could read of the damaged third frame and
    // then fails every frame after it.
    auto view = showGif(writeTestGif(
        { { kGifRed, 100 }, { kGifGreen, 100 }, { kGifBlue, 100, true }, { kGifYellow, 100 }, { kGifCyan, 100 } }));
    ASSERT_TRUE(gifSameColor(gifFrameColor(*view), kGifRed));
    clock.advance(100);
    ASSERT_TRUE(gifSameColor(gifFrameColor(*view), kGifGreen));
    clock.advance(100);
    // What the decoder makes of a damaged frame is not checked. The image is kept just to show
    // that the next failure leaves it on screen.
    const QImage damaged = view->currentFrame();

    // The fourth frame fails: skipped, the next is tried 16 ms later.
    clock.advance(100);
    EXPECT_FALSE(view->hasError());
    EXPECT_EQ(view->currentFrame(), damaged);
    EXPECT_EQ(clock.nextDueIn(), LoopingGifFile::kSkipFrameMs);
    // The fifth, the last, fails too: the loop starts again 100 ms later.
    clock.advance(LoopingGifFile::kSkipFrameMs);
    EXPECT_FALSE(view->hasError());
    // Counted from the first frame, the failures come at 300 and 316 ms and the loop restarts at
    // 416 ms.
    EXPECT_EQ(clock.nextDueIn(), LoopingGifFile::kRestartAfterFailuresMs);
    clock.advance(LoopingGifFile::kRestartAfterFailuresMs);
    EXPECT_TRUE(gifSameColor(gifFrameColor(*view), kGifRed));
    // Green at its normal time shows that the failures of the last round do not slow down the new
    // one.
    clock.advance(100);
    EXPECT_TRUE(gifSameColor(gifFrameColor(*view), kGifGreen));
    EXPECT_FALSE(view->errorView()->isVisible());
}

TEST_F(LoopingGifFileTest, ChangingThePathWhileTheOldFileIsReadShowsOnlyTheNewFile)
{
    const QByteArray oldGif = writeTestGif({ { kGifRed, 100 }, { kGifGreen, 100 } });
    const QByteArray newGif = writeTestGif({ { kGifBlue, 100 }, { kGifYellow, 100 } });
    LoopingGifFile view(QStringLiteral("/gifs/old.gif"), ImageFit {}, nullptr);
    // The old file's read ends long after the new one's.
    view.setFileReader([&](QString path) {
        // The result depends on the path, so the view must have asked for the new file to show its
        // colours.
        if (path.endsWith(QLatin1String("old.gif")))
            return gifReadAfter(300, oldGif);
        return gifReadAfter(20, newGif);
    });
    view.resize(40, 40);
    view.show();
    clock.advance(10);
    EXPECT_TRUE(view.isLoading());
    EXPECT_TRUE(view.currentFrame().isNull());

    view.setPath(QStringLiteral("/gifs/new.gif"));
    // Ten milliseconds have passed already, so the old read ends about 290 ms into this watch. The
    // 600 ms window covers that moment, and a late result that replaced the new file would show up
    // as red or green.
    const auto changes = watch(view, 600);
    // The new file changes colour at 20, 120, 220 and 320 ms, so the fourth change already lies
    // after the end of the old read.
    ASSERT_GE(changes.size(), 4);
    EXPECT_EQ(changes.first().first, 20);
    for (const auto &change : changes) {
        EXPECT_TRUE(gifSameColor(change.second, kGifBlue) || gifSameColor(change.second, kGifYellow)) << change.first;
    }
}

TEST_F(LoopingGifFileTest, UnplayableFilesShowTheErrorView)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both files are written in blocks of their own, so that QFile closes them and the data is on
    // disk before a view reads it.
    const QString notGif = dir.filePath(QStringLiteral("not.gif"));
    {
        QFile file(notGif);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain text, no picture");
    }
    const QString noFrame = dir.filePath(QStringLiteral("no_frame.gif"));
    {
        // The cut leaves 6 + 7 + 384 = 397 bytes, a valid beginning of a GIF with no picture in
        // it.
        QFile file(noFrame);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Header, screen and colour table, cut before the first frame.
        file.write(writeTestGif({ { kGifRed, 100 } }).left(6 + 7 + 3 * 128));
    }
    struct Case
    {
        const char *name;
        QString path;
    };
    const QList<Case> cases = {
        { "missing file", dir.filePath(QStringLiteral("missing.gif")) },
        { "not a picture", notGif },
        { "no frame", noFrame },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *errorView = new QLabel(QStringLiteral("broken"));
        LoopingGifFile view(c.path, ImageFit {}, errorView);
        view.resize(40, 40);
        view.show();
        // The default reader works on another thread.
        ASSERT_TRUE(waitUntil([&] {
            // The read ends on another thread, but what the view does with the result may wait on
            // the virtual clock, so the clock is settled on each try.
            clock.settle();
            return !view.isLoading();
        }));
        EXPECT_TRUE(view.hasError());
        EXPECT_TRUE(errorView->isVisible());
        EXPECT_TRUE(view.currentFrame().isNull());
        // An unplayable file is final: no further step is scheduled to try it again.
        EXPECT_FALSE(view.hasPendingStep());
    }
}

TEST_F(LoopingGifFileTest, AFileOnDiskPlaysThroughTheDefaultReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("two.gif"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeTestGif({ { kGifCyan, 70 }, { kGifMagenta, 70 } }));
    }
    LoopingGifFile view(path, ImageFit {}, nullptr);
    view.resize(40, 40);
    view.show();
    // Settling does not move virtual time forward, so however long the real read takes, the first
    // frame still has its full 70 ms ahead of it.
    ASSERT_TRUE(waitUntil([&] {
        clock.settle();
        return !view.isLoading();
    }));
    EXPECT_TRUE(gifSameColor(gifFrameColor(view), kGifCyan));
    clock.advance(70);
    EXPECT_TRUE(gifSameColor(gifFrameColor(view), kGifMagenta));
}

} // namespace
