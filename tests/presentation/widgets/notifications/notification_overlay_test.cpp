#include "presentation/widgets/notifications/notification_overlay.h"

#include "domain/events/notification_events.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The window under the layer, as painted with the layer on top.
QImage grabbed(QWidget &window)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window.render(&painter);
    return image;
}

} // namespace

// A message push that passed the filter reaches the layer and shows nothing;
// the layer stops listening when it goes, so a later push finds no stale
// listener.
TEST(NotificationOverlayTest, APushShowsNothingAndTheLayerStopsListeningWhenItGoes)
{
    EventBus bus;
    const int listenersBefore = bus.listenerCount();
    QWidget window;
    window.resize(320, 200);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::darkCyan));
    auto *overlay = new NotificationOverlay(bus, &window);
    overlay->resize(window.size());
    window.show();
    EXPECT_EQ(bus.listenerCount(), listenersBefore + 1);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    const QImage before = grabbed(window);
    bus.publish<IncomingPushMessageEvent>();
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay->findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(grabbed(window), before);

    delete overlay;
    EXPECT_EQ(bus.listenerCount(), listenersBefore);
    bus.publish<IncomingPushMessageEvent>();
}
