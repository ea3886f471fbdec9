/*
 * Turns an editor value into a new one with text markers added or taken away. Each edit returns
 * the value as it is when the selection is invalid; otherwise it caps the selection to the text,
 * edits a copy, and works out the new selection by counting the characters inserted or removed. No
 * state is kept between calls, so whether a toggle adds or removes is read from the text alone.
 */
#include "presentation/widgets/composer/text_formatting_helper.h"

#include <QStringList>

#include <algorithm>

namespace {

EditorValue textFormattingResult(QString text, int base, int extent)
{
    return EditorValue { std::move(text), EditorSelection { base, extent }, 0 };
}

// The selection's bounds, kept inside the text.
int textFormattingStart(const EditorValue &value)
{
    // Only the upper bound is capped, so callers check isValid() before they ask for an offset.
    return std::min(value.selection.start(), int(value.text.size()));
}

int textFormattingEnd(const EditorValue &value)
{
    return std::min(value.selection.end(), int(value.text.size()));
}

} // namespace

EditorValue TextFormattingHelper::wrapSelection(const EditorValue &value, const QString &prefix, const QString &suffix)
{
    if (!value.selection.isValid())
        return value;
    const QString &text = value.text;
    const int start = textFormattingStart(value);
    const int end = textFormattingEnd(value);
    const int prefixLength = int(prefix.size());
    const int suffixLength = int(suffix.size());

    if (start == end) {
        QString result = text;
        result.insert(start, prefix + suffix);
        return textFormattingResult(std::move(result), start + prefixLength, start + prefixLength);
    }

    const QStringView selected = QStringView(text).mid(start, end - start);
    // The length check stops one marker from counting as both: a selected "**" with "**" as prefix
    // and suffix has 2 characters, fewer than 4, and is not unwrapped here.
    if (selected.size() >= prefixLength + suffixLength && selected.startsWith(prefix) && selected.endsWith(suffix)) {
        const QString inner = selected.mid(prefixLength, selected.size() - prefixLength - suffixLength).toString();
        QString result = text;
        result.replace(start, end - start, inner);
        return textFormattingResult(std::move(result), start, start + int(inner.size()));
    }
    // The bounds are tested first so that mid() is asked for whole markers only. This branch
    // undoes the wrap below: "**ab**" with 2 to 4 selected becomes "ab" with 0 to 2.
    if (start >= prefixLength && end + suffixLength <= text.size()
        && QStringView(text).mid(start - prefixLength, prefixLength) == prefix
        && QStringView(text).mid(end, suffixLength) == suffix) {
        QString result = text;
        // The suffix goes first because removing the prefix would shift `end`.
        result.remove(end, suffixLength);
        result.remove(start - prefixLength, prefixLength);
        return textFormattingResult(std::move(result), start - prefixLength, end - prefixLength);
    }
    QString result = text;
    // Inserted from the back, so that `start` still holds once the suffix is in.
    result.insert(end, suffix);
    result.insert(start, prefix);
    return textFormattingResult(std::move(result), start + prefixLength, end + prefixLength);
}

EditorValue TextFormattingHelper::toggleLinePrefix(const EditorValue &value, const QString &prefix)
{
    if (!value.selection.isValid())
        return value;
    const QString &text = value.text;
    const int start = textFormattingStart(value);
    const int end = textFormattingEnd(value);
    const int prefixLength = int(prefix.size());

    // At 0 the search is skipped, since lastIndexOf() takes -1 as the last character. A search
    // that finds nothing gives -1 + 1, the start of the text.
    const int firstLineStart = start == 0 ? 0 : int(text.lastIndexOf(u'\n', start - 1)) + 1;
    // A selection that ends just after a line feed does not reach into the
    // line that begins there.
    int searchFrom = end;
    // For a caret at the start of a line `end` equals firstLineStart, and that line is still the
    // one edited.
    if (end > firstLineStart && end < text.size() && text[end - 1] == u'\n')
        searchFrom = end - 1;
    int lastLineEnd = int(text.indexOf(u'\n', searchFrom));
    if (lastLineEnd < 0)
        lastLineEnd = int(text.size());

    QStringList lines = text.mid(firstLineStart, lastLineEnd - firstLineStart).split(u'\n');
    const bool allHave
        = std::all_of(lines.cbegin(), lines.cend(), [&prefix](const QString &line) { return line.startsWith(prefix); });
    const bool firstHad = lines.first().startsWith(prefix);
    int added = 0;
    for (QString &line : lines) {
        if (allHave) {
            line.remove(0, prefixLength);
        } else if (!line.startsWith(prefix)) {
            line.prepend(prefix);
            ++added;
        }
    }
    QString result = text;
    result.replace(firstLineStart, lastLineEnd - firstLineStart, lines.join(u'\n'));

    // The start moves by the first line's change, the end by the sum over all lines: "a\nb" fully
    // selected with "- " goes from 0..3 to 2..7.
    const int startShift = allHave ? -prefixLength : (firstHad ? 0 : prefixLength);
    const int endShift = allHave ? -prefixLength * int(lines.size()) : prefixLength * added;
    const int maxOffset = int(result.size());
    // Without the clamp, a start inside a removed prefix would land before the beginning of its
    // line.
    const int base = std::clamp(start + startShift, firstLineStart, maxOffset);
    const int extent = value.selection.isCollapsed() ? base : std::clamp(end + endShift, firstLineStart, maxOffset);
    return textFormattingResult(std::move(result), base, extent);
}

EditorValue TextFormattingHelper::insertLink(const EditorValue &value)
{
    if (!value.selection.isValid())
        return value;
    const int start = textFormattingStart(value);
    const int end = textFormattingEnd(value);
    QString result = value.text;
    if (start == end) {
        result.insert(start, QStringLiteral("[](url)"));
        return textFormattingResult(std::move(result), start + 1, start + 1);
    }
    const int length = end - start;
    result.replace(start, length, u'[' + value.text.mid(start, length) + QStringLiteral("](url)"));
    // Skips "[", the text and "](" to reach "url": "ab" selected from 0 gives "[ab](url)" with 5
    // to 8 selected.
    return textFormattingResult(std::move(result), start + length + 3, start + length + 6);
}

EditorValue TextFormattingHelper::insertCodeBlock(const EditorValue &value)
{
    if (!value.selection.isValid())
        return value;
    const int start = textFormattingStart(value);
    const int end = textFormattingEnd(value);
    QString result = value.text;
    if (start == end) {
        result.insert(start, QStringLiteral("```\n\n```"));
        // Three backticks and a line feed precede the caret, hence 4.
        return textFormattingResult(std::move(result), start + 4, start + 4);
    }
    const int length = end - start;
    result.replace(start, length, QStringLiteral("```\n") + value.text.mid(start, length) + QStringLiteral("\n```"));
    return textFormattingResult(std::move(result), start + 4, start + 4 + length);
}
