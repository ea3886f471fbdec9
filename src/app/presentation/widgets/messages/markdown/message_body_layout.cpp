/*
 * Turns parsed message segments into blocks of text, code, quote or deletion notice, each with its
 * own QTextLayout, then measures, paints and hit-tests them. The setters for content, deletion,
 * style and font scale rebuild the blocks and drop the geometry and the cached heights. A layout
 * pass for a width then fills in the rectangles and origins. Painting, taps, links and caret
 * positions read that geometry in body coordinates, so layout for the wanted width has to come
 * before them. Fonts and short labels are shared between all bodies through caches in this file
 * that are never freed.
 */
#include "presentation/widgets/messages/markdown/message_body_layout.h"

#include "core/emoji/emoji_text.h"
#include "presentation/utils/rounded_box_painter.h"
#include "presentation/widgets/messages/list/message_row_layout.h"
#include "presentation/widgets/messages/markdown/code_tokenizer.h"
#include "theme/app_colors_extension.h"
#include "theme/color_scheme.h"
#include "theme/text_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace {

// The font sizes here are before scaling; bodyFont multiplies them by the font scale and rounds to
// whole pixels.
constexpr qreal kBodyDefaultFontSize = 14.5;
// Line heights are multiples of the font size; bodyLayoutLines turns them into a line advance.
constexpr qreal kBodyDefaultLineHeight = 1.55;
constexpr qreal kBodyCodeFontSize = 13;
constexpr qreal kBodyCodeLineHeight = 1.5;
constexpr qreal kBodyHeaderFontSize = 12;
constexpr qreal kBodyCopyFontSize = 11;
// Used as plain units in layout and paint: unlike the font sizes, the icon does not grow with the
// font scale.
constexpr qreal kBodyCopyIconSize = 10;
// A font's natural line is about this many times its size.
constexpr qreal kBodyNaturalLineFactor = 1.17;

// The fixed light palette of highlighted code, whatever the app theme.
const QColor kCodeLightBackground = QColor::fromRgb(0xFFFFFF);
const QColor kCodeLightText = QColor::fromRgb(0x333333);

// Keywords get the same colour as plain code text; the bold weight added in rebuildBlocks is what
// sets them apart.
QColor bodyTokenColor(CodeTokenKind kind)
{
    switch (kind) {
    case CodeTokenKind::Keyword:
        return QColor::fromRgb(0x333333);
    case CodeTokenKind::String:
        return QColor::fromRgb(0xDD1144);
    case CodeTokenKind::Comment:
        return QColor::fromRgb(0x999988);
    case CodeTokenKind::Number:
        return QColor::fromRgb(0x008080);
    }
    return kCodeLightText;
}

// The list must stay one static object: bodyFont uses its address as part of the cache key, so a
// list built per call would miss the cache each time.
const QStringList &bodyMonoFamilies()
{
    static const QStringList families { QStringLiteral("SF Mono"), QStringLiteral("Consolas"),
        QStringLiteral("Courier New"), QStringLiteral("monospace") };
    return families;
}

// Fonts are made once per family list and size: a font made anew finds its
// glyph engine anew on every layout and draw. They start over when the
// application font changes.
QFont bodyFont(const QStringList &families, qreal size, qreal scale)
{
    // Never freed: fonts must not outlive the application's font database.
    static auto *const kept = new std::pair<QFont, QHash<std::pair<const QStringList *, int>, QFont>>();
    QFont &base = kept->first;
    auto &fonts = kept->second;
    // A default-constructed QFont is the application font, so comparing it with the kept base
    // notices a change. The isEmpty test covers the first call, when nothing has been stored yet.
    if (const QFont app; app != base || fonts.isEmpty()) {
        base = app;
        fonts.clear();
    }
    // Rounds to the nearest whole pixel, halves going up: 14.5 at scale 1 gives 15, and at scale
    // 1.2 it is 17.4 and gives 17. The floor of 1 is there because setPixelSize needs a value
    // above zero.
    const int pixels = std::max(1, int(std::lround(size * scale)));
    const std::pair<const QStringList *, int> key { &families, pixels };
    if (const auto it = fonts.constFind(key); it != fonts.cend())
        return it.value();
    QFont font = base;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    fonts.insert(key, font);
    return font;
}

// Copies only the fields the style has set. Whatever is left out comes from the block's own font
// and colour when the layout is drawn.
QTextCharFormat bodyRunFormat(const MarkdownTextStyle &style, qreal scale)
{
    QTextCharFormat format;
    if (style.fontSize) {
        QFont sized;
        sized.setPixelSize(std::max(1, int(std::lround(*style.fontSize * scale))));
        // With FontPropertiesSpecifiedOnly just the pixel size is taken over. Taking all
        // properties would also bring the family and weight of the default font and override those
        // of the block.
        format.setFont(sized, QTextCharFormat::FontPropertiesSpecifiedOnly);
    }
    if (style.families)
        format.setFontFamilies(*style.families);
    if (style.weight)
        format.setFontWeight(*style.weight);
    if (style.italic)
        format.setFontItalic(*style.italic);
    if (style.lineThrough)
        format.setFontStrikeOut(*style.lineThrough);
    if (style.underline)
        format.setFontUnderline(*style.underline);
    if (style.color)
        format.setForeground(*style.color);
    if (style.background)
        format.setBackground(*style.background);
    return format;
}

const QStringList &bodyTextFamilies()
{
    static const QStringList families { QStringLiteral("SF Pro Display") };
    return families;
}

// A code box's language label, shaped once: the same few words come back on
// every box and every paint. Used where it starts on a whole pixel across:
// there a label lands where drawText would.
const MessageRowLabel &bodyLabel(const QString &text, const QFont &font)
{
    // Never freed: fonts must not outlive the application's font database.
    static auto *const kept = new std::vector<MessageRowLabel>();
    for (const MessageRowLabel &label : *kept) {
        if (label.font == font && label.text.text() == text)
            return label;
    }
    // Clearing, or growing the vector, invalidates references returned earlier, so a caller must
    // be done with one label before asking for the next.
    if (kept->size() >= 64)
        kept->clear();
    return kept->emplace_back(MessageRowLabels::shape(text, font));
}

// A one-line text laid out once, as drawText lays it out: it lands on the
// same pixels wherever it is drawn, whole pixel or not.
struct BodyLine
{
    QString text;
    QFont font;
    // Held by pointer because QTextLayout cannot be copied or moved.
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    qreal height = 0;
};

// Entries are held by pointer, so adding one does not move the others. A returned reference still
// dies when the 17th distinct line empties the cache, so it must not be stored.
const BodyLine &bodyLine(const QString &text, const QFont &font)
{
    // Never freed: fonts must not outlive the application's font database.
    static auto *const kept = new std::vector<std::unique_ptr<BodyLine>>();
    for (const auto &line : *kept) {
        if (line->font == font && line->text == text)
            return *line;
    }
    if (kept->size() >= 16)
        kept->clear();
    auto line = std::make_unique<BodyLine>();
    line->text = text;
    line->font = font;
    line->layout = std::make_unique<QTextLayout>(text, font);
    line->layout->setCacheEnabled(true);
    line->layout->beginLayout();
    QTextLine only = line->layout->createLine();
    // The width is far beyond what a label needs, so the whole text stays on the one line that is
    // created. Callers must pass text without line separators, as no second line is made.
    only.setLineWidth(0x01000000);
    only.setPosition(QPointF(0, 0));
    line->layout->endLayout();
    line->width = only.naturalTextWidth();
    line->height = only.height();
    return *kept->emplace_back(std::move(line));
}

// Draws `line` left-aligned and centred down `rect`, clipped to it when it
// overflows, as drawText does.
void bodyDrawLine(QPainter *painter, const QRectF &rect, const BodyLine &line)
{
    // A 14 high line in a 20 high box starts 3 below the top. A 20 high line in a 16 high box
    // would start 2 above it, which turns clipping on.
    const qreal top = rect.top() + (rect.height() - line.height) / 2;
    const bool clip = line.width > rect.width() || top < rect.top();
    painter->setFont(line.font);
    if (clip) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
    }
    // The text takes the painter's current pen, so the caller sets the colour beforehand.
    line.layout->draw(painter, QPointF(rect.left(), top));
    if (clip)
        painter->restore();
}

// Lays `layout` out in lines of `width`, spaced by `lineHeight` times the
// font size; returns the height used.
qreal bodyLayoutLines(QTextLayout &layout, qreal width, qreal lineHeight)
{
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Starting a layout drops the lines of the previous one, which lets the same QTextLayout be
    // laid out again for each new width.
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Padding can eat up a narrow box and leave a width of zero or less; the floor of 1 still
        // gives the line breaker something to work with.
        line.setLineWidth(std::max<qreal>(1, width));
        const qreal natural = line.height();
        // Dividing by the natural factor turns a multiple of the font size into a multiple of the
        // line's real height. A 17 high line at 1.55 advances 17 * 1.55 / 1.17, about 22.5, and
        // the extra 5.5 is split evenly above and below. The max keeps a small factor from making
        // lines overlap.
        const qreal advance = std::max(natural, natural * lineHeight / kBodyNaturalLineFactor);
        line.setPosition(QPointF(0, y + (advance - natural) / 2));
        y += advance;
    }
    layout.endLayout();
    return std::ceil(y);
}

// Appends the runs to one string and records formats and taps as offsets into it. Runs "Hi " and
// "bob" give the ranges 0 length 3 and 3 length 3. An entry in `targets` belongs to the entry at
// the same index in `tapRanges`, so the two lists must grow together.
void bodyAppendRuns(QString &text, QList<QTextLayout::FormatRange> &formats, QList<MarkdownTapTarget> *targets,
    QList<std::pair<int, int>> *tapRanges, const QList<MarkdownRun> &runs, qreal scale)
{
    for (const MarkdownRun &run : runs) {
        const int start = int(text.size());
        // QTextLayout breaks lines at U+2028; a plain "\n" would show as a box.
        QString piece = run.text;
        // One character replaces one character, so the lengths and offsets recorded below stay
        // right.
        piece.replace(u'\n', QChar::LineSeparator);
        text += piece;
        // A line break run gets no format, yet its text is already appended and counts in the
        // offsets of later runs.
        if (!run.isLineBreak())
            formats.append(QTextLayout::FormatRange { start, int(piece.size()), bodyRunFormat(run.style, scale) });
        if (run.tap && targets && tapRanges) {
            targets->append(*run.tap);
            tapRanges->append({ start, int(piece.size()) });
        }
    }
}

} // namespace

// One vertical piece of the body. The offsets in `formats` and `taps` count UTF-16 units of
// `text`, so once they are recorded the text may change only by swaps that keep its length.
struct MessageBodyLayout::Block
{
    enum class Kind { Text, Code, Quote, Deleted };
    Kind kind = Kind::Text;
    QString text;
    QList<QTextLayout::FormatRange> formats;
    // Covers the characters from start up to, but not including, start + length.
    struct TapRange
    {
        int start;
        int length;
        MarkdownTapTarget target;
    };
    QList<TapRange> taps;
    QFont font;
    QColor color;
    qreal lineHeight = kBodyDefaultLineHeight;
    bool selectable = true;
    bool highlighted = false; // code with a language: light palette, not selectable
    int codeIndex = -1; // the block's index, for the copy button
    QString header;
    std::unique_ptr<QTextLayout> layout;

    // Geometry for the current width, in body coordinates.
    QRectF rect;
    // Where the layout's own (0, 0) sits in the body. Hit tests subtract it from a point, and
    // links() adds it to a line's rectangle.
    QPointF textOrigin;
    QRectF textArea; // code: the (maybe light) area behind the text
    // Set for code blocks only. It is both the tap area of the copy button and the right-hand
    // limit of the header label.
    QRectF copyRect;
    QPointF headerOrigin;
};

MessageBodyStyle MessageBodyStyle::from(const AppColorsExtension &colors, const ColorScheme &scheme)
{
    MessageBodyStyle style;
    style.text = scheme.onSurface;
    // Some schemes may leave this colour unset, and an invalid QColor would not paint as intended,
    // so a colour from the main set stands in. The border below follows the same pattern.
    style.deletedText = scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    style.mutedText = colors.textSecondary;
    style.codeBlockBackground = colors.codeBlockBackground;
    style.codeBlockBorder = scheme.outlineVariant.isValid() ? scheme.outlineVariant : colors.quoteBorder;
    style.quoteBackground = colors.quoteBackground;
    style.quoteBorder = colors.quoteBorder;
    QColor selection = scheme.primary;
    // Partly transparent, so the background of a quote or code box still shows through the
    // selection.
    selection.setAlphaF(0.3f);
    style.selection = selection;
    return style;
}

MessageBodyLayout::MessageBodyLayout() = default;
MessageBodyLayout::~MessageBodyLayout() = default;

const QString &MessageBodyLayout::deletedText()
{
    static const QString text = QStringLiteral("Сообщение удалено");
    return text;
}

// The copied marks are keyed by block index, and those indexes mean something else in new content,
// so they are cleared. setStyle and setFontScale keep them, because rebuilding the same content
// gives the same indexes.
void MessageBodyLayout::setContent(MarkdownBuildResult content)
{
    _content = std::move(content);
    _deleted = false;
    _copied.clear();
    rebuildBlocks();
}

void MessageBodyLayout::setDeleted()
{
    _content = {};
    _deleted = true;
    _copied.clear();
    rebuildBlocks();
}

void MessageBodyLayout::setStyle(const MessageBodyStyle &style)
{
    _style = style;
    // Block colours are copied from the style during the rebuild and the paddings feed the
    // heights, so storing the style alone would not be enough.
    rebuildBlocks();
}

void MessageBodyLayout::setFontScale(qreal scale)
{
    // Zero and negative scales are ignored and the earlier scale stays. A nearly equal scale is
    // skipped as well, which saves a full rebuild.
    if (scale <= 0 || qFuzzyCompare(scale, _fontScale))
        return;
    _fontScale = scale;
    rebuildBlocks();
}

// `codeBlock` is the index that tapAt reports. Only paint reads the mark and the button's width
// does not depend on it, so no layout is needed; the change shows at the next paint. An index
// without an entry counts as not copied.
void MessageBodyLayout::setCodeCopied(int codeBlock, bool copied)
{
    if (_copied.value(codeBlock) == copied)
        return;
    _copied.insert(codeBlock, copied);
}

// A deleted message is not empty, since its notice is a block of its own.
bool MessageBodyLayout::isEmpty() const
{
    return _blocks.empty();
}

// Builds the blocks from the stored content, style and scale. Every setter that changes one of
// these must end here, or the layouts would keep old text, colours or sizes.
void MessageBodyLayout::rebuildBlocks()
{
    _blocks.clear();
    _heights.clear();
    // No laid out width matches this, so the next layout() call does a full pass even when the
    // width is the same as before.
    _width = -1;
    _height = 0;

    // Gives a block the body font and theme text colour; the quote, code and deleted branches then
    // override what differs.
    const auto newTextBlock = [this](Block::Kind kind) {
        auto block = std::make_unique<Block>();
        block->kind = kind;
        block->font = bodyFont(bodyTextFamilies(), kBodyDefaultFontSize, _fontScale);
        block->color = _style.text;
        return block;
    };
    const auto finishRuns = [](Block &block, const QList<MarkdownRun> &runs, qreal scale) {
        QList<MarkdownTapTarget> targets;
        QList<std::pair<int, int>> ranges;
        bodyAppendRuns(block.text, block.formats, &targets, &ranges, runs, scale);
        for (qsizetype i = 0; i < targets.size(); ++i)
            block.taps.append(Block::TapRange { ranges.at(i).first, ranges.at(i).second, targets.at(i) });
    };

    if (_deleted) {
        auto block = newTextBlock(Block::Kind::Deleted);
        block->text = deletedText();
        block->font = bodyFont(bodyTextFamilies(), 14, _fontScale);
        // The block holds its own copy of the font, so making it italic leaves the cached one
        // upright.
        block->font.setItalic(true);
        block->color = _style.deletedText;
        block->lineHeight = 1.4;
        block->selectable = false;
        _blocks.push_back(std::move(block));
    } else {
        // Neighbouring inline segments are gathered into one text block, so they wrap as one flow
        // without block spacing between them. A quote or code segment flushes what was gathered
        // first, which keeps the order. Inline, inline, code, inline becomes text, code, text, and
        // the code block has index 1.
        QList<MarkdownRun> gathered;
        const auto flushGathered = [&]() {
            if (gathered.isEmpty())
                return;
            auto block = newTextBlock(Block::Kind::Text);
            finishRuns(*block, gathered, _fontScale);
            gathered.clear();
            _blocks.push_back(std::move(block));
        };
        for (const MessageContentSegment &segment : _content.segments) {
            if (const auto *inlineSegment = std::get_if<InlineSegment>(&segment)) {
                gathered += inlineSegment->runs;
                continue;
            }
            flushGathered();
            if (const auto *quote = std::get_if<BlockquoteSegment>(&segment)) {
                auto block = newTextBlock(Block::Kind::Quote);
                block->lineHeight = 1.4;
                finishRuns(*block, quote->runs, _fontScale);
                _blocks.push_back(std::move(block));
            } else if (const auto *code = std::get_if<CodeBlockSegment>(&segment)) {
                auto block = newTextBlock(Block::Kind::Code);
                // Read before push_back, so the current size is the position this block is about
                // to take. tapAt reports the same number, which is how a tap and its copied mark
                // meet.
                block->codeIndex = int(_blocks.size());
                block->lineHeight = kBodyCodeLineHeight;
                block->font = bodyFont(bodyMonoFamilies(), kBodyCodeFontSize, _fontScale);
                block->header = code->language.value_or(QStringLiteral("code"));
                // A language that is set but empty counts as none, so such a block keeps the theme
                // colours and stays selectable.
                const bool highlighted = code->language.has_value() && !code->language->isEmpty();
                block->highlighted = highlighted;
                block->selectable = !highlighted;
                if (highlighted) {
                    block->text = code->code;
                    // Tabs are widened before tokenizing because this changes the length: token
                    // offsets taken earlier would land on the wrong characters.
                    block->text.replace(u'\t', QStringLiteral("        "));
                    block->color = kCodeLightText;
                    for (const CodeToken &token : CodeTokenizer::tokenize(block->text, *code->language)) {
                        QTextCharFormat format;
                        format.setForeground(bodyTokenColor(token.kind));
                        if (token.kind == CodeTokenKind::Keyword)
                            format.setFontWeight(QFont::Bold);
                        if (token.kind == CodeTokenKind::Comment)
                            format.setFontItalic(true);
                        block->formats.append({ int(token.start), int(token.length), format });
                    }
                } else {
                    block->text = code->code;
                }
                // Done after tokenizing so that the tokenizer sees real line ends. The swap keeps
                // the length, so the token ranges still fit.
                block->text.replace(u'\n', QChar::LineSeparator);
                _blocks.push_back(std::move(block));
            }
        }
        flushGathered();
    }

    for (auto &block : _blocks) {
        // Emoji take the colour font over whatever family their run has; the
        // later range wins where ranges overlap.
        QTextCharFormat emoji;
        emoji.setFontFamilies(emojiFontFamilies());
        for (const emoji_text::Range &range : emoji_text::emojiRanges(block->text))
            block->formats.append({ range.start, range.length, emoji });
        block->layout = std::make_unique<QTextLayout>(block->text, block->font);
        block->layout->setFormats(block->formats);
        // Keeps the shaped glyphs after layout; without it QTextLayout would shape the text again
        // for each draw.
        block->layout->setCacheEnabled(true);
    }
}

// A cached width answers without touching the lines, so the blocks may still be laid out for
// another width. Call layout() before painting. A width not seen since the last rebuild is laid
// out here and becomes the current one.
qreal MessageBodyLayout::heightForWidth(int width)
{
    if (const auto it = _heights.constFind(width); it != _heights.cend())
        return it.value();
    layout(width);
    return _height;
}

void MessageBodyLayout::layout(int width)
{
    if (width == _width)
        return;
    layoutBlocks(width);
}

// Stacks the blocks from the top down, breaking their lines and storing their rectangles. Every
// position that paint and the hit tests use is decided here.
void MessageBodyLayout::layoutBlocks(int width)
{
    ++_layoutPasses;
    _width = width;
    // Zero and negative widths are laid out as 1, while the caches keep the width as it was asked
    // for.
    const qreal w = std::max(1, width);
    const qreal pad = _style.boxPadding;
    const QFont headerFont = bodyFont(bodyMonoFamilies(), kBodyHeaderFontSize, _fontScale);
    const QFontMetricsF headerMetrics(headerFont);
    qreal y = 0;
    for (auto &block : _blocks) {
        // Spacing goes between blocks only; the first one starts at 0.
        if (y > 0)
            y += _style.blockSpacing;
        switch (block->kind) {
        case Block::Kind::Text:
        case Block::Kind::Deleted: {
            const qreal h = bodyLayoutLines(*block->layout, w, block->lineHeight);
            block->rect = QRectF(0, y, w, h);
            block->textOrigin = QPointF(0, y);
            break;
        }
        case Block::Kind::Quote: {
            // The text gives up the border and one padding on the left and another padding on the
            // right. With a border of 3 and padding of 10, a width of 300 leaves 277 for the text.
            const qreal inset = _style.quoteBorderWidth + pad;
            const qreal h = bodyLayoutLines(*block->layout, w - inset - pad, block->lineHeight);
            block->rect = QRectF(0, y, w, h + 2 * pad);
            block->textOrigin = QPointF(inset, y + pad);
            break;
        }
        case Block::Kind::Code: {
            const qreal headerHeight = std::ceil(headerMetrics.height() * 1.3);
            block->headerOrigin = QPointF(pad, y + pad);
            // Measured with the longer of the two labels, so the button keeps its place and size
            // when the label changes. The 4 is the gap between icon and label, and paint must use
            // the same one.
            const qreal copyWidth = kBodyCopyIconSize + 4
                + QFontMetricsF(bodyFont(bodyTextFamilies(), kBodyCopyFontSize, _fontScale))
                      .horizontalAdvance(QStringLiteral("Скопировано!"));
            block->copyRect = QRectF(w - pad - copyWidth, y + pad, copyWidth, headerHeight);
            // With padding 10, header height 20 and 100 of code at y = 0, the header starts at 10,
            // the text area spans 35 to 145, the text starts at 40 and the box ends at 150. Half a
            // padding stays free around the text area on the left, right and bottom.
            const qreal codeTop = y + pad + headerHeight + pad / 2;
            // Long lines wrap at the box edge: a painted row has no scroller.
            const qreal h = bodyLayoutLines(*block->layout, w - 3 * pad, block->lineHeight);
            block->textArea = QRectF(pad / 2, codeTop, w - pad, h + pad);
            block->textOrigin = QPointF(pad, codeTop + pad / 2);
            block->rect = QRectF(0, y, w, (codeTop - y) + h + pad + pad / 2);
            break;
        }
        }
        y = block->rect.bottom();
    }
    _height = std::ceil(y);
    _heights.insert(width, _height);
}

// Draws the blocks with the body's top left corner at `offset`, using the geometry of the last
// layout pass. The painter's state is restored at the end.
void MessageBodyLayout::paint(QPainter *painter, const QPointF &offset, const MessageBodySelection &selection) const
{
    if (_blocks.empty())
        return;
    painter->save();
    painter->translate(offset);
    painter->setRenderHint(QPainter::Antialiasing, true);

    // Dragging upwards puts the focus before the anchor; ordering the two here lets the loop below
    // assume from <= to.
    MessageBodyPosition from = std::min(selection.anchor, selection.focus);
    MessageBodyPosition to = std::max(selection.anchor, selection.focus);
    const bool hasSelection = !selection.isEmpty();

    for (qsizetype i = 0; i < qsizetype(_blocks.size()); ++i) {
        const Block &block = *_blocks[size_t(i)];
        if (block.kind == Block::Kind::Quote) {
            painter->fillRect(block.rect, _style.quoteBackground);
            painter->fillRect(
                QRectF(block.rect.topLeft(), QSizeF(_style.quoteBorderWidth, block.rect.height())), _style.quoteBorder);
        } else if (block.kind == Block::Kind::Code) {
            rounded_box::paint(
                painter, block.rect, _style.boxRadius, _style.codeBlockBackground, _style.codeBlockBorder);
            // The light palette covers only the text area, so the header above it keeps the
            // theme's box colour.
            if (block.highlighted) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(kCodeLightBackground);
                painter->drawRoundedRect(block.textArea, _style.boxRadius / 2, _style.boxRadius / 2);
            }
            // Header: language on the left, copy button on the right.
            painter->setPen(_style.mutedText);
            const QRectF headerRect(
                block.headerOrigin, QSizeF(block.copyRect.left() - block.headerOrigin.x(), block.copyRect.height()));
            const QFont headerFont = bodyFont(bodyMonoFamilies(), kBodyHeaderFontSize, _fontScale);
            const QTransform &device = painter->deviceTransform();
            const qreal headerX = device.dx() + headerRect.left();
            // The cached label matches drawText only on whole pixels and without scaling or
            // rotation. A header at 12 + 10 = 22 uses it; one at 12.5 + 10 = 22.5 goes through
            // drawText.
            if (device.type() <= QTransform::TxTranslate && headerX == std::round(headerX)) {
                MessageRowLabels::draw(
                    painter, headerRect, Qt::AlignLeft | Qt::AlignVCenter, bodyLabel(block.header, headerFont));
            } else {
                painter->setFont(headerFont);
                painter->drawText(headerRect, Qt::AlignLeft | Qt::AlignVCenter, block.header);
            }
            const bool copied = _copied.value(block.codeIndex);
            const QColor copyColor = copied ? _style.copied : _style.mutedText;
            // This pen draws the icon and also colours the label that bodyDrawLine paints after
            // it.
            painter->setPen(QPen(copyColor, 1.2));
            painter->setBrush(Qt::NoBrush);
            const QRectF icon(block.copyRect.left(), block.copyRect.center().y() - kBodyCopyIconSize / 2,
                kBodyCopyIconSize, kBodyCopyIconSize);
            if (copied) {
                QPainterPath check;
                // In a 10 by 10 icon the tick runs from (1, 5) down to (4, 8) and up to (9, 2).
                check.moveTo(icon.left() + 1, icon.center().y());
                check.lineTo(icon.left() + icon.width() * 0.4, icon.bottom() - 2);
                check.lineTo(icon.right() - 1, icon.top() + 2);
                painter->drawPath(check);
            } else {
                // Two 7 by 7 outlines, one at the upper right and one at the lower left of the 10
                // by 10 icon, overlap to form the copy sign.
                painter->drawRect(icon.adjusted(3, 0, 0, -3));
                painter->drawRect(icon.adjusted(0, 3, -3, 0));
            }
            bodyDrawLine(painter, block.copyRect.adjusted(kBodyCopyIconSize + 4, 0, 0, 0),
                bodyLine(copied ? QStringLiteral("Скопировано!") : QStringLiteral("Копировать"),
                    bodyFont(bodyTextFamilies(), kBodyCopyFontSize, _fontScale)));
        }

        QList<QTextLayout::FormatRange> selections;
        // The first block is selected from its offset, the last up to its offset and those between
        // in full. From block 0 offset 5 to block 2 offset 3 marks block 0 from 5 on, all of block
        // 1 and the first 3 characters of block 2.
        if (hasSelection && block.selectable && i >= from.block && i <= to.block) {
            const int start = i == from.block ? from.offset : 0;
            const int end = i == to.block ? to.offset : int(block.text.size());
            if (end > start) {
                QTextCharFormat format;
                format.setBackground(_style.selection);
                selections.append({ start, end - start, format });
            }
        }
        painter->setPen(block.color);
        // The selection is passed in at draw time rather than stored in the layout's formats, so
        // changing it costs no new layout.
        block.layout->draw(painter, block.textOrigin, selections);
    }
    painter->restore();
}

// Writes `index` only on a hit. A point in the spacing between two blocks finds nothing.
const MessageBodyLayout::Block *MessageBodyLayout::blockAt(const QPointF &point, int *index) const
{
    for (size_t i = 0; i < _blocks.size(); ++i) {
        if (_blocks[i]->rect.contains(point)) {
            *index = int(i);
            return _blocks[i].get();
        }
    }
    return nullptr;
}

std::optional<MessageBodyTap> MessageBodyLayout::tapAt(const QPointF &point) const
{
    int index = -1;
    const Block *block = blockAt(point, &index);
    if (!block)
        return std::nullopt;
    // The button is tested before the text, as it lies in the header, outside the laid out lines.
    if (block->kind == Block::Kind::Code && block->copyRect.contains(point)) {
        MessageBodyTap tap;
        tap.kind = MessageBodyTap::Kind::CopyCode;
        tap.codeBlock = index;
        tap.code = block->text;
        // Undoes the swap made in rebuildBlocks, so the copied code has ordinary line ends.
        tap.code.replace(QChar::LineSeparator, u'\n');
        return tap;
    }
    if (block->taps.isEmpty())
        return std::nullopt;
    const QPointF local = point - block->textOrigin;
    for (int l = 0; l < block->layout->lineCount(); ++l) {
        const QTextLine line = block->layout->lineAt(l);
        // A line's height leaves out the extra spacing added by bodyLayoutLines, so a point in the
        // gap between two lines matches no line and is no tap.
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        // Without this, xToCursor would pull a point in the empty space beside the line to the
        // nearest character, and a link at the line's end would react there.
        if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth())
            return std::nullopt;
        // CursorOnCharacter gives the character under the point. Rounding to the nearest gap would
        // turn the right half of a link's last character, say 6 in a range 4 to 6, into 7 and miss
        // the link.
        const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const Block::TapRange &range : block->taps) {
            if (cursor >= range.start && cursor < range.start + range.length) {
                MessageBodyTap tap;
                tap.kind = range.target.kind == MarkdownTapTarget::Kind::Link ? MessageBodyTap::Kind::Link
                                                                              : MessageBodyTap::Kind::Mention;
                tap.url = range.target.url;
                tap.mention = range.target.mention;
                return tap;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Lists the links with their place in the body, so it needs a finished layout: without lines,
// lineForTextPosition gives an invalid line and the link is left out.
QList<MessageBodyLink> MessageBodyLayout::links() const
{
    QList<MessageBodyLink> links;
    for (const auto &block : _blocks) {
        if (!block->layout)
            continue;
        for (const Block::TapRange &range : block->taps) {
            if (range.target.kind != MarkdownTapTarget::Kind::Link || range.length <= 0)
                continue;
            const QTextLine line = block->layout->lineForTextPosition(range.start);
            if (!line.isValid())
                continue;
            // A link wrapped onto the next line is shown by its first line's part.
            const int end = std::min(range.start + range.length, line.textStart() + line.textLength());
            const qreal left = line.cursorToX(range.start);
            const qreal right = line.cursorToX(end);
            // In right-to-left text the end of a link lies left of its start, hence the min and
            // the absolute width.
            const QRectF rect(std::min(left, right), line.y(), std::abs(right - left), line.height());
            QString text = block->text.mid(range.start, range.length);
            text.replace(QChar::LineSeparator, u' ');
            links.append({ range.target.url, text.trimmed(), rect.translated(block->textOrigin) });
        }
    }
    return links;
}

// Finds the caret place nearest to a point, for dragging a selection. Points outside the body
// still give a position as long as one block is selectable; otherwise the default position is
// returned.
MessageBodyPosition MessageBodyLayout::positionAt(const QPointF &point) const
{
    // The nearest selectable block by vertical distance.
    int best = -1;
    qreal bestDistance = 0;
    for (size_t i = 0; i < _blocks.size(); ++i) {
        const Block &block = *_blocks[i];
        if (!block.selectable)
            continue;
        const qreal distance = point.y() < block.rect.top() ? block.rect.top() - point.y()
            : point.y() > block.rect.bottom()               ? point.y() - block.rect.bottom()
                                                            : 0;
        // The strict comparison lets the upper block win when a point is equally far from two.
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    if (best < 0)
        return {};
    const Block &block = *_blocks[size_t(best)];
    const QPointF local = point - block.textOrigin;
    const int lines = block.layout->lineCount();
    if (lines == 0)
        return { best, 0 };
    int lineIndex = lines - 1;
    for (int l = 0; l < lines; ++l) {
        if (local.y() < block.layout->lineAt(l).y() + block.layout->lineAt(l).height()) {
            lineIndex = l;
            break;
        }
    }
    const QTextLine line = block.layout->lineAt(lineIndex);
    // CursorBetweenCharacters rounds to the nearer side of a character, as a caret needs, unlike
    // the hit test in tapAt.
    return { best, line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters) };
}

// Follows the same range rule as paint and skips the same unselectable blocks, so the text
// returned is what was shown as selected. "Hello" from 2 and "world" up to 3 give "llo" and "wor"
// on two lines.
QString MessageBodyLayout::selectedText(const MessageBodySelection &selection) const
{
    if (selection.isEmpty())
        return {};
    const MessageBodyPosition from = std::min(selection.anchor, selection.focus);
    const MessageBodyPosition to = std::max(selection.anchor, selection.focus);
    QStringList pieces;
    // The bounds keep a position with a block index outside the current blocks from reading past
    // the list.
    for (int i = std::max(0, from.block); i <= to.block && i < int(_blocks.size()); ++i) {
        const Block &block = *_blocks[size_t(i)];
        if (!block.selectable)
            continue;
        const int start = i == from.block ? from.offset : 0;
        const int end = i == to.block ? to.offset : int(block.text.size());
        pieces.append(block.text.mid(start, std::max(0, end - start)));
    }
    QString text = pieces.join(u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// Highlighted code and the deletion notice are not selectable and so are left out; for a deleted
// message the result is empty.
QString MessageBodyLayout::plainText() const
{
    QStringList pieces;
    for (const auto &block : _blocks) {
        if (block->selectable)
            pieces.append(block->text);
    }
    QString text = pieces.join(u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}
