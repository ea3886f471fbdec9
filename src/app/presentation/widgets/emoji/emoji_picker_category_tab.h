#pragma once

#include <QWidget>

#include <functional>

// A category tab of the emoji grids: a symbol that turns teal with a teal line
// under it while its category is selected.
class EmojiPickerCategoryTab : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 36;
    static constexpr int kHeight = 32;
    static constexpr int kSymbolSize = 20;
    static constexpr int kLineWidth = 2;
    static constexpr QRgb kSelectedColor = 0xFF2BA9B3;

    // `symbol` names an icon ("emoji", "emoji_paw", ...).
    EmojiPickerCategoryTab(
        const QString &symbol, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);

    QString symbol() const { return _symbol; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return QSize(kWidth, kHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _symbol;
    bool _selected = false;
    bool _pressed = false;
    std::function<void()> _onTap;
};
