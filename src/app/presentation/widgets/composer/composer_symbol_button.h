#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A small symbol in a square hit area, as the composer's bars use them: teal
// while active, muted otherwise, faded and deaf to taps while disabled. Its
// tooltip opens above it.
class ComposerSymbolButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kActiveColor = 0xFF2BA9B3;

    // `symbol` names an icon ("composer_bars_bold", ...).
    ComposerSymbolButton(const QString &symbol, int symbolSize, int hitSize, const QString &tooltip,
        std::function<void()> onTap, QWidget *parent = nullptr);

    QString symbol() const { return _symbol; }
    void setActive(bool active);
    bool isActive() const { return _active; }
    // The colour the symbol is painted in now.
    QColor symbolColor() const;
    QSize sizeHint() const override { return QSize(_hitSize, _hitSize); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _symbol;
    int _symbolSize;
    int _hitSize;
    bool _active = false;
    bool _pressed = false;
    std::function<void()> _onTap;
};

// Shows `widget`'s tooltip centred above it instead of at the pointer.
bool showComposerTooltipAbove(QWidget *widget, QEvent *event);
