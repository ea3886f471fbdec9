#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>

class ChipFlowLayout;

// The twelve tag colours as round swatches, the selected one ringed and
// ticked. A colour that is none of them (a tag made elsewhere) shows first as
// an extra swatch. Tapping the selected swatch goes back to the default colour.
class TagColorPalette : public QWidget
{
    Q_OBJECT
public:
    using ChangeAction = std::function<void(const QString &)>;

    static constexpr int kSwatchSize = 32;

    TagColorPalette(QString selected, ChangeAction onChange, QWidget *parent = nullptr);

    static const QStringList &paletteColors();
    // "#" then hexadecimal digits, low 24 bits; anything else the default tag colour.
    static QColor lenientColor(const QString &text);

    void setSelected(const QString &selected);
    const QString &selected() const { return _selected; }
    // The swatches shown, in order, as their texts.
    QStringList swatchTexts() const;
    QWidget *swatchAt(int index) const;

private:
    void rebuild();

    QString _selected;
    ChangeAction _onChange;
    ChipFlowLayout *_flow = nullptr;
    QList<QWidget *> _swatches;
};
