/*
 * Checks that displayText strips the characters that steer bidirectional layout and keeps the
 * rest, and that hasBidiControls tells whether there is anything to strip.
 */
#include "core/utils/display_text.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DisplayTextTest, BidirectionalControlsAreRemovedAndEverythingElseStays)
{
    struct Case
    {
        const char *name;
        QString text;
        QString shown;
    };
    // Being invisible is not enough for removal: U+200D stays, because it joins two emoji into
    // one.
    const std::vector<Case> cases {
        { "an override turning a command around", QStringLiteral("/\u202Eevil"), QStringLiteral("/evil") },
        { "embeddings and their end", QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd"), QStringLiteral("abcd") },
        { "isolates", QStringLiteral("\u2066Анна\u2069 \u2067x\u2068y\u2069"), QStringLiteral("Анна xy") },
        { "direction marks", QStringLiteral("a\u200Eb\u200Fc\u061Cd"), QStringLiteral("abcd") },
        { "right-to-left letters stay", QStringLiteral("שלום Борис"), QStringLiteral("שלום Борис") },
        { "joiners and emoji stay", QStringLiteral("👩\u200D💻 Ира"), QStringLiteral("👩\u200D💻 Ира") },
        { "empty", QString(), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayText(c.text), c.shown);
        // A difference between the two columns means something was removed, so the table needs no
        // separate flag.
        EXPECT_EQ(hasBidiControls(c.text), c.text != c.shown);
    }
}
