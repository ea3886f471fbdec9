/*
 * Shows the sound requirements as chips inside a framed panel. setInputs turns the inputs into
 * items, throws the old chips away, makes a coloured label per item and has the chip flow place
 * them; with no items the panel hides itself. The labels themselves are the record of what is
 * shown, as chipNames reads the object names back from them.
 */
#include "presentation/screens/calls/soundboard_management/editor/soundboard_requirements_panel.h"

#include "theme/app_colors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Lays the chips out in lines, 8 px apart both ways.
class SoundRequirementChipFlow : public QWidget
{
public:
    using QWidget::QWidget;

    // Walks the chips in creation order with a running x and y. At width 200, chips 90, 100 and 60
    // wide and 24 high go to x 0 and 98; the third would reach 266, so it wraps to y 32, and the
    // height becomes 56.
    void relayout()
    {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QWidget *chip : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            const QSize size = chip->sizeHint();
            // Without x > 0, a chip wider than the panel would leave an empty line above itself.
            if (x > 0 && x + size.width() > width()) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            chip->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + 8;
            line = std::max(line, size.height());
        }
        _height = y + line;
        // The chips are in no layout, so this minimum is what makes the outer layout leave room
        // for the lines.
        setMinimumHeight(_height);
    }
    QSize sizeHint() const override { return QSize(width(), _height); }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }

private:
    int _height = 0;
};

} // namespace

SoundboardRequirementsPanel::SoundboardRequirementsPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("soundboardRequirements"));
    const ColorScheme &scheme = appTheme(this).colorScheme;
    setStyleSheet(QStringLiteral("#soundboardRequirements { border: 1px solid %1; border-radius: 8px; }")
                      .arg(scheme.outlineVariant.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Требования к звуку"), this);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);
    _chips = new SoundRequirementChipFlow(this);
    layout->addWidget(_chips);
    hide();
}

void SoundboardRequirementsPanel::setInputs(const SoundRequirementInputs &inputs)
{
    _items = soundboard_requirements::buildItems(inputs);
    // Deleted at once: with deleteLater, relayout and chipNames would still find the old chips.
    qDeleteAll(_chips->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly));
    const ColorScheme &scheme = appTheme(this).colorScheme;
    for (const SoundRequirementItem &item : std::as_const(_items)) {
        auto *chip = new QLabel(item.label, _chips);
        chip->setObjectName(QStringLiteral("sound_requirement_") + item.id
            + (item.violated ? QStringLiteral("_error") : QStringLiteral("_ok")));
        chip->setAccessibleName(item.label);
        QFont small = chip->font();
        small.setPointSize(9);
        chip->setFont(small);
        const QColor text = item.violated ? scheme.error : scheme.onSurfaceVariant;
        const QColor border = item.violated ? scheme.error : scheme.outlineVariant;
        const QColor fill = item.violated ? withAlpha(scheme.error, 0.10) : scheme.surfaceContainerLow;
        // HexArgb keeps the 10% alpha of the error fill, which plain name() would drop.
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 6px; "
                                           "background: %3; padding: 3px 8px; }")
                                .arg(text.name(), border.name(), fill.name(QColor::HexArgb)));
        // A child added to an already visible parent stays hidden until it is shown.
        chip->show();
    }
    static_cast<SoundRequirementChipFlow *>(_chips)->relayout();
    setVisible(!_items.isEmpty());
}

QStringList SoundboardRequirementsPanel::chipNames() const
{
    QStringList names;
    for (const QLabel *chip : _chips->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        names << chip->objectName();
    return names;
}

#include "moc_soundboard_requirements_panel.cpp"
