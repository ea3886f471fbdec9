/*
 * Shows colours as round swatches in a flow layout and reports a click through a callback. A click
 * does not change the palette's own selection: the callback gets the new text, and the highlight
 * moves only when setSelected is called, which deletes the swatches and makes them again. Colours
 * are kept as text and turned into a QColor only when a swatch is painted, by the lenient parser
 * that the icon selector uses as well.
 */
#include "presentation/widgets/tags/tag_color_palette.h"

#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kSwatchRingWidth = 2;

class PaletteSwatch : public QAbstractButton
{
public:
    PaletteSwatch(QString text, bool selected, QWidget *parent)
        : QAbstractButton(parent)
        , _text(std::move(text))
        , _selected(selected)
    {
        setObjectName(QStringLiteral("colorSwatch"));
        // Reads _text, as the parameter text has been moved from by now.
        setProperty("colorText", _text);
        setProperty("selected", selected);
        setFixedSize(TagColorPalette::kSwatchSize, TagColorPalette::kSwatchSize);
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its outline, so half the ring's width comes off each side: at 32
        // pixels the ellipse runs from 1 to 31 and the ring from 0 to 32, uncut by the widget's
        // edge.
        const QRectF area = QRectF(rect()).adjusted(
            kSwatchRingWidth / 2, kSwatchRingWidth / 2, -kSwatchRingWidth / 2, -kSwatchRingWidth / 2);
        p.setBrush(TagColorPalette::lenientColor(_text));
        p.setPen(_selected ? QPen(appTheme(this).colorScheme.onSurface, kSwatchRingWidth) : Qt::NoPen);
        p.drawEllipse(area);
        if (!_selected)
            return;
        // The check mark.
        const qreal s = width();
        QPainterPath tick;
        // Fractions of the width keep the mark in proportion; at 32 pixels it runs through about
        // (10, 17), (14, 21) and (23, 12).
        tick.moveTo(s * 0.30, s * 0.52);
        tick.lineTo(s * 0.44, s * 0.66);
        tick.lineTo(s * 0.71, s * 0.36);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, kSwatchRingWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    }

private:
    QString _text;
    bool _selected;
};
} // namespace

TagColorPalette::TagColorPalette(QString selected, ChangeAction onChange, QWidget *parent)
    : QWidget(parent)
    , _selected(std::move(selected))
    , _onChange(std::move(onChange))
    , _flow(new ChipFlowLayout(this, Spacing::small))
{
    setObjectName(QStringLiteral("tagColorPalette"));
    _flow->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

const QStringList &TagColorPalette::paletteColors()
{
    static const QStringList colors { QStringLiteral("#EF4444"), QStringLiteral("#F97316"), QStringLiteral("#EAB308"),
        QStringLiteral("#22C55E"), QStringLiteral("#06B6D4"), QStringLiteral("#3B82F6"), QStringLiteral("#6366F1"),
        QStringLiteral("#8B5CF6"), QStringLiteral("#EC4899"), QStringLiteral("#F43F5E"), QStringLiteral("#6B7280"),
        QStringLiteral("#78716C") };
    return colors;
}

QColor TagColorPalette::lenientColor(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    // A sign or a text too long for a number is not a colour either.
    if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return SpaceTagChip::defaultTagColor();
    // The mask drops anything above 24 bits and the alpha is forced to opaque: "#803B82F6" gives
    // the same colour as "#3B82F6". Short forms are not expanded, so "#FFF" is 0x000FFF, a blue.
    return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu)));
}

QStringList TagColorPalette::swatchTexts() const
{
    QStringList texts = paletteColors();
    const QString upper = _selected.toUpper();
    // The palette texts are upper case, so "#3b82f6" counts as one of them and adds no swatch,
    // while "#123abc" goes in front in its own spelling and moves the others up by one index.
    if (!upper.isEmpty() && !texts.contains(upper))
        texts.prepend(_selected);
    return texts;
}

QWidget *TagColorPalette::swatchAt(int index) const
{
    // An index out of range gives null.
    return _swatches.value(index);
}

void TagColorPalette::setSelected(const QString &selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    rebuild();
}

void TagColorPalette::rebuild()
{
    qDeleteAll(_swatches);
    _swatches.clear();
    const QString upper = _selected.toUpper();
    for (const QString &text : swatchTexts()) {
        // Compared without case, as in swatchTexts, so a selected colour marks its swatch however
        // it is spelled.
        const bool selected = !upper.isEmpty() && text.toUpper() == upper;
        auto *swatch = new PaletteSwatch(text, selected, this);
        connect(swatch, &QAbstractButton::clicked, this, [this, text, selected] {
            // The selected swatch reports an empty text, which stands for no colour of its own.
            if (_onChange)
                _onChange(selected ? QString() : text);
        });
        _flow->addWidget(swatch);
        _swatches << swatch;
    }
}

#include "moc_tag_color_palette.cpp"
