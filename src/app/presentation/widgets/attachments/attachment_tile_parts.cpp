#include "presentation/widgets/attachments/attachment_tile_parts.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {
constexpr int kPartsPlaceholderIcon = 28;
constexpr int kPartsFullCircleAngle = 360 * 16;
constexpr int kPartsTopAngle = 90 * 16;
} // namespace

namespace attachment_tiles {

QStringList twoLineText(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return {};
    }
    first.setLineWidth(width);
    QTextLine second = layout.createLine();
    layout.endLayout();
    QStringList lines { text.mid(first.textStart(), first.textLength()).trimmed() };
    if (second.isValid())
        lines.append(metrics.elidedText(text.mid(second.textStart()).trimmed(), Qt::ElideRight, width));
    return lines;
}

void paintPicturePlaceholder(QPainter &painter, const QRectF &rect, const QWidget *context)
{
    const AppColorsExtension colors = appColors(context);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.surfaceMuted);
    painter.drawRoundedRect(rect, kCornerRadius, kCornerRadius);
    const QPixmap icon = appIconPixmap(QStringLiteral("attachments_image"), kPartsPlaceholderIcon, colors.textSecondary,
        context ? context->devicePixelRatioF() : 1.0);
    painter.drawPixmap(
        QPointF(rect.center().x() - kPartsPlaceholderIcon / 2.0, rect.center().y() - kPartsPlaceholderIcon / 2.0),
        icon);
    painter.restore();
}

AttachmentRoundButton *pictureRemoveControl(QWidget *tile, std::function<void()> onTap)
{
    auto *remove
        = new AttachmentRoundButton(QStringLiteral("close"), kControlSymbol, kControlDiameter, std::move(onTap), tile);
    remove->setObjectName(QStringLiteral("removeControl"));
    remove->setColors(Qt::white, QColor(0, 0, 0, qRound(255 * kControlFillOpacity)));
    remove->move(tile->width() - kControlDiameter - kControlInset, kControlInset);
    return remove;
}

} // namespace attachment_tiles

AttachmentRoundButton::AttachmentRoundButton(
    const QString &symbol, int symbolSize, int diameter, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _symbol(symbol)
    , _symbolSize(symbolSize)
    , _onTap(std::move(onTap))
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
}

void AttachmentRoundButton::setColors(const QColor &symbol, const QColor &fill)
{
    _symbolColor = symbol;
    _fill = fill;
    update();
}

void AttachmentRoundButton::setCornerRadius(qreal radius)
{
    _cornerRadius = radius;
    update();
}

void AttachmentRoundButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(_fill);
        if (_cornerRadius >= 0)
            p.drawRoundedRect(QRectF(rect()), _cornerRadius, _cornerRadius);
        else
            p.drawEllipse(QRectF(rect()));
    }
    const QPixmap icon = appIconPixmap(_symbol, _symbolSize, _symbolColor, devicePixelRatioF());
    p.drawPixmap(QPointF((width() - _symbolSize) / 2.0, (height() - _symbolSize) / 2.0), icon);
}

void AttachmentRoundButton::mousePressEvent(QMouseEvent *event)
{
    // Other buttons belong to the tile under it (a right click asks for its menu).
    _pressed = event->button() == Qt::LeftButton;
    if (!_pressed) {
        event->ignore();
        return;
    }
    event->accept();
}

void AttachmentRoundButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tapped && _onTap)
        _onTap();
}

AttachmentProgressRing::AttachmentProgressRing(int diameter, qreal stroke, QWidget *parent)
    : QWidget(parent)
    , _stroke(stroke)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AttachmentProgressRing::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    if (qFuzzyCompare(progress + 1, _progress + 1))
        return;
    _progress = progress;
    update();
}

void AttachmentProgressRing::setColor(const QColor &color)
{
    _color = color;
    update();
}

void AttachmentProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const qreal half = _stroke / 2;
    const QRectF ring = QRectF(rect()).adjusted(half, half, -half, -half);
    p.drawArc(ring, kPartsTopAngle, -qRound(_progress * kPartsFullCircleAngle));
}

AttachmentPicture::AttachmentPicture(ImageFit fit, QWidget *parent)
    : QWidget(parent)
    , _fit(fit)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
}

void AttachmentPicture::setImage(const QImage &image)
{
    if (image.isNull()) {
        setFailed();
        return;
    }
    _image = image;
    _state = State::shown;
    update();
}

void AttachmentPicture::setFailed()
{
    _image = QImage();
    _state = State::failed;
    update();
}

void AttachmentPicture::setFit(ImageFit fit)
{
    if (fit == _fit)
        return;
    _fit = fit;
    update();
}

void AttachmentPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (_state == State::failed) {
        attachment_tiles::paintPicturePlaceholder(p, box, this);
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(box, attachment_tiles::kCornerRadius, attachment_tiles::kCornerRadius);
    if (_state == State::loading) {
        p.fillPath(clip, appColors(this).surfaceMuted);
        return;
    }
    p.setClipPath(clip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fittedImageRect(QSizeF(_image.size()), box, _fit), _image);
}

AttachmentPicturePlaceholder::AttachmentPicturePlaceholder(QWidget *parent)
    : QWidget(parent)
{
    repaintOnThemeChange(this);
}

void AttachmentPicturePlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    attachment_tiles::paintPicturePlaceholder(p, QRectF(rect()), this);
}
