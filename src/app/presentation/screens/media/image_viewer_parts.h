#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>

class AttachmentProgressRing;
class ClockTween;
class LoopingGifFile;
class Spinner;

// Pieces of the full-window image viewer.

namespace image_viewer {
inline constexpr double kMinScale = 1.0;
inline constexpr double kMaxScale = 5.0;
inline constexpr double kScaleStep = 0.5;
inline constexpr double kDoubleTapScale = 2.0;
// Above this the page counts as zoomed: drags pan instead of paging or dismissing.
inline constexpr double kZoomedAbove = 1.001;
inline constexpr int kMaxDecode = 2560;
inline constexpr double kBoxWidth = 0.85;
inline constexpr double kBoxHeight = 0.75;
inline constexpr double kDismissDistance = 120;
inline constexpr double kDismissSpeed = 700;
inline constexpr double kBackdropFadeDistance = 220;
inline constexpr double kBackdropMinFade = 0.55;
inline constexpr qint64 kLayerFadeMs = 120;
inline constexpr qint64 kBarsFadeMs = 180;
inline constexpr qint64 kSpringBackMs = 180;
inline constexpr qint64 kPagerMs = 220;
inline constexpr qint64 kArrowFadeMs = 200;
inline constexpr int kArrowWidth = 60;
inline constexpr int kBrokenIconSize = 64;
inline constexpr int kSpinnerSize = 32;
inline constexpr int kRingSize = 56;

// Black backdrop opacity for a dismiss drag of `dragOffset` pixels.
double backdropOpacity(double dragOffset);
// The largest axis scale of a page transform.
double transformScale(const QTransform &transform);
// The transform zoomed to `scale` keeping the centre of a `size` window in
// place; identity at 1.0 and below; unchanged when it has no scale.
QTransform zoomedAboutCentre(const QTransform &transform, double scale, QSizeF size);
// The image box of a page: 85 % of its width and 75 % of its height, centred.
QRectF imageBox(QSizeF pageSize);
// Decoded-size limit for a page of `pageSize`: the longer side of the box on
// the device's pixels, at most kMaxDecode; `limitsWidth` says which side it caps.
struct DecodeLimit
{
    int pixels = 0;
    bool limitsWidth = true;
};
DecodeLimit decodeLimit(QSizeF pageSize, qreal devicePixelRatio);
// Reads `path` no larger than `limit` (never enlarged); null when it fails.
QImage decodeImage(const QString &path, DecodeLimit limit);
} // namespace image_viewer

// An icon button of the viewer's bars: white icon, the label as tooltip and
// accessible name, dimmed while disabled.
class ImageViewerIconButton : public QPushButton
{
    Q_OBJECT
public:
    ImageViewerIconButton(const QString &icon, const QString &label, QWidget *parent = nullptr);

    QString iconName() const { return _icon; }
    QSize sizeHint() const override { return { 40, 40 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _icon;
};

// A bar at the top or bottom edge on a dark gradient. Clicks and drags on it
// stay on it: they neither close the viewer nor start a dismiss.
class ImageViewerBar : public QWidget
{
    Q_OBJECT
public:
    enum class Edge { top, bottom };

    ImageViewerBar(Edge edge, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    Edge _edge;
};

// A strip at the left or right edge that pages on a click; invisible until
// the pointer is over it.
class ImageViewerArrow : public QWidget
{
    Q_OBJECT
public:
    enum class Side { left, right };

    ImageViewerArrow(Side side, std::function<void()> onTap, QWidget *parent = nullptr);

    double opacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    Side _side;
    std::function<void()> _onTap;
    ClockTween *_hover = nullptr;
};

// Download progress of a page: a small spinner when no progress is known, an
// indeterminate ring before the first bytes, then a ring with "N%".
class ImageViewerProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageViewerProgressView(QWidget *parent = nullptr);

    // nullopt: the image has no progress to report (address images).
    void setProgress(std::optional<double> progress);
    QString text() const { return _text; }
    bool isDeterminate() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Spinner *_spinner = nullptr;
    AttachmentProgressRing *_ring = nullptr;
    QString _text;
};

// One page: the progress view while its file comes, then the picture (or a
// looping GIF) fitted into the image box and drawn through the page's zoom
// transform, or the broken-image icon. Input goes to the viewer.
class ImageViewerPage : public QWidget
{
    Q_OBJECT
public:
    enum class State { loading, decoding, shown, broken };

    ImageViewerPage(int index, bool gif, QWidget *parent = nullptr);

    int index() const { return _index; }
    State state() const { return _state; }
    bool isGif() const { return _isGif; }
    LoopingGifFile *gif() const { return _gif; }
    ImageViewerProgressView *progressView() const { return _progress; }
    QImage image() const { return _image; }

    void setProgress(std::optional<double> progress);
    // The local file: empty when it could not be had. Decodes no larger than
    // `limit` off the UI thread.
    void setPath(const QString &path, image_viewer::DecodeLimit limit);
    void setZoom(const QTransform &transform);
    // Where the picture is drawn, in page coordinates; empty without one.
    QRectF pictureRect() const;

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> decode(QPointer<ImageViewerPage> self, QString path, image_viewer::DecodeLimit limit);
    void setState(State state);
    void placeChildren();

    int _index;
    bool _isGif;
    State _state = State::loading;
    QTransform _zoom;
    QImage _image;
    LoopingGifFile *_gif = nullptr;
    ImageViewerProgressView *_progress = nullptr;
};
