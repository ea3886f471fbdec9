#pragma once

#include "presentation/screens/media/image_viewer_screen.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QHash>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QTransform>

#include <optional>

class ClockTween;
class ImageViewerArrow;
class ImageViewerBar;
class ImageViewerPage;
class QLabel;
class QPushButton;
class Timer;

// The full-window layer of the image viewer: one page per image, paged by the
// arrows, keys and horizontal drags, zoomed and panned per page, closed by a
// vertical fling, a click on the backdrop, Escape or the close button.
class ImageViewerLayer : public ModalPopup
{
    Q_OBJECT

public:
    // Two clicks closer than this are a double click; a single click waits for it.
    static constexpr qint64 kDoubleTapMs = 300;
    // Movement before a press becomes a drag.
    static constexpr int kDragSlop = 8;

    ImageViewerLayer(
        QList<ViewableImage> images, int initialIndex, AttachmentViewServices services, QWidget *parent = nullptr);

    int currentIndex() const { return _currentIndex; }
    double scale() const { return _scale; }
    bool chromeVisible() const { return _chromeVisible; }
    bool isDragging() const { return _isDragging; }
    double dragOffset() const;
    double backdropOpacity() const;
    QTransform pageTransform(int index) const { return _transforms.value(index); }
    // The page widget of `index` while it is built (the current page and its neighbours).
    ImageViewerPage *page(int index) const { return _pages.value(index); }
    bool isClosing() const { return _closing; }

    void closeScreen();
    void goToPrevious();
    void goToNext();
    void zoomIn();
    void zoomOut();
    void setScale(double scale);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void opened() override;
    QRect placement(const QRect &area) const override { return area; }

private:
    enum class Gesture { none, pending, dismiss, page, pan, ignored };

    void futureFor(int index);
    static QCoro::Task<> load(QPointer<ImageViewerLayer> self, ViewableImage image, int index);
    void onPageChanged(int index);
    void animatePagerTo(int index);
    void buildPages();
    void layoutPages();
    void setTransformFor(int index, const QTransform &transform);
    void panBy(QPointF delta);
    // Zooms by `factor` (wheel, pinch) keeping the point `at` in place.
    void zoomAt(QPointF at, double factor);
    void onTap(QPointF position);
    double releaseSpeed(bool vertical) const;
    void endDismiss();
    void endPageDrag();
    void refresh();
    void refreshChrome();
    void setOpacityFor(QWidget *widget, double opacity);
    void beginFade();
    void endFade();
    bool isFading() const { return !_fadePicture.isNull(); }
    QString displayName(int index) const;
    QString mimeType(int index) const;
    bool isGifAt(int index) const;
    void download();
    void reveal();

    QList<ViewableImage> _images;
    AttachmentViewServices _services;
    int _currentIndex = 0;
    double _scale = 1.0;
    bool _chromeVisible = true;
    bool _isDragging = false;
    bool _closing = false;
    QHash<int, QTransform> _transforms;
    // Each page is fetched once; nullopt while pending, empty on failure.
    QHash<int, std::optional<QString>> _paths;
    QHash<int, double> _progress;
    QHash<int, ImageViewerPage *> _pages;

    // The pager's position in pages, the dismiss offset, the bars and the
    // whole layer, each moving on the process clock.
    ClockTween *_pager = nullptr;
    ClockTween *_drag = nullptr;
    ClockTween *_bars = nullptr;
    ClockTween *_fade = nullptr;
    // While the layer fades in or out it paints a picture of itself, its
    // children hidden: opacity effects nested in one another do not paint.
    QPixmap _fadePicture;

    Gesture _gesture = Gesture::none;
    QPointF _pressPosition;
    QPointF _lastPosition;
    double _pagerAtPress = 0;
    struct Sample
    {
        qint64 ms;
        QPointF position;
    };
    QList<Sample> _samples;
    Timer *_tapTimer = nullptr;
    QPointF _tapPosition;

    ImageViewerBar *_topBar = nullptr;
    ImageViewerBar *_bottomBar = nullptr;
    ImageViewerArrow *_previousArrow = nullptr;
    ImageViewerArrow *_nextArrow = nullptr;
    QLabel *_nameLabel = nullptr;
    QLabel *_sizeLabel = nullptr;
    QLabel *_counterLabel = nullptr;
    QLabel *_zoomLabel = nullptr;
    QPushButton *_closeButton = nullptr;
    QPushButton *_zoomOutButton = nullptr;
    QPushButton *_zoomInButton = nullptr;
    QPushButton *_downloadButton = nullptr;
    QPushButton *_revealButton = nullptr;
};
