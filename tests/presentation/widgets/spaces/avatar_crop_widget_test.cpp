// The crop view: its layout and zoom rules, and what "Подтвердить" renders.
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/users/avatar_crop_widget.h"
#include "presentation/widgets/users/image_picker.h"

#include "screenshot.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A picture whose left half is red and right half blue.
QByteArray halves(int width, int height, const char *format = "PNG")
{
    // RGB32 has no alpha channel, so the source is fully opaque, and transparency found later in a
    // cropped PNG comes from the crop itself.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    // The right half takes width - width / 2, so an odd width leaves no unpainted column: 5 pixels
    // split into 2 red and 3 blue.
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    // The painter is ended before the image is encoded, so that drawing is complete when save()
    // reads the pixels.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Stands in for the real view when encoding must fail. The inherited constructor takes the same
// arguments, so loading and layout run as usual and the one difference is the empty result.
class FailingEncoder : public AvatarCropWidget
{
public:
    using AvatarCropWidget::AvatarCropWidget;

protected:
    QByteArray encodePng(const QImage &) const override { return {}; }
};

// Holds a light 420 x 460 window and records what the crop view reports: finished PNGs go to
// cropped, cancellations to the cancelled counter. Deferred work runs when a test advances the
// virtual clock.
class AvatarCropWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        window.resize(420, 460);
        new QVBoxLayout(&window);
    }

    // The window is the parent and deletes the view, so tests keep the returned pointer without
    // owning it. The callbacks capture the fixture and write to its two records.
    AvatarCropWidget *make(QByteArray bytes)
    {
        // 200 is the side of the crop circle in view coordinates and 512 the side of the rendered
        // PNG.
        auto *crop = new AvatarCropWidget(
            std::move(bytes), 200, 512, [this](QByteArray png) { cropped << png; }, [this] { ++cancelled; }, &window);
        window.layout()->addWidget(crop);
        return crop;
    }

    // Declared before the window, so the virtual clock is in place before a widget exists and
    // outlives the window with its views.
    ScopedVirtualClock time;
    QWidget window;
    QList<QByteArray> cropped;
    int cancelled = 0;
};

} // namespace

TEST_F(AvatarCropWidgetTest, PictureCoversTheCircleAndZoomKeepsTheCentre)
{
    struct Case
    {
        QSize picture;
        QSizeF layout;
    };
    // The picture is scaled until its shorter side fills the circle. For 100 x 50 the factor is
    // 200 / 50 = 4, giving 400 x 200.
    for (const Case &c : { Case { { 400, 200 }, { 400, 200 } }, Case { { 200, 400 }, { 200, 400 } },
             Case { { 200, 200 }, { 200, 200 } }, Case { { 100, 50 }, { 400, 200 } } }) {
        SCOPED_TRACE(c.picture.width());
        EXPECT_EQ(AvatarCropWidget::coverLayout(c.picture, 200), c.layout);
    }

    AvatarCropWidget *crop = make(halves(400, 200));
    ASSERT_TRUE(crop->isReady());
    EXPECT_EQ(crop->layoutSize(), QSizeF(400, 200));
    EXPECT_EQ(crop->zoom(), 1.0);

    // The slider zooms about the centre: the picture point (100, 100) stays under it.
    crop->slider()->setValue(200);
    // At zoom 2 the picture point 100 lands at 2 * 100 + offset, so the offset must be -100 to
    // keep it at 100.
    EXPECT_DOUBLE_EQ(crop->zoom(), 2.0);
    EXPECT_DOUBLE_EQ(crop->transform().dx(), -100);
    EXPECT_DOUBLE_EQ(crop->transform().dy(), -100);

    // The wheel stops at 4 and at 1, and the slider follows.
    for (int i = 0; i < 30; ++i)
        crop->zoomAt(1.1, QPointF(100, 100));
    // Unbounded, thirty steps of 1.1 from zoom 2 would reach about 35. The slider counts in
    // hundredths, so 4.0 reads as 400.
    EXPECT_DOUBLE_EQ(crop->zoom(), 4.0);
    EXPECT_EQ(crop->slider()->value(), 400);
    for (int i = 0; i < 40; ++i)
        crop->zoomAt(1 / 1.1, QPointF(30, 170));
    // The focus is off centre this time, which shows that the lower bound does not depend on where
    // the pointer is.
    EXPECT_DOUBLE_EQ(crop->zoom(), 1.0);
    EXPECT_EQ(crop->slider()->value(), 100);

    // A touchpad pinch zooms too, within the same bounds.
    const auto pinch = [&](qreal value) {
        // The gesture value is a change in scale: 0.5 at zoom 1 gives 1.5.
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100),
            QPointF(100, 100), QPointF(100, 100), value, QPointF(), 0);
        QCoreApplication::sendEvent(crop->cropArea(), &event);
    };
    pinch(0.5);
    EXPECT_DOUBLE_EQ(crop->zoom(), 1.5);
    EXPECT_EQ(crop->slider()->value(), 150);
    for (int i = 0; i < 6; ++i)
        pinch(0.5);
    EXPECT_DOUBLE_EQ(crop->zoom(), 4.0);
    for (int i = 0; i < 6; ++i)
        pinch(-0.5);
    EXPECT_DOUBLE_EQ(crop->zoom(), 1.0);
    EXPECT_EQ(crop->slider()->value(), 100);

    // Dragging stops at the picture's edges: no empty margin inside the circle.
    crop->panBy(QPointF(-1000, -1000));
    // At zoom 1 the picture is 400 wide over a circle of 200, so dx may run from -200 to 0. Its
    // height equals the circle's, so dy has no room and stays 0.
    EXPECT_DOUBLE_EQ(crop->transform().dx(), -200);
    EXPECT_DOUBLE_EQ(crop->transform().dy(), 0);
    crop->panBy(QPointF(500, 0));
    EXPECT_DOUBLE_EQ(crop->transform().dx(), 0);
}

TEST_F(AvatarCropWidgetTest, ConfirmRendersTheCircleOnceAsA512PixelPng)
{
    AvatarCropWidget *crop = make(halves(400, 200));
    window.show();

    // Untouched: the top-left 200 x 200 of the laid-out picture, which is all red.
    QTest::mouseClick(crop->confirmButton(), Qt::LeftButton);
    // The second click comes while the first render is still pending. It must not start another,
    // hence the single result counted below.
    QTest::mouseClick(crop->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(crop->confirmButton()->isEnabled());
    EXPECT_FALSE(crop->cancelButton()->isEnabled());
    EXPECT_TRUE(crop->confirmSpinner()->isBusy()) << "the confirm button shows its progress";
    // Advancing by zero runs the deferred render. Until here the view is busy, which is what the
    // checks above rely on.
    time.clock.advance(0);
    ASSERT_EQ(cropped.size(), 1);
    EXPECT_TRUE(crop->confirmButton()->isEnabled());
    EXPECT_FALSE(crop->confirmSpinner()->isBusy());
    EXPECT_EQ(crop->confirmButton()->text(), QStringLiteral("Подтвердить"));
    QImage out = QImage::fromData(cropped.first(), "PNG");
    ASSERT_EQ(out.size(), QSize(512, 512));
    // The output centre is circle point (100, 100), thus picture x = 100, left of the colour
    // border at 200. Comparing with qRgb also requires full opacity.
    EXPECT_EQ(out.pixel(256, 256), qRgb(255, 0, 0));
    // Even (40, 40) lies outside: it is 216 * 1.414, about 305 pixels, from the centre, while the
    // radius is 256.
    for (const QPoint corner : { QPoint(0, 0), QPoint(511, 0), QPoint(0, 511), QPoint(511, 511), QPoint(40, 40) })
        EXPECT_EQ(out.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    // This point is 244 pixels above the centre, just inside the radius of 256.
    EXPECT_EQ(out.pixelColor(256, 12).alpha(), 255);

    // Dragged to the right half: blue.
    crop->panBy(QPointF(-200, 0));
    crop->capture();
    time.clock.advance(0);
    ASSERT_EQ(cropped.size(), 2);
    out = QImage::fromData(cropped.last(), "PNG");
    // With dx at -200 the circle's centre shows picture x = 300, in the blue half.
    EXPECT_EQ(out.pixel(256, 256), qRgb(0, 0, 255));

    QTest::mouseClick(crop->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
}

TEST_F(AvatarCropWidgetTest, FailuresShowTheirNoticeAndKeepOrEndTheView)
{
    window.show();
    // The 200 x 200 picture itself is valid, so the failure can come from the encoder alone.
    auto *failing = new FailingEncoder(
        halves(200, 200), 200, 512, [this](QByteArray png) { cropped << png; }, [this] { ++cancelled; }, &window);
    window.layout()->addWidget(failing);
    failing->capture();
    time.clock.advance(0);
    // An empty encoding must not reach the caller as a finished picture. The view stays, with its
    // button enabled for another try.
    EXPECT_TRUE(cropped.isEmpty());
    ASSERT_TRUE(SnackBarHost::of(&window)->current());
    EXPECT_EQ(SnackBarHost::of(&window)->current()->text(), "Не удалось обрезать изображение");
    EXPECT_TRUE(failing->confirmButton()->isEnabled());
    time.clock.advance(4000);
    EXPECT_FALSE(SnackBarHost::of(&window)->current());

    // Bytes that are no picture: the notice, and the caller is told to cancel.
    make(QByteArray("not a picture"));
    time.clock.advance(0);
    // One cancellation in total also shows that the failed encoding above did not cancel.
    EXPECT_EQ(cancelled, 1);
    ASSERT_TRUE(SnackBarHost::of(&window)->current());
    EXPECT_EQ(SnackBarHost::of(&window)->current()->text(), "Не удалось обработать изображение");
}

// A picked file larger than 1024 pixels comes back scaled to fit; a smaller one as it is.
TEST_F(AvatarCropWidgetTest, PickedPicturesAreScaledDownTo1024)
{
    QTemporaryDir dir;
    struct Case
    {
        QSize size;
        const char *format;
        QSize expected;
        bool unchanged;
    };
    // The longer side is brought to 1024 and the other follows: 2048 to 1024 halves 800 to 400.
    // The third picture already fits.
    for (const Case &c : { Case { { 3000, 1500 }, "JPEG", { 1024, 512 }, false },
             Case { { 800, 2048 }, "PNG", { 400, 1024 }, false }, Case { { 640, 480 }, "PNG", { 640, 480 }, true } }) {
        SCOPED_TRACE(c.size.width());
        const QByteArray original = halves(c.size.width(), c.size.height(), c.format);
        // The .img suffix does not reveal whether the content is JPEG or PNG.
        const QString path = dir.filePath(QStringLiteral("p%1.img").arg(c.size.width()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
        // Closing flushes the bytes, so that readScaled finds the whole picture on disk.
        file.close();
        const QByteArray read = ImagePicker::readScaled(path);
        EXPECT_EQ(QImage::fromData(read).size(), c.expected);
        // Equal bytes, not just equal size, show that a small picture is passed on without being
        // encoded again.
        EXPECT_EQ(read == original, c.unchanged);
    }
    EXPECT_THROW(ImagePicker::readScaled(dir.filePath(QStringLiteral("missing.png"))), std::exception);
}
