/*
 * Checks a tag chip first through its static readings of colour and icon texts, which need no
 * widget, then through the rectangles it reports once sized. The geometry test builds chips on the
 * stack, resizes them to their hints and aims clicks at the reported rectangles, with a local
 * counter showing whether the close action ran. It ends by laying out a row of chips for a
 * screenshot.
 */
#include "presentation/widgets/tags/space_tag_chip.h"

#include "screenshot.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>

namespace {
SpaceTag tag(const QString &name, const QString &color = QString(), const QString &icon = QString())
{
    SpaceTag t;
    t.id = name;
    t.name = name;
    t.color = color;
    t.icon = icon;
    return t;
}
} // namespace

TEST(SpaceTagChipTest, ColourAndIconReadings)
{
    const QColor fallback = SpaceTagChip::defaultTagColor();
    EXPECT_EQ(fallback, QColor("#2BA9B3"));
    struct Case
    {
        const char *text;
        QColor color;
    };
    // A colour counts only as # and six hex digits, in either case and with outer spaces ignored.
    // Five or seven digits give the default, and so does "red", although QColor itself knows that
    // name.
    for (const Case &c : std::vector<Case> { { "#ef4444", QColor("#EF4444") }, { "  #22C55E ", QColor("#22C55E") },
             { "#12345", fallback }, { "red", fallback }, { "", fallback }, { "#1234567", fallback } }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SpaceTagChip::tagColor(QString::fromLatin1(c.text)), c.color);
    }
    EXPECT_EQ(SpaceTagChip::iconName(""), "");
    EXPECT_EQ(SpaceTagChip::iconName("Shield"), "tag_shield");
    EXPECT_EQ(SpaceTagChip::iconName("megaphone"), "tag_megaphone");
    // An unknown key still gets the generic label icon; only an empty key gives no icon at all.
    EXPECT_EQ(SpaceTagChip::iconName("rocket"), "tag_label");
}

TEST(SpaceTagChipTest, PartsSizesAndTheCloseControl)
{
    int removed = 0;
    SpaceTagChip plain(tag("Дизайн"));
    // An empty action leaves a chip without a close control; false as the third argument makes it
    // the full form, whose icon is 14 wide instead of 12.
    SpaceTagChip full(tag("Дизайн", "#EC4899", "star"), {}, false);
    SpaceTagChip removable(tag("Модератор", "#22C55E", "shield"), [&removed] { ++removed; });
    EXPECT_TRUE(plain.isCompact());
    EXPECT_FALSE(full.isCompact());
    for (SpaceTagChip *chip : { &plain, &full, &removable })
        chip->resize(chip->sizeHint());

    EXPECT_TRUE(plain.iconRect().isNull());
    EXPECT_TRUE(plain.removeRect().isNull());
    EXPECT_EQ(plain.displayedName(), "Дизайн");
    EXPECT_EQ(full.iconRect().width(), 14);
    EXPECT_EQ(removable.iconRect().width(), 12);
    EXPECT_GT(full.sizeHint().width(), plain.sizeHint().width());
    // At its size hint a chip shows the whole name, glyphs and all.
    EXPECT_EQ(removable.displayedName(), "Модератор");
    EXPECT_EQ(full.displayedName(), "Дизайн");
    ASSERT_FALSE(removable.removeRect().isNull());
    EXPECT_LT(removable.nameRect().right(), removable.removeRect().left());

    // Only a click on the close glyph runs the action.
    QTest::mouseClick(&removable, Qt::LeftButton, {}, removable.nameRect().center());
    EXPECT_EQ(removed, 0);
    QTest::mouseClick(&removable, Qt::LeftButton, {}, removable.removeRect().center());
    EXPECT_EQ(removed, 1);

    // A long name is cut, never the glyphs.
    SpaceTagChip narrow(tag("Очень длинное название тега", "#3B82F6", "bolt"), [] {});
    // Thirty pixels over the minimum is too little for this name, so it must end in an ellipsis
    // while the close glyph keeps its place.
    narrow.resize(narrow.minimumSizeHint().width() + 30, narrow.sizeHint().height());
    EXPECT_TRUE(narrow.displayedName().endsWith(QStringLiteral("…")));
    EXPECT_GE(narrow.removeRect().left(), narrow.nameRect().right());

    QWidget row;
    // The layout hands the chips to row as children, so they are freed with it.
    auto *layout = new QHBoxLayout(&row);
    layout->addWidget(new SpaceTagChip(tag("Модератор", "#22C55E", "shield"), [] {}));
    layout->addWidget(new SpaceTagChip(tag("Дизайн", "#EC4899", "star")));
    layout->addWidget(new SpaceTagChip(tag("Без цвета")));
    layout->addWidget(new SpaceTagChip(tag("Превью", "#6366F1", "megaphone"), {}, false));
    row.resize(row.sizeHint());
    saveScreenshot(&row, QStringLiteral("space_tag_chips"));
}
