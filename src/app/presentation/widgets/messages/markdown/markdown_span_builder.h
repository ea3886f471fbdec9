#pragma once

#include "presentation/widgets/messages/markdown/markdown_segments.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class AppColorsExtension;

// The three theme colours the renderer paints with.
struct MarkdownColors
{
    QColor inlineCodeBackground;
    QColor inlineCodeText;
    QColor link;

    static MarkdownColors from(const AppColorsExtension &colors);
};

// Turns message markdown into body segments: styled inline runs (bold,
// italic, struck, inline code, headings, list prefixes, links, mentions) and
// separate code and quote pieces. A pure function; nothing is cached.
class MarkdownSpanBuilder
{
public:
    struct Options
    {
        // The chat text size; absent or 14 keeps the base size.
        std::optional<qreal> baseFontSize {};
        // Recognised mentions carry a tap target only when the host handles taps.
        bool tappableMentions = false;
    };

    static MarkdownBuildResult build(const QString &text, const QList<MentionDetail> &mentions,
        const MarkdownColors &colors, const Options &options);
    static MarkdownBuildResult build(
        const QString &text, const QList<MentionDetail> &mentions, const MarkdownColors &colors)
    {
        return build(text, mentions, colors, Options {});
    }

    // "SF Pro Display" 14, weight 400, line height 1.4; another size when given.
    static MarkdownTextStyle baseStyle(std::optional<qreal> fontSize = std::nullopt);

    static const QColor &mentionColor();
};
