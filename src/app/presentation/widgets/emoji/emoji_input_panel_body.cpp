/*
 * Sets up an EmojiBrowser with Russian labels and a cell extent of 42; the shorter constructor
 * delegates to the longer one with the shared data set, so both get the same setup.
 */
#include "presentation/widgets/emoji/emoji_input_panel_body.h"

#include "core/emoji/emoji_data_set.h"

namespace {
EmojiBrowser::Options emojiPanelOptions()
{
    // Filled by position, so the order must follow EmojiBrowser::Options.
    return { QStringLiteral("Поиск эмодзи…"), QStringLiteral("Эмодзи не найдены"), EmojiInputPanelBody::kCellExtent };
}
} // namespace

EmojiInputPanelBody::EmojiInputPanelBody(std::function<void(const QString &)> onEmojiSelected, QWidget *parent)
    : EmojiInputPanelBody(std::move(onEmojiSelected), EmojiDataSet::instance(), parent)
{
}

EmojiInputPanelBody::EmojiInputPanelBody(
    std::function<void(const QString &)> onEmojiSelected, const EmojiDataSet &dataSet, QWidget *parent)
    : EmojiBrowser(emojiPanelOptions(), std::move(onEmojiSelected), dataSet, parent)
{
    setObjectName(QStringLiteral("emojiInputPanelBody"));
}

#include "moc_emoji_input_panel_body.cpp"
