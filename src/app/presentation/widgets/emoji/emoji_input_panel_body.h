#pragma once

#include "presentation/widgets/emoji/emoji_browser.h"

// The emoji tab of the composer's media panel and of the soundboard's emoji
// field: a tap on an emoji hands its text, exactly as stored (variation
// selectors included), to `onEmojiSelected`; the panel stays open.
class EmojiInputPanelBody : public EmojiBrowser
{
    Q_OBJECT
public:
    static constexpr int kCellExtent = 42;

    explicit EmojiInputPanelBody(std::function<void(const QString &)> onEmojiSelected, QWidget *parent = nullptr);
    // With another data set (tests).
    EmojiInputPanelBody(
        std::function<void(const QString &)> onEmojiSelected, const EmojiDataSet &dataSet, QWidget *parent = nullptr);
};
