#pragma once

#include "presentation/widgets/ui_kit/bottom_sheet.h"

#include <functional>
#include <optional>

class EmojiBrowser;
class EmojiDataSet;

// The bottom sheet for reacting with any emoji: always 40 % of the window's
// height, the whole emoji set with search and category tabs. A pick closes the
// sheet first and then hands the emoji's stored text to the callback, so a
// slow server never keeps the sheet open. Dragging it down, a tap outside it
// or Esc closes it without a pick.
class EmojiReactionPickerSheet : public BottomSheet
{
    Q_OBJECT
public:
    static constexpr qreal kHeightFraction = 0.4;
    static constexpr int kCellExtent = 38;
    static constexpr int kHandleTop = 8;
    static constexpr int kHandleWidth = 32;
    static constexpr int kHandleHeight = 4;
    static constexpr int kCornerRadius = 16;
    // How far the sheet is dragged down before it lets go.
    static constexpr int kDismissDragPx = 64;

    EmojiReactionPickerSheet(
        std::function<void(const QString &)> onPicked, const EmojiDataSet &dataSet, QWidget *parent = nullptr);

    EmojiBrowser *browser() const { return _browser; }

protected:
    QRect placement(const QRect &area) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void pick(const QString &emoji);

    std::function<void(const QString &)> _onPicked;
    EmojiBrowser *_browser = nullptr;
    std::optional<qreal> _dragStartY;
};

// Opens the reaction picker over the window of `context` and returns at once.
// `onPicked` gets the emoji text, which the caller uses as the reaction key
// as it is (the message bubble toggles it through MessagesProvider::toggleReaction).
EmojiReactionPickerSheet *showEmojiReactionPicker(QWidget *context, std::function<void(const QString &)> onPicked);
// With another data set (tests).
EmojiReactionPickerSheet *showEmojiReactionPicker(
    QWidget *context, std::function<void(const QString &)> onPicked, const EmojiDataSet &dataSet);
