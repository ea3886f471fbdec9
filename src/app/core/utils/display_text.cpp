/*
 * Strips direction controls from text before it is shown; one shared test decides both whether a
 * copy is needed and which characters it leaves out.
 */
#include "core/utils/display_text.h"

namespace {

// Each of these fits in one UTF-16 unit, so callers can test unit by unit.
bool isBidiControl(char16_t c)
{
    return c == u'\u200E' || c == u'\u200F' || c == u'\u061C' || (c >= u'\u202A' && c <= u'\u202E')
        || (c >= u'\u2066' && c <= u'\u2069');
}

} // namespace

bool hasBidiControls(const QString &text)
{
    for (const QChar c : text) {
        if (isBidiControl(c.unicode()))
            return true;
    }
    return false;
}

QString displayText(const QString &text)
{
    // Most text has none: hand it back without a copy.
    if (!hasBidiControls(text))
        return text;
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (!isBidiControl(c.unicode()))
            shown.append(c);
    }
    return shown;
}
