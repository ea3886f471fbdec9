#pragma once

#include "presentation/widgets/attachments/image_fit.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

// Small pieces the attachment tiles are made of.

// A round control with a symbol, tapped with the left button. A transparent
// fill leaves only the symbol.
class AttachmentRoundButton : public QWidget
{
    Q_OBJECT
public:
    AttachmentRoundButton(
        const QString &symbol, int symbolSize, int diameter, std::function<void()> onTap, QWidget *parent = nullptr);

    QString symbol() const { return _symbol; }
    void setColors(const QColor &symbol, const QColor &fill);
    // A rounded rectangle instead of a circle (a control over a whole tile).
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _symbol;
    int _symbolSize;
    QColor _symbolColor = Qt::white;
    QColor _fill = Qt::black;
    qreal _cornerRadius = -1;
    bool _pressed = false;
    std::function<void()> _onTap;
};

// A circle that fills clockwise with the upload progress.
class AttachmentProgressRing : public QWidget
{
    Q_OBJECT
public:
    AttachmentProgressRing(int diameter, qreal stroke, QWidget *parent = nullptr);

    void setProgress(double progress);
    double progress() const { return _progress; }
    // White unless set (the ring mostly sits on pictures).
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal _stroke;
    double _progress = 0;
    QColor _color = Qt::white;
};

// A picture with rounded corners on the secondary background: empty while
// loading, an image symbol when it could not be loaded.
class AttachmentPicture : public QWidget
{
    Q_OBJECT
public:
    enum class State { loading, shown, failed };

    explicit AttachmentPicture(ImageFit fit, QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void setFailed();
    void setFit(ImageFit fit);
    State state() const { return _state; }
    QImage image() const { return _image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ImageFit _fit;
    QImage _image;
    State _state = State::loading;
};

// The tile-sized stand-in for a picture that cannot be shown.
class AttachmentPicturePlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit AttachmentPicturePlaceholder(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

namespace attachment_tiles {
inline constexpr int kCornerRadius = 8;
inline constexpr int kControlSymbol = 14;
inline constexpr int kControlDiameter = 22;
inline constexpr int kControlInset = 4;
inline constexpr double kControlFillOpacity = 0.6;

// The name on at most two lines, the second cut with an ellipsis.
QStringList twoLineText(const QString &text, const QFont &font, int width);
// Paints the image symbol centred on the secondary background.
void paintPicturePlaceholder(QPainter &painter, const QRectF &rect, const QWidget *context);
// What the card of a file in an attachment tray shows.
struct FileTileLook
{
    QString iconName;
    QString fileName;
    QString status;
    bool failed = false;
    // Upload progress from 0 to 1, drawn as a bar in place of the status.
    std::optional<double> progress;
};
// Paints the card of a file in an attachment tray over the whole of `tile`:
// frame, type icon, the name on two lines and the status or progress below.
void paintFileTile(QPainter &painter, const QWidget *tile, const FileTileLook &look);
// The white cross in a dark circle at the top right corner of a picture tile.
AttachmentRoundButton *pictureRemoveControl(QWidget *tile, std::function<void()> onTap);
} // namespace attachment_tiles
