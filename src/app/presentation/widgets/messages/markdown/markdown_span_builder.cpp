/*
 * Renders a message's Markdown into styled runs and segments by acting on the callbacks of the
 * md4c parser. Text arrives in pieces and is gathered until a block or span starts or ends; only
 * then is it searched for mentions and addresses and turned into runs with the style in force.
 * Runs collect for the current body text or quote, and become a segment when a code block, a quote
 * or the document ends. So each callback must flush the gathered text before it changes style,
 * link or target.
 */
#include "presentation/widgets/messages/markdown/markdown_span_builder.h"

#include "core/utils/html_entities.h"
#include "presentation/widgets/messages/markdown/message_links.h"
#include "theme/app_colors_extension.h"

#include <QRegularExpression>

#include <md4c.h>

#include <algorithm>

namespace {

constexpr qreal kMarkdownBaseFontSize = 14;
constexpr int kMarkdownBold = 700;
constexpr int kMarkdownSemiBold = 600;

const QStringList &markdownBodyFamilies()
{
    static const QStringList families { QStringLiteral("SF Pro Display") };
    return families;
}

const QStringList &markdownMonoFamilies()
{
    static const QStringList families { QStringLiteral("SF Mono"), QStringLiteral("Consolas"),
        QStringLiteral("Courier New"), QStringLiteral("monospace") };
    return families;
}

// Compiled once and shared. An address ends at white space or at a round, square or angle bracket,
// and the scheme may be in any case.
const QRegularExpression &markdownBareAddressPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("https?://[^\\s<>\\[\\]()]+"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Where an address the parser autolinked stops: the same characters that end a
// bare address, so "https://a.b(x)" links "https://a.b" only.
qsizetype markdownAutolinkEnd(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() || c == u'(' || c == u')' || c == u'<' || c == u'>' || c == u'[' || c == u']')
            return i;
    }
    return text.size();
}

// The parser's text is not null-terminated, so its length has to be passed along.
QString markdownAttributeText(const MD_ATTRIBUTE &attribute)
{
    return QString::fromUtf8(attribute.text, qsizetype(attribute.size));
}

// Holds the state of one rendering. Its members are not reset afterwards, so each text needs a
// visitor of its own, and the arguments must outlive it because they are kept by reference.
class SpanBuildingVisitor
{
public:
    SpanBuildingVisitor(
        const QList<MentionDetail> &mentions, const MarkdownColors &colors, const MarkdownSpanBuilder::Options &options)
        : _mentions(mentions)
        , _colors(colors)
        , _options(options)
        , _base(MarkdownSpanBuilder::baseStyle(options.baseFontSize))
    {
        buildMentionPattern();
    }

    MarkdownBuildResult run(const QByteArray &utf8)
    {
        MD_PARSER parser {};
        // With raw HTML switched off in the parser, tags come through as ordinary text.
        parser.flags
            = MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;
        // The parser is a C library: these lambdas capture nothing, so they convert to plain
        // function pointers, and the object comes back through self. Returning 0 lets parsing go
        // on.
        parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *self) {
            return static_cast<SpanBuildingVisitor *>(self)->enterBlock(type, detail);
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void *, void *self) {
            return static_cast<SpanBuildingVisitor *>(self)->leaveBlock(type);
        };
        parser.enter_span = [](MD_SPANTYPE type, void *detail, void *self) {
            return static_cast<SpanBuildingVisitor *>(self)->enterSpan(type, detail);
        };
        parser.leave_span = [](MD_SPANTYPE type, void *, void *self) {
            return static_cast<SpanBuildingVisitor *>(self)->leaveSpan(type);
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
            return static_cast<SpanBuildingVisitor *>(self)->text(type, text, size);
        };
        md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, this);
        // Order matters: leftover text must become runs before the runs are closed into the last
        // segment.
        flushPendingText();
        flushInlineRuns();
        return MarkdownBuildResult { std::move(_segments) };
    }

private:
    struct OpenList
    {
        bool ordered = false;
        // The number of the last item shown; addListPrefix() raises it before use.
        int counter = 0;
    };

    int enterBlock(MD_BLOCKTYPE type, void *detail)
    {
        // Text gathered so far belongs to what came before this block and must get the old style
        // and target.
        flushPendingText();
        switch (type) {
        case MD_BLOCK_P:
            addLineBreakIfNeeded();
            break;
        case MD_BLOCK_QUOTE:
            // A quote inside a quote stays part of the outer one (its
            // paragraphs start their own lines); only the outermost makes a
            // segment.
            if (_quoteDepth++ == 0)
                _quoteRuns.clear();
            // Pushed for nested quotes too, so that each leaving quote has its own entry to pop.
            pushStyle(quoteStyle());
            break;
        case MD_BLOCK_UL:
            _lists.append(OpenList { false, 0 });
            break;
        case MD_BLOCK_OL:
            // One less than the first number, as the counter is raised before it is shown: a list
            // starting at 3 begins with 2 and shows "3. ".
            _lists.append(OpenList { true, int(static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start) - 1 });
            break;
        case MD_BLOCK_LI:
            addListPrefix();
            break;
        case MD_BLOCK_H:
            addLineBreakIfNeeded();
            pushStyle(headingStyle(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level));
            break;
        case MD_BLOCK_CODE: {
            // From here on text() puts everything into the code buffer, untouched by styles,
            // mentions or links.
            _inCodeBlock = true;
            _codeBuffer.clear();
            const QString language = markdownAttributeText(static_cast<MD_BLOCK_CODE_DETAIL *>(detail)->lang);
            // A block without a language keeps an empty optional rather than an empty string.
            _codeLanguage = language.isEmpty() ? std::nullopt : std::optional<QString>(language);
            break;
        }
        default:
            break;
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type)
    {
        flushPendingText();
        switch (type) {
        case MD_BLOCK_QUOTE:
            popStyle();
            if (--_quoteDepth == 0) {
                // Body text from before the quote is closed first, so "Hi" followed by a quote
                // gives an inline segment and then the quote.
                flushInlineRuns();
                _segments.append(BlockquoteSegment { _quoteRuns });
                _quoteRuns.clear();
            }
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            if (!_lists.isEmpty())
                _lists.removeLast();
            break;
        case MD_BLOCK_H:
            popStyle();
            break;
        case MD_BLOCK_CODE: {
            _inCodeBlock = false;
            // Closes the body text before the code, so the two come out as separate segments in
            // that order.
            flushInlineRuns();
            QString code = _codeBuffer;
            // The parser ends each code line with a newline. Only the last one goes, so an empty
            // line typed at the end of the block stays.
            if (code.endsWith(u'\n'))
                code.chop(1);
            _segments.append(CodeBlockSegment { code, _codeLanguage });
            _codeBuffer.clear();
            break;
        }
        default:
            break;
        }
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void *detail)
    {
        // In "a **b**" this turns "a " into a run before the bold style is pushed.
        flushPendingText();
        switch (type) {
        case MD_SPAN_STRONG:
            pushStyle(MarkdownTextStyle { .weight = kMarkdownBold });
            break;
        case MD_SPAN_EM:
            pushStyle(MarkdownTextStyle { .italic = true });
            break;
        case MD_SPAN_DEL:
            pushStyle(MarkdownTextStyle { .lineThrough = true });
            break;
        case MD_SPAN_CODE:
            // The size is fixed, so inline code in a level 1 heading shows at 13 rather than 24.
            // The weight is left open and stays the heading's bold.
            pushStyle(MarkdownTextStyle { .families = markdownMonoFamilies(),
                .fontSize = 13,
                .color = _colors.inlineCodeText,
                .background = _colors.inlineCodeBackground,
                .lineHeight = 1.4 });
            break;
        case MD_SPAN_A:
            // Stays set until the link ends, so each piece of a link's text, for example around a
            // bold word, becomes a run with the same target.
            _href = markdownAttributeText(static_cast<MD_SPAN_A_DETAIL *>(detail)->href);
            break;
        case MD_SPAN_IMG:
            // A depth rather than a flag, because an image's alternative text may itself contain
            // an image.
            ++_imageDepth;
            break;
        default:
            break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type)
    {
        flushPendingText();
        switch (type) {
        case MD_SPAN_STRONG:
        case MD_SPAN_EM:
        case MD_SPAN_DEL:
        case MD_SPAN_CODE:
            popStyle();
            break;
        case MD_SPAN_A:
            _href.reset();
            break;
        case MD_SPAN_IMG:
            --_imageDepth;
            break;
        default:
            break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size)
    {
        // An image shows nothing, not even its alternative text.
        if (_imageDepth > 0)
            return 0;
        // Code is kept as it arrives and bypasses the gathered text, so it is not searched for
        // mentions or addresses.
        if (_inCodeBlock) {
            _codeBuffer += QString::fromUtf8(text, qsizetype(size));
            return 0;
        }
        switch (type) {
        case MD_TEXT_NULLCHAR:
            // A null character is shown as U+FFFD, the replacement character.
            _pendingText += QChar(0xFFFD);
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // A line break the user typed stays a line break.
            _pendingText += u'\n';
            break;
        default:
            // Entities and raw HTML arrive verbatim and show as typed.
            _pendingText += QString::fromUtf8(text, qsizetype(size));
            break;
        }
        return 0;
    }

    // The parser hands text over in pieces; they are rejoined so that a
    // mention or an address is matched across them.
    void flushPendingText()
    {
        if (_pendingText.isEmpty())
            return;
        const QString text = std::exchange(_pendingText, QString());
        visitText(text);
    }

    void visitText(const QString &text)
    {
        if (text.isEmpty())
            return;
        // Link text is not searched for mentions.
        if (_href) {
            addLinkText(text, *_href);
            return;
        }
        addTextWithMentionsAndUrls(text);
    }

    void addLinkText(const QString &text, const QString &href)
    {
        const bool autolink
            = href == text || href == QLatin1String("http://") + text || href == QLatin1String("mailto:") + text;
        if (autolink) {
            const qsizetype end = markdownAutolinkEnd(text);
            if (end > 0 && end < text.size()) {
                addLinkRun(text.left(end), href.chopped(text.size() - end));
                addTextWithMentionsAndUrls(text.mid(end));
                return;
            }
        }
        addLinkRun(text, href);
    }

    void addLinkRun(const QString &text, const QString &href)
    {
        if (!isOpenableMessageLink(href)) {
            // Other schemes are shown as plain text and do nothing.
            appendRun(MarkdownRun { text, currentStyle(), std::nullopt });
            return;
        }
        // Laid over the current style, so a link in bold text stays bold.
        MarkdownTextStyle style = currentStyle().merged(MarkdownTextStyle { .underline = true, .color = _colors.link });
        appendRun(MarkdownRun { text, style, MarkdownTapTarget { MarkdownTapTarget::Kind::Link, href, {} } });
    }

    void addTextWithMentionsAndUrls(const QString &text)
    {
        // Without mentions no pattern was built, and an empty pattern would match at every
        // position.
        if (_mentions.isEmpty()) {
            addTextWithUrls(text);
            return;
        }
        qsizetype last = 0;
        auto it = _mentionPattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            addTextWithUrls(text.mid(last, match.capturedStart() - last));
            last = match.capturedEnd();
            const QString matched = match.captured(0);
            // Compared exactly, including case. If two mentions show the same text, the first one
            // is used.
            const auto detail = std::find_if(_mentions.cbegin(), _mentions.cend(),
                [&matched](const MentionDetail &d) { return mentionDisplayText(d) == matched; });
            // Matched by the general name pattern but not in the list: it is made bold, with no
            // colour and no tap target.
            if (detail == _mentions.cend()) {
                appendRun(MarkdownRun {
                    matched, currentStyle().merged(MarkdownTextStyle { .weight = kMarkdownBold }), std::nullopt });
                continue;
            }
            // A copy, so the lower opacity does not reach the shared colour.
            QColor background = MarkdownSpanBuilder::mentionColor();
            background.setAlphaF(0.1f);
            const MarkdownTextStyle style = currentStyle().merged(MarkdownTextStyle {
                .weight = kMarkdownBold, .color = MarkdownSpanBuilder::mentionColor(), .background = background });
            std::optional<MarkdownTapTarget> tap;
            if (_options.tappableMentions)
                tap = MarkdownTapTarget { MarkdownTapTarget::Kind::Mention, {}, *detail };
            appendRun(MarkdownRun { matched, style, tap });
        }
        // The rest after the last mention, or the whole text if there was none.
        addTextWithUrls(text.mid(last));
    }

    void addTextWithUrls(const QString &text)
    {
        if (text.isEmpty())
            return;
        qsizetype last = 0;
        auto it = markdownBareAddressPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedStart() > last)
                appendRun(MarkdownRun { text.mid(last, match.capturedStart() - last), currentStyle(), std::nullopt });
            addLinkRun(match.captured(0), match.captured(0));
            last = match.capturedEnd();
        }
        if (last < text.size())
            appendRun(MarkdownRun { text.mid(last), currentStyle(), std::nullopt });
    }

    // A display name normally begins with "@"; one that does not is matched
    // with an "@" in front.
    static QString mentionDisplayText(const MentionDetail &detail)
    {
        const QString &name = detail.displayName();
        return name.startsWith(u'@') ? name : QLatin1Char('@') + name;
    }

    void buildMentionPattern()
    {
        if (_mentions.isEmpty())
            return;
        QStringList names;
        for (const MentionDetail &detail : _mentions) {
            // The "@" is cut off here because the pattern puts a single one in front of all names.
            const QString name = mentionDisplayText(detail).mid(1);
            // An empty name would be an alternative that matches any lone "@". Escaping keeps
            // characters such as dots in a name literal.
            if (!name.isEmpty())
                names.append(QRegularExpression::escape(name));
        }
        // Longer names first, so "@Иван Петров" wins over "@Иван".
        std::stable_sort(
            names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        // Comes last because the first alternative that fits wins, and listed names must be tried
        // before this general one.
        names.append(QStringLiteral("[A-Za-z0-9_]+"));
        _mentionPattern.setPattern(QStringLiteral("@(") + names.join(u'|') + u')');
    }

    // Inside a quote runs go to the quote, otherwise to the body, so the callers need not know
    // which is being filled.
    QList<MarkdownRun> &target() { return _quoteDepth > 0 ? _quoteRuns : _inlineRuns; }

    void appendRun(MarkdownRun run)
    {
        // Any run ends the state of being right behind a prefix, including the line break itself.
        _afterListPrefix = false;
        target().append(std::move(run));
    }

    // A block that follows the item's own prefix stays on the prefix's line.
    void addLineBreakIfNeeded()
    {
        // Nothing is added at the start of a segment, so segments do not open with an empty line.
        if (!target().isEmpty() && !_afterListPrefix)
            appendRun(MarkdownRun { QStringLiteral("\n"), {}, std::nullopt });
    }

    void addListPrefix()
    {
        if (_lists.isEmpty())
            return;
        OpenList &list = _lists.last();
        ++list.counter;
        addLineBreakIfNeeded();
        // Two spaces for each outer list: an item in a list inside a list gets "  • ".
        QString prefix = QStringLiteral("  ").repeated(_lists.size() - 1);
        prefix += list.ordered ? QString::number(list.counter) + QStringLiteral(". ") : QStringLiteral("• ");
        // Uses the base style, so a prefix inside a quote is not italic.
        appendRun(MarkdownRun { prefix, _base, std::nullopt });
        // Set after appending, since appendRun() clears it.
        _afterListPrefix = true;
    }

    // Sets its own size and weight, so a different base font size does not change quoted text.
    static MarkdownTextStyle quoteStyle()
    {
        return MarkdownTextStyle {
            .families = markdownBodyFamilies(), .fontSize = 14, .weight = 400, .italic = true, .lineHeight = 1.4
        };
    }

    // Levels 4 to 6 share the default. Families and line height are left open and come from the
    // styles beneath.
    static MarkdownTextStyle headingStyle(unsigned level)
    {
        switch (level) {
        case 1:
            return MarkdownTextStyle { .fontSize = 24, .weight = kMarkdownBold };
        case 2:
            return MarkdownTextStyle { .fontSize = 20, .weight = kMarkdownBold };
        case 3:
            return MarkdownTextStyle { .fontSize = 16, .weight = kMarkdownSemiBold };
        default:
            return MarkdownTextStyle { .fontSize = 14, .weight = kMarkdownSemiBold };
        }
    }

    void pushStyle(const MarkdownTextStyle &style) { _styleStack.append(style); }
    void popStyle()
    {
        if (!_styleStack.isEmpty())
            _styleStack.removeLast();
    }

    // Later entries win over earlier ones: bold inside a level 3 heading keeps size 16 but raises
    // the weight from 600 to 700.
    MarkdownTextStyle currentStyle() const
    {
        MarkdownTextStyle style = _base;
        for (const MarkdownTextStyle &entry : _styleStack)
            style = style.merged(entry);
        return style;
    }

    void flushInlineRuns()
    {
        // Nothing gathered means no segment, so two code blocks in a row have no empty one between
        // them.
        if (_inlineRuns.isEmpty())
            return;
        _segments.append(InlineSegment { std::exchange(_inlineRuns, {}) });
        // The prefix left with the closed segment, so the next one must not count as following it.
        _afterListPrefix = false;
    }

    const QList<MentionDetail> &_mentions;
    const MarkdownColors &_colors;
    const MarkdownSpanBuilder::Options &_options;
    const MarkdownTextStyle _base;
    QRegularExpression _mentionPattern;

    QList<MessageContentSegment> _segments;
    // Open blocks and spans from the outside in; each push in an enter callback is matched by a
    // pop in the leave callback of the same type.
    QList<MarkdownTextStyle> _styleStack;
    QList<MarkdownRun> _inlineRuns;
    QList<MarkdownRun> _quoteRuns;
    // Text of the current stretch that has not yet been made into runs.
    QString _pendingText;
    bool _inCodeBlock = false;
    QString _codeBuffer;
    std::optional<QString> _codeLanguage;
    int _quoteDepth = 0;
    // The innermost open list is last; the number of entries gives the indent.
    QList<OpenList> _lists;
    bool _afterListPrefix = false;
    // Set while inside a link, even one whose target will not be opened.
    std::optional<QString> _href;
    int _imageDepth = 0;
};

} // namespace

// Filled by position, so the order must match that of the fields in MarkdownColors.
MarkdownColors MarkdownColors::from(const AppColorsExtension &colors)
{
    return MarkdownColors { colors.inlineCodeBackground, colors.inlineCodeText, colors.linkColor };
}

MarkdownBuildResult MarkdownSpanBuilder::build(
    const QString &text, const QList<MentionDetail> &mentions, const MarkdownColors &colors, const Options &options)
{
    if (text.isEmpty())
        return {};
    SpanBuildingVisitor visitor(mentions, colors, options);
    // The parser sees the text after entity decoding, as UTF-8. The temporary bytes live until
    // run() returns, which covers the whole parse.
    return visitor.run(decodeMessageHtmlEntities(text).toUtf8());
}

// The bottom layer of each run's style. Without a given size it uses 14; italic, colours and lines
// stay unset.
MarkdownTextStyle MarkdownSpanBuilder::baseStyle(std::optional<qreal> fontSize)
{
    return MarkdownTextStyle { .families = markdownBodyFamilies(),
        .fontSize = fontSize.value_or(kMarkdownBaseFontSize),
        .weight = 400,
        .lineHeight = 1.4 };
}

// A single shared, fully opaque colour; the reference stays valid for the whole program.
const QColor &MarkdownSpanBuilder::mentionColor()
{
    static const QColor color = QColor::fromRgba(0xFF2BA9B3);
    return color;
}
