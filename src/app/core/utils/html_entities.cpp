/*
 * Decodes a fixed set of HTML entities by running one replacement pass per entity over the whole
 * text, each pass working on the result of the one before.
 */
#include "core/utils/html_entities.h"

#include <array>
#include <utility>

QString decodeMessageHtmlEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    // Order matters: "&amp;" runs after "&gt;"/"&lt;" but before the quotes.
    static const std::array<std::pair<QLatin1StringView, QLatin1StringView>, 12> steps { {
        { QLatin1StringView("&gt;"), QLatin1StringView(">") },
        { QLatin1StringView("&lt;"), QLatin1StringView("<") },
        { QLatin1StringView("&amp;"), QLatin1StringView("&") },
        { QLatin1StringView("&quot;"), QLatin1StringView("\"") },
        { QLatin1StringView("&#34;"), QLatin1StringView("\"") },
        { QLatin1StringView("&#x22;"), QLatin1StringView("\"") },
        { QLatin1StringView("&#X22;"), QLatin1StringView("\"") },
        { QLatin1StringView("&#39;"), QLatin1StringView("'") },
        { QLatin1StringView("&#039;"), QLatin1StringView("'") },
        { QLatin1StringView("&#x27;"), QLatin1StringView("'") },
        { QLatin1StringView("&#X27;"), QLatin1StringView("'") },
        { QLatin1StringView("&apos;"), QLatin1StringView("'") },
    } };
    // Each pass does not rescan what it inserted, so "&amp;amp;" loses one level and ends as
    // "&amp;". Matching is case-sensitive, which is why the hexadecimal forms are listed with both
    // "x" and "X".
    QString result = text;
    for (const auto &[entity, replacement] : steps)
        result.replace(entity, replacement, Qt::CaseSensitive);
    return result;
}
