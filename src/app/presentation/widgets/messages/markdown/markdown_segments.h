#pragma once

#include "domain/entities/mention_detail.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// A partial text style: fields left empty inherit from whatever lies beneath
// (the style stack while rendering, the view's default style when painting).
struct MarkdownTextStyle
{
    std::optional<QStringList> families {};
    std::optional<qreal> fontSize {};
    std::optional<int> weight {}; // 100..900, 400 regular, 700 bold
    std::optional<bool> italic {};
    std::optional<bool> lineThrough {};
    std::optional<bool> underline {};
    std::optional<QColor> color {};
    std::optional<QColor> background {};
    std::optional<qreal> lineHeight {}; // multiple of the font size

    // This style with every field that `over` sets taken from `over`.
    MarkdownTextStyle merged(const MarkdownTextStyle &over) const;

    bool operator==(const MarkdownTextStyle &) const = default;
};

// What a tap on a run does: open a link, or report a mention to the host.
struct MarkdownTapTarget
{
    enum class Kind { Link, Mention };
    Kind kind = Kind::Link;
    QString url; // Link
    MentionDetail mention; // Mention

    bool operator==(const MarkdownTapTarget &other) const
    {
        return kind == other.kind && url == other.url && mention == other.mention;
    }
};

// One styled run of text; a run with a tap target shows the pointing hand.
struct MarkdownRun
{
    QString text;
    MarkdownTextStyle style;
    std::optional<MarkdownTapTarget> tap;

    // A line break run: a lone "\n" with no style of its own.
    bool isLineBreak() const { return text == QLatin1String("\n") && style == MarkdownTextStyle {}; }
};

struct InlineSegment
{
    QList<MarkdownRun> runs;
};

struct CodeBlockSegment
{
    QString code; // plain, without its final newline
    std::optional<QString> language; // absent when the fence named none
};

struct BlockquoteSegment
{
    QList<MarkdownRun> runs;
};

using MessageContentSegment = std::variant<InlineSegment, CodeBlockSegment, BlockquoteSegment>;

// The outcome of one rendering: the body's pieces in document order. Tap
// targets are plain data inside the runs, so there is nothing to dispose.
struct MarkdownBuildResult
{
    QList<MessageContentSegment> segments;

    bool isEmpty() const { return segments.isEmpty(); }
    int tapTargetCount() const;
};
