// How a displayed piece of the composer is styled: code alone wins over the
// other flags, decorations apply on top.
#include "presentation/widgets/composer/rich_text_display_style.h"

#include "theme/color_scheme.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// With all four flags set, 15, code decides alone: normal weight, no italic, no strike, the
// monospace families and 13 pixels, while 7, the same without code, shows the other three
// together. A decoration can add to a flag: the bold bullet keeps its weight and takes the muted
// colour.
TEST(RichTextDisplayStyle, FlagsAndDecorations)
{
    const QColor muted(0x80, 0x80, 0x80);
    QFont font(QStringLiteral("SF Pro Display"));
    font.setPointSize(14);
    // Compared as a whole list, so the order of the fallbacks counts too.
    const QStringList mono { "SF Mono", "Consolas", "Courier New", "monospace" };

    struct Case
    {
        const char *name;
        int flags;
        TextDecoration decoration;
        int weight;
        bool italic;
        bool strike;
        bool underline;
        bool monospace;
        int pixelSize; // 0: the base font's size
        QColor color; // invalid: none set
    };
    const std::vector<Case> cases {
        { "plain", 0, TextDecoration::none, QFont::Normal, false, false, false, false, 0, {} },
        { "bold", FormatFlag::bold, TextDecoration::none, QFont::Bold, false, false, false, false, 0, {} },
        { "bold italic strike", 7, TextDecoration::none, QFont::Bold, true, true, false, false, 0, {} },
        { "code hides the others", 15, TextDecoration::none, QFont::Normal, false, false, false, true, 13, {} },
        { "quote prefix", 0, TextDecoration::quotePrefix, QFont::Normal, false, false, false, false, 0, muted },
        { "quote body", 0, TextDecoration::quoteBody, QFont::Normal, true, false, false, false, 0, {} },
        { "bullet", FormatFlag::bold, TextDecoration::bulletPrefix, QFont::Bold, false, false, false, false, 0, muted },
        { "number", 0, TextDecoration::numberPrefix, QFont::Normal, false, false, false, false, 0, muted },
        { "fence", 0, TextDecoration::codeFence, QFont::Normal, false, false, false, true, 0, muted },
        { "link text", 0, TextDecoration::linkText, QFont::Normal, false, false, true, false, 0,
            QColor::fromRgba(0xFF17747C) },
        { "link syntax", 0, TextDecoration::linkSyntax, QFont::Normal, false, false, false, false, 12, muted },
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        const QTextCharFormat f = richTextPieceFormat(DisplayPiece { 0, 1, tc.flags, tc.decoration }, font, muted);
        EXPECT_EQ(f.fontWeight(), tc.weight);
        EXPECT_EQ(f.fontItalic(), tc.italic);
        EXPECT_EQ(f.fontStrikeOut(), tc.strike);
        EXPECT_EQ(f.fontUnderline(), tc.underline);
        EXPECT_EQ(f.fontFamilies().toStringList(), tc.monospace ? mono : QStringList { "SF Pro Display" });
        // QFont keeps a size in points or in pixels, not both. Reading 14 points back therefore
        // shows that no pixel size was set over the base font.
        if (tc.pixelSize)
            EXPECT_EQ(f.font().pixelSize(), tc.pixelSize);
        else
            EXPECT_EQ(f.font().pointSize(), 14);
        // No brush means that the format leaves the foreground unset, so the piece brings no
        // colour of its own.
        if (tc.color.isValid())
            EXPECT_EQ(f.foreground().color(), tc.color);
        else
            EXPECT_EQ(f.foreground().style(), Qt::NoBrush);
    }
}

// onSurfaceVariant is left unset at first, so the muted colour has to come from onSurface; once
// set, it is taken although onSurface is still there.
TEST(RichTextDisplayStyle, MutedColourFallsBackToOnSurface)
{
    ColorScheme scheme;
    scheme.onSurface = QColor(1, 2, 3);
    EXPECT_EQ(richTextMutedColor(scheme), QColor(1, 2, 3));
    scheme.onSurfaceVariant = QColor(4, 5, 6);
    EXPECT_EQ(richTextMutedColor(scheme), QColor(4, 5, 6));
}

} // namespace
