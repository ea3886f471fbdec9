/*
 * Paints one of several media glyphs in white, optionally over a translucent dark circle.
 * setGlyph() and setCircle() store their value and request a repaint, and paintEvent() draws
 * everything from that state. Glyph shapes are given in fractions of a square of the glyph size
 * centred in the widget, so they scale with that size and stay centred whatever size the layout
 * gives the button.
 */
#include "presentation/widgets/media/media_glyph_button.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kGlyphCircleAlpha = 0x8A; // black at 54 %
} // namespace

MediaGlyphButton::MediaGlyphButton(Glyph glyph, int glyphSize, QWidget *parent)
    : QAbstractButton(parent)
    , _glyph(glyph)
    , _glyphSize(glyphSize)
{
    setCursor(Qt::PointingHandCursor);
    // Keys belong to the screen around it (Space must not click a button).
    setFocusPolicy(Qt::NoFocus);
}

void MediaGlyphButton::setGlyph(Glyph glyph)
{
    if (glyph == _glyph)
        return;
    // The glyph size is the same for each shape, so a repaint is enough and the layout is not
    // disturbed.
    _glyph = glyph;
    update();
}

void MediaGlyphButton::setCircle(int inset)
{
    _circleInset = inset;
    // The inset enters sizeHint(), so the layout has to ask again in addition to the repaint.
    updateGeometry();
    update();
}

QSize MediaGlyphButton::sizeHint() const
{
    // At least 4 px are kept on each side, also without a circle, where the inset is -1: a glyph
    // of 24 gives 32, and with an inset of 10 it gives 44.
    const int side = _glyphSize + 2 * std::max(_circleInset, 4);
    return QSize(side, side);
}

void MediaGlyphButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // -1 means no circle, while an inset of 0 still draws one.
    if (_circleInset >= 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, kGlyphCircleAlpha));
        // The diameter follows the widget's actual shorter side, not the inset, so a button
        // stretched by its layout gets a larger circle.
        const qreal d = std::min(area.width(), area.height());
        p.drawEllipse(QRectF(area.center().x() - d / 2, area.center().y() - d / 2, d, d));
    }
    const qreal s = _glyphSize;
    const QRectF box(area.center().x() - s / 2, area.center().y() - s / 2, s, s);
    const QColor ink = isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 0x61);
    // A twelfth of the glyph size, but no thinner than 1.5 px: size 24 gives 2 px, size 12 would
    // give 1 and is raised to 1.5.
    QPen pen(ink, std::max<qreal>(1.5, s / 12));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // Maps fractions to widget coordinates. For a glyph of 24 in a 44 px button the box starts at
    // 10, so at(0.3, 0.2) is (17.2, 14.8).
    auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    switch (_glyph) {
    case Glyph::play: {
        QPainterPath path;
        path.moveTo(at(0.3, 0.2));
        path.lineTo(at(0.8, 0.5));
        path.lineTo(at(0.3, 0.8));
        path.closeSubpath();
        p.fillPath(path, ink);
        break;
    }
    case Glyph::pause:
        p.fillRect(QRectF(at(0.27, 0.2), at(0.42, 0.8)), ink);
        p.fillRect(QRectF(at(0.58, 0.2), at(0.73, 0.8)), ink);
        break;
    case Glyph::back10:
    case Glyph::forward10: {
        const bool back = _glyph == Glyph::back10;
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Back starts at 100° and sweeps 300° to 40°, leaving a gap of 60° at the upper right;
        // forward is its mirror image.
        const QRectF ring(at(0.12, 0.12), at(0.88, 0.88));
        // An open circle with an arrow head at its gap.
        p.drawArc(ring, back ? 100 * 16 : 80 * 16, back ? 300 * 16 : -300 * 16);
        const QPointF tip = back ? at(0.42, 0.12) : at(0.58, 0.12);
        // Both strokes of the arrow head run from the tip towards the gap, so the head points left
        // for back and right for forward.
        const qreal dir = back ? 1 : -1;
        p.drawLine(tip, tip + QPointF(dir * s * 0.12, -s * 0.1));
        p.drawLine(tip, tip + QPointF(dir * s * 0.12, s * 0.1));
        QFont font = p.font();
        // Truncated to whole pixels with a floor of 6: size 24 gives 8, size 16 gives 5 and is
        // raised to 6.
        font.setPixelSize(std::max(6, int(s * 0.34)));
        font.setBold(true);
        p.setFont(font);
        p.drawText(ring, Qt::AlignCenter, QStringLiteral("10"));
        break;
    }
    case Glyph::fullscreen: {
        p.setPen(pen);
        // a and b are the near and far edges of the frame, c is the arm length of each corner
        // bracket.
        const qreal a = 0.18;
        const qreal b = 0.82;
        const qreal c = 0.18;
        p.drawPolyline(QList<QPointF> { at(a, a + c), at(a, a), at(a + c, a) });
        p.drawPolyline(QList<QPointF> { at(b - c, a), at(b, a), at(b, a + c) });
        p.drawPolyline(QList<QPointF> { at(b, b - c), at(b, b), at(b - c, b) });
        p.drawPolyline(QList<QPointF> { at(a + c, b), at(a, b), at(a, b - c) });
        break;
    }
    case Glyph::close:
        p.setPen(pen);
        p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
        break;
    case Glyph::download:
        p.setPen(pen);
        p.drawLine(at(0.5, 0.15), at(0.5, 0.65));
        p.drawPolyline(QList<QPointF> { at(0.3, 0.45), at(0.5, 0.65), at(0.7, 0.45) });
        p.drawLine(at(0.2, 0.85), at(0.8, 0.85));
        break;
    case Glyph::folder: {
        QPainterPath path;
        path.moveTo(at(0.1, 0.25));
        path.lineTo(at(0.4, 0.25));
        path.lineTo(at(0.5, 0.35));
        path.lineTo(at(0.9, 0.35));
        path.lineTo(at(0.9, 0.8));
        path.lineTo(at(0.1, 0.8));
        path.closeSubpath();
        p.fillPath(path, ink);
        break;
    }
    }
}

#include "moc_media_glyph_button.cpp"
