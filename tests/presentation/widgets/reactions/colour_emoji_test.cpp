// Characters with both a text and an emoji form ("❤" alone, "❤️") come out in
// colour wherever emoji are shown: the quick reaction bar, the reaction chips,
// message text and the emoji panel's cells. The text fonts hold black glyphs
// for them, so a fall back to those shows as grey and black pixels only.
#include "reaction_test_support.h"

#include "presentation/widgets/emoji/emoji_picker_cell.h"
#include "presentation/widgets/messages/message_bubble.h"
#include "presentation/widgets/reactions/quick_reaction_bar.h"
#include "screenshot.h"
#include "virtual_clock.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QString kBareHeart = QString::fromUtf16(u"\u2764");
const QString kHeart = QString::fromUtf16(u"\u2764\uFE0F");

// Pixels of `area` in a clear red, as the colour heart is drawn; a text glyph
// has none, whatever its pen.
int redPixels(const QImage &image, const QRectF &area)
{
    int red = 0;
    const QRect rect = area.toAlignedRect().intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() - std::max(c.green(), c.blue()) > 80 ? 1 : 0;
        }
    }
    return red;
}

Message heartMessage(const QString &text)
{
    Message::Fields f;
    f.id = QStringLiteral("m-1");
    f.conversationId = QStringLiteral("c-1");
    f.authorId = QStringLiteral("u-2");
    f.authorName = QStringLiteral("Борис");
    f.text = text;
    f.sentAt = QDateTime(QDate(2024, 3, 7), QTime(9, 5));
    f.reactions = { sheetReaction(QStringLiteral("heart"), kBareHeart, 2) };
    f.reactionCount = 2;
    return Message(std::move(f));
}

} // namespace

TEST(ColourEmojiTest, TheQuickReactionBarDrawsBothHeartsInColour)
{
    ThemedWindow themed(QSize(400, 200));
    auto *bar = new QuickReactionBar({},
        QList<ReactionPreset> { sheetPreset(QStringLiteral("bare"), kBareHeart),
            sheetPreset(QStringLiteral("heart"), kHeart), sheetPreset(QStringLiteral("fire"), QStringLiteral("🔥")) },
        &themed.window);
    bar->move(20, 20);
    bar->show();
    bar->setProgress(1);
    const QImage image = bar->grab().toImage();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "without U+FE0F" : "with U+FE0F");
        EXPECT_GT(redPixels(image, bar->buttonRect(i)), 20);
    }
    saveScreenshot(bar, QStringLiteral("colour_emoji_quick_reaction_bar"));
}

TEST(ColourEmojiTest, AMessageDrawsTheHeartInColourInItsTextAndItsChip)
{
    ScopedVirtualClock time;
    ThemeController::instance().setBrightness(Brightness::light, false);
    struct Case
    {
        const char *name;
        QString text;
    };
    const std::vector<Case> cases {
        { "the heart alone", kBareHeart },
        { "among words", QStringLiteral("Спасибо ") + kBareHeart + QStringLiteral(" всем") },
        { "asked for as text", kBareHeart + QChar(0xFE0E) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageBubble bubble(heartMessage(c.text), {});
        bubble.resize(420, bubble.heightForWidth(420));
        bubble.show();
        QCoreApplication::processEvents();
        const QImage image = bubble.grab().toImage();
        const MessageRowGeometry &g = bubble.geometry();
        ASSERT_EQ(g.chips.size(), 1);
        EXPECT_GT(redPixels(image, g.chips.first().rect), 10);
        const int red = redPixels(image, g.body);
        if (c.text.endsWith(QChar(0xFE0E)))
            EXPECT_EQ(red, 0);
        else
            EXPECT_GT(red, 20);
        if (c.text == kBareHeart)
            saveScreenshot(&bubble, QStringLiteral("colour_emoji_message"));
    }
}

TEST(ColourEmojiTest, TheEmojiPanelsCellDrawsTheBareHeartInColour)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        EmojiPickerCell::paint(painter, QRectF(0, 0, 40, 40), kBareHeart, false, nullptr);
    }
    EXPECT_GT(redPixels(image, image.rect()), 20);
}
