// The full-window image viewer: opening, paging, the counter, keys and zoom.
#include "presentation/screens/media/image_viewer_screen.h"

#include "../../../data/file_transfer_fixture.h"

#include "presentation/screens/media/image_viewer_layer.h"
#include "qstring_printer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

using file_transfer::FileTransferFixture;

class ImageViewerScreenTest : public FileTransferFixture
{
protected:
    void SetUp() override
    {
        FileTransferFixture::SetUp();
        window.resize(960, 600);
        window.show();
    }

    void TearDown() override
    {
        if (ImageViewerLayer *open = layer())
            open->closeScreen();
        flushDeletes();
        FileTransferFixture::TearDown();
    }

    ImageViewerLayer *layer() const { return qobject_cast<ImageViewerLayer *>(ModalHost::topModal(&window)); }

    static QList<ViewableImage> memes(int count)
    {
        QList<ViewableImage> images;
        for (int i = 0; i < count; ++i)
            images.append(UrlViewableImage { QStringLiteral("https://media.example/%1.png").arg(i),
                QStringLiteral("m%1").arg(i), QStringLiteral("image/png") });
        return images;
    }

    TaskProbe<void> show(QList<ViewableImage> images, int index)
    {
        auto probe = startTask(ImageViewerScreen::showViewables(&window, std::move(images), index, services));
        time.clock.settle();
        return probe;
    }

    void press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(layer(), &event);
        time.clock.settle();
    }

    QString text(const char *name) const { return layer()->findChild<QLabel *>(QLatin1String(name))->text(); }
    bool shown(const char *name) const { return !layer()->findChild<QWidget *>(QLatin1String(name))->isHidden(); }
    QPushButton *button(const char *name) const { return layer()->findChild<QPushButton *>(QLatin1String(name)); }

    QWidget window;
    AttachmentViewServices services;
};

TEST_F(ImageViewerScreenTest, AnEmptyListShowsNothingAndCompletesAtOnce)
{
    auto probe = show({}, 0);
    EXPECT_TRUE(probe.done());
    EXPECT_EQ(layer(), nullptr);
}

TEST_F(ImageViewerScreenTest, TheStartIndexIsClampedIntoTheList)
{
    struct Case
    {
        int index;
        QString counter;
    };
    for (const Case &c : { Case { -3, QStringLiteral("1 / 3") }, Case { 7, QStringLiteral("3 / 3") },
             Case { 1, QStringLiteral("2 / 3") } }) {
        SCOPED_TRACE(c.index);
        auto probe = show(memes(3), c.index);
        ASSERT_NE(layer(), nullptr);
        EXPECT_EQ(text("imageViewerCounter"), c.counter);
        press(Qt::Key_Escape);
        EXPECT_TRUE(probe.done());
        flushDeletes();
    }
}

TEST_F(ImageViewerScreenTest, KeysPageWithoutWrappingAndArrowsFollowTheEnds)
{
    auto probe = show(memes(3), 0);
    EXPECT_FALSE(shown("imageViewerPrevious"));
    EXPECT_TRUE(shown("imageViewerNext"));
    press(Qt::Key_Left);
    EXPECT_EQ(layer()->currentIndex(), 0);
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_EQ(layer()->currentIndex(), 2);
    EXPECT_EQ(text("imageViewerCounter"), QStringLiteral("3 / 3"));
    EXPECT_TRUE(shown("imageViewerPrevious"));
    EXPECT_FALSE(shown("imageViewerNext"));
    EXPECT_FALSE(probe.done());
}

TEST_F(ImageViewerScreenTest, ASingleImageHasNoCounterNoArrowsAndIgnoresArrowKeys)
{
    auto probe = show(memes(1), 0);
    EXPECT_FALSE(shown("imageViewerCounter"));
    EXPECT_FALSE(shown("imageViewerPrevious"));
    EXPECT_FALSE(shown("imageViewerNext"));
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    EXPECT_EQ(layer()->currentIndex(), 0);
    EXPECT_FALSE(probe.done());
}

TEST_F(ImageViewerScreenTest, AnEmptyTitleShowsMem)
{
    auto probe = show({ UrlViewableImage { QStringLiteral("https://media.example/a.gif"), QString(), QString() } }, 0);
    EXPECT_EQ(text("imageViewerName"), QStringLiteral("Мем"));
    EXPECT_FALSE(shown("imageViewerSize"));
}

TEST_F(ImageViewerScreenTest, ZoomStopsAtItsLimitsAndEachPageKeepsItsZoom)
{
    auto probe = show(memes(2), 0);
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("100%"));
    EXPECT_FALSE(button("imageViewerZoomOut")->isEnabled());
    for (int i = 0; i < 10; ++i)
        button("imageViewerZoomIn")->click();
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("500%"));
    EXPECT_FALSE(button("imageViewerZoomIn")->isEnabled());
    button("imageViewerZoomOut")->click();
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("450%"));

    press(Qt::Key_Right);
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("100%"));
    press(Qt::Key_Left);
    EXPECT_EQ(text("imageViewerZoom"), QStringLiteral("450%"));
    EXPECT_TRUE(button("imageViewerZoomOut")->isEnabled());
}

} // namespace
