/*
 * Lays out a fixed list of icon choices as small buttons and reports the key of the clicked one
 * through a callback. A click leaves the selection as it is: the highlight moves only when
 * setSelection is called with another key or colour, and then the buttons are deleted and made
 * again. Each button is given its selected state and accent once, at construction, which is why
 * any change goes through a rebuild.
 */
#include "presentation/widgets/tags/tag_icon_selector.h"

#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/tags/tag_color_palette.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/text_theme.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>

namespace {
// Used by both sizeHint and paintEvent, which have to agree on where the label starts.
constexpr int kOptionGlyphSize = 16;
constexpr qreal kOptionCornerRadius = 4;
constexpr qreal kOptionSelectedFill = 0.14;
constexpr qreal kOptionSelectedBorder = 0.5;
constexpr int kOptionLabelPixelSize = 12;

class IconOption : public QAbstractButton
{
public:
    IconOption(TagIconSelector::Option option, bool selected, QColor accent, QWidget *parent)
        : QAbstractButton(parent)
        , _option(std::move(option))
        , _selected(selected)
        , _accent(accent)
    {
        // The properties are taken from _option, as the parameter has been moved from. optionFor
        // finds a button by its iconKey.
        setObjectName(QStringLiteral("iconOption"));
        setProperty("iconKey", _option.key);
        setProperty("selected", selected);
        setText(_option.label);
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(appFont(kOptionLabelPixelSize));
        // From left to right: padding, glyph, gap, label, padding. paintEvent places the parts by
        // the same sums and measures with the same font, so a change in one needs the other, or
        // the label is cut off.
        return QSize(2 * Spacing::small + kOptionGlyphSize + Spacing::tiny + metrics.horizontalAdvance(_option.label),
            kOptionGlyphSize + 2 * Spacing::tiny + Spacing::hairline);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppThemeData &theme = appTheme(this);
        QColor fill = theme.colorScheme.surfaceContainerHigh;
        QColor border = theme.colorScheme.outlineVariant;
        QColor ink = appColors(this).textSecondary;
        // One accent serves three strengths: a faint fill at 14 percent, a border at 50 percent,
        // and full strength for the glyph and label so that they stay readable on the fill.
        if (_selected) {
            fill = _accent;
            fill.setAlphaF(kOptionSelectedFill);
            border = _accent;
            border.setAlphaF(kOptionSelectedBorder);
            ink = _accent;
        }
        p.setBrush(fill);
        p.setPen(QPen(border, 1));
        // The half pixel inset puts the 1 pixel border wholly inside the widget instead of half
        // outside it.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kOptionCornerRadius, kOptionCornerRadius);
        // The option without a key would have no icon by iconName, so it gets the label glyph and
        // lines up with the others.
        const QString glyph = _option.key.isEmpty() ? QStringLiteral("tag_label") : SpaceTagChip::iconName(_option.key);
        const int top = (height() - kOptionGlyphSize) / 2;
        p.drawPixmap(Spacing::small, top, appIconPixmap(glyph, kOptionGlyphSize, ink, devicePixelRatioF()));
        p.setPen(ink);
        p.setFont(appFont(kOptionLabelPixelSize));
        const int left = Spacing::small + kOptionGlyphSize + Spacing::tiny;
        p.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, _option.label);
    }

private:
    TagIconSelector::Option _option;
    bool _selected;
    QColor _accent;
};
} // namespace

TagIconSelector::TagIconSelector(QString selectedKey, QString colorText, SelectAction onSelect, QWidget *parent)
    : QWidget(parent)
    , _selectedKey(std::move(selectedKey))
    , _colorText(std::move(colorText))
    , _onSelect(std::move(onSelect))
    , _flow(new ChipFlowLayout(this, Spacing::small))
{
    setObjectName(QStringLiteral("tagIconSelector"));
    _flow->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

const QList<TagIconSelector::Option> &TagIconSelector::options()
{
    // The order here is the order on screen. The keys are what the callback reports and what the
    // selection is compared with, while the labels are only shown.
    static const QList<Option> list { { QString(), QStringLiteral("Нет") },
        { QStringLiteral("shield"), QStringLiteral("Щит") }, { QStringLiteral("star"), QStringLiteral("Звезда") },
        { QStringLiteral("bolt"), QStringLiteral("Молния") },
        { QStringLiteral("megaphone"), QStringLiteral("Рупор") } };
    return list;
}

QColor TagIconSelector::accentFor(const QString &colorText)
{
    // The two fallbacks differ: an empty text gives #5865F2, but a text that is not empty and
    // cannot be read, such as "red", gives the default tag colour from lenientColor.
    return TagColorPalette::lenientColor(colorText.isEmpty() ? QStringLiteral("#5865F2") : colorText);
}

void TagIconSelector::setSelection(const QString &selectedKey, const QString &colorText)
{
    // The colour counts too, as the selected button is painted in it.
    if (selectedKey == _selectedKey && colorText == _colorText)
        return;
    _selectedKey = selectedKey;
    _colorText = colorText;
    rebuild();
}

QWidget *TagIconSelector::optionFor(const QString &key) const
{
    for (QWidget *option : _options) {
        // An empty key finds the first option, which stands for no icon.
        if (option->property("iconKey").toString() == key)
            return option;
    }
    return nullptr;
}

void TagIconSelector::rebuild()
{
    qDeleteAll(_options);
    _options.clear();
    const QColor accent = accentFor(_colorText);
    for (const Option &option : options()) {
        // Exact: "Shield" draws the shield on a chip but selects nothing here.
        auto *button = new IconOption(option, option.key == _selectedKey, accent, this);
        // The key is captured by value, so the handler does not depend on the button or on the
        // list entry.
        connect(button, &QAbstractButton::clicked, this, [this, key = option.key] {
            if (_onSelect)
                _onSelect(key);
        });
        _flow->addWidget(button);
        _options << button;
    }
}

#include "moc_tag_icon_selector.cpp"
