/*
 * Combines partial text styles field by field and counts the tappable runs of a rendered message.
 */
#include "presentation/widgets/messages/markdown/markdown_segments.h"

// A field set to false counts as set: italic = false in over turns italic off, while an empty
// italic keeps this style's value. Neither input is changed.
MarkdownTextStyle MarkdownTextStyle::merged(const MarkdownTextStyle &over) const
{
    MarkdownTextStyle result = *this;
    if (over.families)
        result.families = over.families;
    if (over.fontSize)
        result.fontSize = over.fontSize;
    if (over.weight)
        result.weight = over.weight;
    if (over.italic)
        result.italic = over.italic;
    if (over.lineThrough)
        result.lineThrough = over.lineThrough;
    if (over.underline)
        result.underline = over.underline;
    if (over.color)
        result.color = over.color;
    if (over.background)
        result.background = over.background;
    if (over.lineHeight)
        result.lineHeight = over.lineHeight;
    return result;
}

// Counts runs, not distinct links: a link whose text is split by bold into two runs counts twice.
// Code blocks hold no runs and add nothing.
int MarkdownBuildResult::tapTargetCount() const
{
    int count = 0;
    const auto countRuns = [&count](const QList<MarkdownRun> &runs) {
        for (const MarkdownRun &run : runs)
            count += run.tap ? 1 : 0;
    };
    for (const MessageContentSegment &segment : segments) {
        if (const auto *inlineSegment = std::get_if<InlineSegment>(&segment))
            countRuns(inlineSegment->runs);
        else if (const auto *quote = std::get_if<BlockquoteSegment>(&segment))
            countRuns(quote->runs);
    }
    return count;
}
