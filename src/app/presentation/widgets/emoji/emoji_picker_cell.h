#pragma once

#include <QWidget>

#include <functional>

class QPainter;

// One emoji, centred, with a soft background while the pointer is over it. The
// grids paint their cells through `paint` rather than holding a widget each.
class EmojiPickerCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kEmojiPixelSize = 24;
    static constexpr qreal kHoverRadius = 4;

    EmojiPickerCell(const QString &emoji, std::function<void()> onTap, QWidget *parent = nullptr);

    QString emoji() const { return _emoji; }
    bool isHovered() const { return _hovered; }
    QSize sizeHint() const override;

    // Paints a cell of `emoji` into `rect`, the hover background first.
    static void paint(QPainter &painter, const QRectF &rect, const QString &emoji, bool hovered, const QWidget *themed);
    // Emoji render with the system font, colour emoji where the system has them.
    static QFont emojiFont(int pixelSize = kEmojiPixelSize);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _emoji;
    std::function<void()> _onTap;
    bool _hovered = false;
    bool _pressed = false;
};
