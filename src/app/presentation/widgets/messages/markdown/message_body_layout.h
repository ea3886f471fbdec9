#pragma once

#include "presentation/widgets/messages/markdown/markdown_segments.h"

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class AppColorsExtension;
class ColorScheme;
class QPainter;

// Colours and spacing of a message body. Sizes are logical pixels.
struct MessageBodyStyle
{
    QColor text; // on-surface: runs without a colour of their own
    QColor deletedText; // on-surface-variant
    QColor mutedText; // code header and copy button
    QColor codeBlockBackground;
    QColor codeBlockBorder;
    QColor quoteBackground;
    QColor quoteBorder;
    QColor selection;
    QColor copied = QColor::fromRgba(0xFF57F287);
    qreal blockSpacing = 6;
    qreal boxPadding = 10;
    qreal boxRadius = 6;
    qreal quoteBorderWidth = 3;

    static MessageBodyStyle from(const AppColorsExtension &colors, const ColorScheme &scheme);
};

// A place in the body's text: a selectable block and a character offset in it.
struct MessageBodyPosition
{
    int block = -1;
    int offset = 0;

    bool isValid() const { return block >= 0; }
    auto operator<=>(const MessageBodyPosition &) const = default;
};

struct MessageBodySelection
{
    MessageBodyPosition anchor;
    MessageBodyPosition focus;

    bool isEmpty() const { return !anchor.isValid() || !focus.isValid() || anchor == focus; }
};

// What lies under a point: a link, a mention, or a code box's copy button.
struct MessageBodyTap
{
    enum class Kind { Link, Mention, CopyCode };
    Kind kind = Kind::Link;
    QString url; // Link
    MentionDetail mention; // Mention
    int codeBlock = -1; // CopyCode: the block index, for setCodeCopied
    QString code; // CopyCode: the text to copy
};

// A link of the body as the keyboard reaches it: where it is (its first
// line's part, relative to the body's top-left corner) and its text.
struct MessageBodyLink
{
    QString url;
    QString text;
    QRectF rect;
};

// Lays a rendered message body out with QTextLayout for one width, paints it
// at an offset and maps points back to tap targets and text positions. Meant
// to be owned by a painted list row: no widgets. Heights are cached per width;
// paint and hit-testing use the width last given to layout() (or to
// heightForWidth() on a cache miss).
class MessageBodyLayout
{
public:
    MessageBodyLayout();
    ~MessageBodyLayout();
    MessageBodyLayout(const MessageBodyLayout &) = delete;
    MessageBodyLayout &operator=(const MessageBodyLayout &) = delete;

    // The body of a message; a deleted message shows only its deleted line.
    void setContent(MarkdownBuildResult content);
    void setDeleted();
    void setStyle(const MessageBodyStyle &style);
    // Multiplies every font size (a zoom on top of the chat text size).
    void setFontScale(qreal scale);
    // Shows "Скопировано!" on a code box's button instead of "Copy".
    void setCodeCopied(int codeBlock, bool copied);
    bool isCodeCopied(int codeBlock) const { return _copied.value(codeBlock, false); }

    // True when the body takes no space (no text, nothing renderable).
    bool isEmpty() const;

    qreal heightForWidth(int width);
    void layout(int width);
    int width() const { return _width; }
    qreal height() const { return _height; }

    void paint(QPainter *painter, const QPointF &offset, const MessageBodySelection &selection = {}) const;

    // Points are relative to the body's top-left corner.
    std::optional<MessageBodyTap> tapAt(const QPointF &point) const;
    // The text position nearest to the point in a selectable block, or an
    // invalid position when none is selectable.
    MessageBodyPosition positionAt(const QPointF &point) const;
    // The links in reading order, for the layout's current width.
    QList<MessageBodyLink> links() const;
    QString selectedText(const MessageBodySelection &selection) const;
    // Every selectable block's text, one per line.
    QString plainText() const;

    // How many times the blocks were laid out; a cached width costs none.
    int layoutPassCount() const { return _layoutPasses; }
    static const QString &deletedText();

private:
    struct Block;

    void rebuildBlocks();
    void layoutBlocks(int width);
    const Block *blockAt(const QPointF &point, int *index) const;

    MarkdownBuildResult _content;
    bool _deleted = false;
    MessageBodyStyle _style;
    qreal _fontScale = 1;
    QHash<int, bool> _copied;
    std::vector<std::unique_ptr<Block>> _blocks;
    QHash<int, qreal> _heights;
    int _width = -1;
    qreal _height = 0;
    int _layoutPasses = 0;
};
