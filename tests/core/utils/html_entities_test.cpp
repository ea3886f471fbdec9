#include "core/utils/html_entities.h"

#include <gtest/gtest.h>

TEST(HtmlEntitiesTest, DecodesInFixedOrder)
{
    const std::vector<std::pair<QString, QString>> cases {
        { "no entities here", "no entities here" },
        { "a &lt;b&gt; c", "a <b> c" },
        { "Tom &amp; Jerry", "Tom & Jerry" },
        { "&quot;q&quot; &#34;q&#34; &#x22;q&#X22;", "\"q\" \"q\" \"q\"" },
        { "&#39; &#039; &#x27; &#X27; &apos;", "' ' ' ' '" },
        // The ampersand step produces an entity that a later step decodes...
        { "&amp;quot;", "\"" },
        { "&amp;#39;", "'" },
        // ...but not one whose own step has already run.
        { "&amp;lt;", "&lt;" },
        { "&amp;gt;", "&gt;" },
        // Anything else stays as typed.
        { "&amp", "&amp" },
        { "&nbsp; &copy;", "&nbsp; &copy;" },
        { "&", "&" },
    };
    for (const auto &[input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(decodeMessageHtmlEntities(input), expected);
    }
}
