/*
 * Paints the shared parts of attachment tiles and implements the small widgets placed on them. The
 * free functions draw straight onto a caller's painter and restore its state, while each widget
 * keeps its look in members that its setters change before asking for a repaint. AttachmentPicture
 * moves between loading, shown and failed, and its failed state uses the same placeholder painting
 * as AttachmentPicturePlaceholder. The picture and the progress ring let the mouse through, so of
 * these widgets only the round button handles presses.
 */
#include "presentation/widgets/attachments/attachment_tile_parts.h"

#include "presentation/widgets/attachments/attachment_tile_rules.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/color_scheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace {
constexpr int kPartsPlaceholderIcon = 28;
// QPainter measures arc angles in sixteenths of a degree, counted counter-clockwise from three
// o'clock: a full turn is 5760 and the top is 1440.
constexpr int kPartsFullCircleAngle = 360 * 16;
constexpr int kPartsTopAngle = 90 * 16;
constexpr int kPartsFileIcon = 28;
constexpr int kPartsFilePadding = 10;
constexpr int kPartsFileGap = 8;
constexpr int kPartsFileStatusGap = 2;
constexpr int kPartsFileBarHeight = 2;
constexpr int kPartsFileNamePx = 13;
constexpr int kPartsFileStatusPx = 11;
} // namespace

namespace attachment_tiles {

// QTextLayout picks the break after the first line. The second layout line only tells where the
// rest begins; everything from there to the end of the text is elided into one line, so a long
// name never yields a third.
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
    // The width must be set before the next line is created, because that line starts where this
    // one ended.
    first.setLineWidth(width);
    QTextLine second = layout.createLine();
    layout.endLayout();
    // Trimming drops the space left at the break, which would otherwise count as part of the line.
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
    // Without a context widget the icon is made for a pixel ratio of 1; with one it follows the
    // screen, so it stays sharp on dense displays.
    const QPixmap icon = appIconPixmap(QStringLiteral("attachments_image"), kPartsPlaceholderIcon, colors.textSecondary,
        context ? context->devicePixelRatioF() : 1.0);
    painter.drawPixmap(
        QPointF(rect.center().x() - kPartsPlaceholderIcon / 2.0, rect.center().y() - kPartsPlaceholderIcon / 2.0),
        icon);
    painter.restore();
}

void paintFileTile(QPainter &painter, const QWidget *tile, const FileTileLook &look)
{
    const AppThemeData &theme = appTheme(tile);
    const AppColorsExtension colors = appColors(tile);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path. Insetting by half a pixel puts the frame's edges at
    // 0.5 and 159.5 of the 160-pixel width, so the whole stroke stays inside the tile.
    const QRectF box(0.5, 0.5, kFileTileWidth - 1, kTileHeight - 1);
    painter.setPen(QPen(look.failed ? theme.colorScheme.error : theme.colorScheme.outline, 1));
    painter.setBrush(colors.surfaceMuted);
    painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);

    const QColor iconColor = look.failed ? theme.colorScheme.error : theme.colorScheme.primary;
    const QPixmap icon = appIconPixmap(look.iconName, kPartsFileIcon, iconColor, tile->devicePixelRatioF());
    painter.drawPixmap(QPointF(kPartsFilePadding, (tile->height() - kPartsFileIcon) / 2.0), icon);

    const int textLeft = kPartsFilePadding + kPartsFileIcon + kPartsFileGap;
    // The text column starts at 10 + 28 + 8 = 46 and is 160 - 46 - 10 = 104 pixels wide. It comes
    // from the constant tile width, while the vertical centring uses the widget's real height.
    const int textWidth = kFileTileWidth - textLeft - kPartsFilePadding;
    QFont nameFont = tile->font();
    nameFont.setPixelSize(kPartsFileNamePx);
    nameFont.setWeight(QFont::Medium);
    QFont statusFont = tile->font();
    statusFont.setPixelSize(kPartsFileStatusPx);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics statusMetrics(statusFont);
    const QStringList lines = twoLineText(look.fileName, nameFont, textWidth);
    // The bar takes the place of the status line, so the block is measured with whichever is
    // drawn. With name lines of 16 pixels, two lines and a bar give 32 + 2 + 2 = 36, and in an
    // 80-pixel tile the text starts at y = 22.
    const int statusHeight = look.progress ? kPartsFileBarHeight : statusMetrics.height();
    const int blockHeight = int(lines.size()) * nameMetrics.height() + kPartsFileStatusGap + statusHeight;
    int y = (tile->height() - blockHeight) / 2;

    painter.setFont(nameFont);
    painter.setPen(theme.colorScheme.onSurface);
    for (const QString &line : lines) {
        painter.drawText(QRect(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += nameMetrics.height();
    }
    y += kPartsFileStatusGap;
    if (look.progress) {
        const QRectF track(textLeft, y, textWidth, kPartsFileBarHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theme.colorScheme.primary, 0.2));
        painter.drawRoundedRect(track, 1, 1);
        painter.setBrush(theme.colorScheme.primary);
        // Clamping keeps the filled part within its track: 0.25 fills 26 of the 104 pixels, and
        // 1.3 fills just the 104.
        const double done = std::clamp(*look.progress, 0.0, 1.0);
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * done, track.height())), 1, 1);
    } else {
        painter.setFont(statusFont);
        painter.setPen(look.failed ? theme.colorScheme.error : colors.textSecondary);
        painter.drawText(
            QRect(textLeft, y, textWidth, statusMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, look.status);
    }
    painter.restore();
}

// The tile becomes the button's parent and so its owner. The position is worked out once from the
// tile's current width, so the tile must have its final width before this call: 160 pixels put the
// button at x = 160 - 22 - 4 = 134.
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
        // A negative radius, the initial value, stands for a circle; zero already means a
        // rectangle with square corners.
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
    // Accepting the press keeps it from the tile underneath and leaves this button to receive the
    // matching release.
    event->accept();
}

void AttachmentRoundButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A tap needs both a left press that began here and a release inside the button, so dragging
    // off before letting go cancels it.
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    // The callback runs last, when the pressed flag is cleared and the event is accepted. An empty
    // callback makes the tap do nothing.
    if (tapped && _onTap)
        _onTap();
}

AttachmentProgressRing::AttachmentProgressRing(int diameter, qreal stroke, QWidget *parent)
    : QWidget(parent)
    , _stroke(stroke)
{
    setFixedSize(diameter, diameter);
    // Clicks pass through the ring to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AttachmentProgressRing::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    // qFuzzyCompare works on relative difference and is of no use when one value is zero, so both
    // are shifted by 1. Equal progress then skips the repaint.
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
    // The pen is centred on the arc, so the ring is pulled in by half the stroke; otherwise its
    // outer half would be cut off at the widget's edge.
    const qreal half = _stroke / 2;
    const QRectF ring = QRectF(rect()).adjusted(half, half, -half, -half);
    // A negative span runs clockwise. Progress 0.25 gives -1440, an arc from the top to three
    // o'clock.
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
    // A null image counts as a failure, so the shown state implies an image that can be drawn.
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
    // The old picture is dropped, so image() returns a null image in the failed state as it does
    // while loading.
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
        // The placeholder paints its own rounded background, so it needs no clip.
        attachment_tiles::paintPicturePlaceholder(p, box, this);
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(box, attachment_tiles::kCornerRadius, attachment_tiles::kCornerRadius);
    if (_state == State::loading) {
        p.fillPath(clip, appColors(this).surfaceMuted);
        return;
    }
    // The clip rounds the picture's corners and cuts off whatever part of the fitted rectangle
    // reaches beyond the box.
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

#include "moc_attachment_tile_parts.cpp"
