/*
 * Keeps the composer's text together with one integer of format flags per QChar, and translates
 * between this pair and Markdown. Edits arrive as whole values and are compared with the old text
 * to move the flags along, while loading and clearing replace text and flags together. Markdown
 * output is cached until text or flags change. For display, the text is cut into pieces of equal
 * flags and decoration, whose positions always refer to the real text.
 */
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace {

// Stored flags are masked with this before runs are compared, so a bit without a marker cannot
// split a run.
constexpr int kRichTextAllFlags
    = FormatFlag::bold | FormatFlag::italic | FormatFlag::strikethrough | FormatFlag::inlineCode;

// Markers are opened in this order and closed in the reverse one.
struct RichTextMarker
{
    int flag;
    QLatin1StringView marker;
};
// Text that is both bold and italic opens with "**" then "*" and closes with "*" then "**", so the
// markers nest.
constexpr std::array<RichTextMarker, 4> kRichTextOpenOrder { {
    { FormatFlag::bold, QLatin1StringView("**") },
    { FormatFlag::italic, QLatin1StringView("*") },
    { FormatFlag::strikethrough, QLatin1StringView("~~") },
    { FormatFlag::inlineCode, QLatin1StringView("`") },
} };

struct RichTextRun
{
    QString text;
    int flags = 0;
};

// What a standard trim removes.
bool richTextIsSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000
        || u == 0xFEFF;
}

// QChar::isDigit() would also accept the digits of other scripts.
bool richTextIsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// One or more ASCII digits, a full stop and one whitespace character; the
// prefix length, 0 when the text does not begin with one.
int richTextNumberedPrefixLength(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && richTextIsDigit(text[i]))
        ++i;
    // "12. x" stops at i = 2 and gives 4. "1." alone gives 0, because the whitespace after the
    // full stop is required.
    if (i == 0 || i + 1 >= text.size() || text[i] != u'.' || !richTextIsSpace(text[i + 1]))
        return 0;
    return int(i + 2);
}

// One to six "#" and one whitespace character.
int richTextHeadingPrefixLength(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u'#')
        ++i;
    if (i == 0 || i > 6 || i >= text.size() || !richTextIsSpace(text[i]))
        return 0;
    return int(i + 1);
}

// The block syntax a formatted run keeps outside its markers at a line start.
int richTextBlockPrefixLength(QStringView text)
{
    // Only one prefix is taken: "> - x" gives 2 and leaves "- x" to the formatted run.
    for (const char *fixed : { "> ", "- ", "* ", "+ ", "```" }) {
        if (text.startsWith(QLatin1StringView(fixed)))
            return int(qstrlen(fixed));
    }
    if (const int numbered = richTextNumberedPrefixLength(text))
        return numbered;
    return richTextHeadingPrefixLength(text);
}

void richTextAppendRun(std::vector<RichTextRun> &runs, QString text, int flags)
{
    runs.push_back({ std::move(text), flags });
}

struct RichTextInlinePattern
{
    QRegularExpression pattern;
    int flag;
};

// Tried in this order; an earlier pattern's occurrence wins an overlap.
const std::vector<RichTextInlinePattern> &richTextInlinePatterns()
{
    // Bold comes before italic so that a pair of stars is claimed as one marker. Bold and
    // strike-out stop at a line break, while inline code and italic may run across one.
    static const std::vector<RichTextInlinePattern> patterns {
        { QRegularExpression(QStringLiteral(R"(\*\*([^\n\r\x{2028}\x{2029}]+?)\*\*)")), FormatFlag::bold },
        { QRegularExpression(QStringLiteral(R"(~~([^\n\r\x{2028}\x{2029}]+?)~~)")), FormatFlag::strikethrough },
        { QRegularExpression(QStringLiteral(R"(`([^`]+)`)")), FormatFlag::inlineCode },
        { QRegularExpression(QStringLiteral(R"((?<!\*)\*([^*]+)\*(?!\*))")), FormatFlag::italic },
    };
    return patterns;
}

// The match without its start, which is the key in the map. `end` lies just past the closing
// marker; the inner range is the text between the markers.
struct RichTextInlineMatch
{
    qsizetype end = 0;
    qsizetype innerStart = 0;
    qsizetype innerLength = 0;
    int flag = 0;
};

// Occurrences kept by start; none of them overlap.
using RichTextKeptMatches = std::map<qsizetype, RichTextInlineMatch>;

bool richTextOverlapsKept(const RichTextKeptMatches &kept, qsizetype start, qsizetype end)
{
    // Ranges are half-open and the kept ones are disjoint, so checking the nearest neighbour on
    // each side is enough. With [0, 5) kept, a match starting at 5 is free and one starting at 4
    // overlaps.
    auto next = kept.lower_bound(start);
    if (next != kept.end() && next->first < end)
        return true;
    if (next != kept.begin() && std::prev(next)->second.end > start)
        return true;
    return false;
}

RichTextKeptMatches richTextFindAllInlineMatches(const QString &markdown)
{
    RichTextKeptMatches kept;
    for (const RichTextInlinePattern &p : richTextInlinePatterns()) {
        auto it = p.pattern.globalMatch(markdown);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype start = m.capturedStart(0);
            const qsizetype end = m.capturedEnd(0);
            // In "`**a**`" bold is found first and keeps [1, 6). The code match [0, 7) overlaps it
            // and is dropped, so the backticks stay as text.
            if (richTextOverlapsKept(kept, start, end))
                continue;
            kept.emplace(start, RichTextInlineMatch { end, m.capturedStart(1), m.capturedLength(1), p.flag });
        }
    }
    return kept;
}

// "[" text without "]" "](" address without ")" ")" on one line: marks the
// link text and the syntax around it. Linear: a start that fails makes every
// start up to the failing character fail the same way.
void richTextMarkLinks(QStringView line, qsizetype offset, std::vector<TextDecoration> &decor)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        const qsizetype open = line.indexOf(u'[', i);
        if (open < 0)
            return;
        const qsizetype close = line.indexOf(u']', open + 1);
        if (close < 0)
            return;
        // A "]" without "(" right after it is no link; the scan goes on behind it.
        if (close + 1 >= n || line[close + 1] != u'(') {
            i = close + 1;
            continue;
        }
        const qsizetype paren = line.indexOf(u')', close + 2);
        if (paren < 0)
            return;
        // In "[a](b)" position 0 is syntax, 1 is link text and 2 to 5 are syntax again. These
        // writes replace whatever decoration the block gave the same positions.
        decor[size_t(offset + open)] = TextDecoration::linkSyntax;
        for (qsizetype k = open + 1; k < close; ++k)
            decor[size_t(offset + k)] = TextDecoration::linkText;
        for (qsizetype k = close; k <= paren; ++k)
            decor[size_t(offset + k)] = TextDecoration::linkSyntax;
        i = paren + 1;
    }
}

} // namespace

RichTextEditingController::RichTextEditingController(QObject *parent)
    : QObject(parent)
{
}

RichTextEditingController::~RichTextEditingController() = default;

void RichTextEditingController::setValue(EditorValue value)
{
    if (value == _value)
        return;
    // Must come before _value is replaced: the flags are first brought to the length of the text
    // still stored there, which has to be the old one. A change of the selection alone skips this
    // and keeps the cached Markdown.
    if (value.text != _value.text)
        adjustFormatsForEdit(_value.text, value.text);
    _value = std::move(value);
    emit changed();
}

// Treats the edit as one replaced stretch between the longest common start and end. From "abc" to
// "abXc" the prefix is 2 and the suffix 1, so nothing is removed and one flag entry is inserted at
// 2.
void RichTextEditingController::adjustFormatsForEdit(const QString &oldText, const QString &newText)
{
    syncFormatsLength();
    _cachedMarkdown.reset();

    const qsizetype oldLength = oldText.size();
    const qsizetype newLength = newText.size();
    const qsizetype shorter = std::min(oldLength, newLength);
    qsizetype prefix = 0;
    while (prefix < shorter && oldText[prefix] == newText[prefix])
        ++prefix;
    // The common prefix is taken first: typing a letter between two equal
    // letters counts as an insertion after them.
    qsizetype suffix = 0;
    // The bounds stop the suffix from reusing characters of the prefix. From "aa" to "aaa" the
    // prefix takes 2, the suffix stays 0 and one character counts as inserted.
    while (suffix < oldLength - prefix && suffix < newLength - prefix
        && oldText[oldLength - 1 - suffix] == newText[newLength - 1 - suffix])
        ++suffix;

    const qsizetype removeFrom = std::min(prefix, _formats.size());
    const qsizetype removeTo = std::clamp(oldLength - suffix, removeFrom, _formats.size());
    _formats.remove(removeFrom, removeTo - removeFrom);

    const qsizetype inserted = newLength - prefix - suffix;
    // A pure deletion ends here and leaves the pending formats for the next insertion.
    if (inserted <= 0)
        return;
    // Pending formats win over the neighbours. Otherwise new text takes the flags of the character
    // on its left, or of the one on its right when it is inserted at the very start.
    int flags = 0;
    if (_pendingFormats != 0)
        flags = _pendingFormats;
    else if (prefix > 0 && !_formats.isEmpty())
        flags = _formats[std::min(prefix - 1, _formats.size() - 1)];
    else if (!_formats.isEmpty())
        flags = _formats[std::min(prefix, _formats.size() - 1)];
    _formats.insert(std::min(prefix, _formats.size()), inserted, flags);
    // Pending formats serve one insertion; the typing that follows inherits them from the
    // character on its left.
    _pendingFormats = 0;
}

// Const because readers such as toMarkdown() and displayPieces() call it before they index the
// flags by text position.
void RichTextEditingController::syncFormatsLength() const
{
    // resize() appends zeros and cuts the tail, as the repair asks.
    _formats.resize(_value.text.size(), 0);
}

void RichTextEditingController::toggleFormat(int flag)
{
    const EditorSelection sel = _value.selection;
    if (!sel.isValid())
        return;
    // At a caret there is no text to change, so the flag is toggled in the pending set.
    if (sel.isCollapsed()) {
        _pendingFormats ^= flag;
    } else {
        syncFormatsLength();
        const qsizetype start = std::min<qsizetype>(sel.start(), _formats.size());
        const qsizetype end = std::min<qsizetype>(sel.end(), _formats.size());
        // A mixed selection is set throughout and only a fully set one is cleared: with "ab" where
        // just "a" is bold, the first toggle makes both bold and the second removes it from both.
        const bool all = std::all_of(
            _formats.cbegin() + start, _formats.cbegin() + end, [flag](int f) { return (f & flag) != 0; });
        for (qsizetype i = start; i < end; ++i)
            _formats[i] = all ? (_formats[i] & ~flag) : (_formats[i] | flag);
    }
    _cachedMarkdown.reset();
    emit changed();
}

bool RichTextEditingController::isFormatActive(int flag) const
{
    const EditorSelection sel = _value.selection;
    if (!sel.isValid() || sel.isCollapsed()) {
        if ((_pendingFormats & flag) != 0)
            return true;
        if (!sel.isValid())
            return false;
        // The character left of the caret decides, as it does for the flags of inserted text. At
        // position 0 there is none, so only pending formats count.
        const int caret = sel.start();
        if (caret == 0 || _formats.size() < caret)
            return false;
        return (_formats[caret - 1] & flag) != 0;
    }
    syncFormatsLength();
    const qsizetype end = std::min<qsizetype>(sel.end(), _formats.size());
    // Active only if all selected characters carry the flag, the same test toggleFormat() uses to
    // choose between setting and clearing.
    for (qsizetype i = sel.start(); i < end; ++i) {
        if ((_formats[i] & flag) == 0)
            return false;
    }
    return true;
}

// Splits the text into runs, refines them in two passes and then writes markers where the flags
// change. For "- a " all in bold, the block pass frees "- ", the whitespace pass frees the last
// space, and the result is "- **a** ".
QString RichTextEditingController::toMarkdown() const
{
    if (_cachedMarkdown)
        return *_cachedMarkdown;
    const QString &text = _value.text;
    if (text.isEmpty()) {
        _cachedMarkdown = QString();
        return *_cachedMarkdown;
    }
    syncFormatsLength();

    // Maximal runs of equal flags; formatted runs split at line feeds.
    std::vector<RichTextRun> lines;
    for (qsizetype i = 0; i < text.size();) {
        const int flags = _formats[i] & kRichTextAllFlags;
        qsizetype j = i + 1;
        while (j < text.size() && (_formats[j] & kRichTextAllFlags) == flags)
            ++j;
        const QString piece = text.mid(i, j - i);
        // Plain runs may keep their line feeds, as they get no markers. Formatted ones are split
        // so that each line carries its own: bold "a" and "b" on two lines give "**a**" and
        // "**b**", which the bold pattern can read back, since it does not cross a line break.
        if (flags == 0 || !piece.contains(u'\n')) {
            richTextAppendRun(lines, piece, flags);
        } else {
            const QStringList parts = piece.split(u'\n');
            for (qsizetype k = 0; k < parts.size(); ++k) {
                if (k > 0)
                    richTextAppendRun(lines, QStringLiteral("\n"), 0);
                // Skipping empty parts keeps blank lines free of marker pairs with nothing between
                // them.
                if (!parts[k].isEmpty())
                    richTextAppendRun(lines, parts[k], flags);
            }
        }
        i = j;
    }

    // Block syntax at a line start stays outside the markers. Only a run that
    // is exactly one line feed opens a line start.
    std::vector<RichTextRun> blocks;
    bool lineStart = true;
    for (RichTextRun &run : lines) {
        // Worked out before the run may be moved from below, as its text cannot be relied on after
        // that.
        const bool isLineFeed = run.text.size() == 1 && run.text[0] == u'\n';
        const int prefix = (lineStart && run.flags != 0) ? richTextBlockPrefixLength(run.text) : 0;
        if (prefix > 0) {
            richTextAppendRun(blocks, run.text.left(prefix), 0);
            // A run that is nothing but a prefix leaves no empty formatted run behind.
            if (run.text.size() > prefix)
                richTextAppendRun(blocks, run.text.mid(prefix), run.flags);
        } else {
            blocks.push_back(std::move(run));
        }
        lineStart = isLineFeed;
    }

    // Edge whitespace of a formatted run goes outside the markers.
    std::vector<RichTextRun> runs;
    for (RichTextRun &run : blocks) {
        if (run.flags == 0) {
            runs.push_back(std::move(run));
            continue;
        }
        // Standard Markdown does not close emphasis right after a space, so " a " in bold has to
        // become " **a** ".
        qsizetype lead = 0;
        while (lead < run.text.size() && richTextIsSpace(run.text[lead]))
            ++lead;
        // A run of whitespace alone loses its flags. Past this check the run holds at least one
        // other character, which is what stops the backward loop below without a bounds test.
        if (lead == run.text.size()) {
            richTextAppendRun(runs, std::move(run.text), 0);
            continue;
        }
        qsizetype trail = run.text.size();
        while (richTextIsSpace(run.text[trail - 1]))
            --trail;
        if (lead > 0)
            richTextAppendRun(runs, run.text.left(lead), 0);
        richTextAppendRun(runs, run.text.mid(lead, trail - lead), run.flags);
        if (trail < run.text.size())
            richTextAppendRun(runs, run.text.mid(trail), 0);
    }

    QString out;
    out.reserve(text.size() + 16);
    int open = 0;
    const auto closeFlags = [&out](int ending) {
        for (auto it = kRichTextOpenOrder.rbegin(); it != kRichTextOpenOrder.rend(); ++it) {
            if (ending & it->flag)
                out += it->marker;
        }
    };
    for (const RichTextRun &run : runs) {
        if (run.flags != open) {
            // Only the difference is written, so shared flags stay open: bold "a" followed by bold
            // and italic "b" gives "**a*b***".
            closeFlags(open & ~run.flags);
            const int beginning = run.flags & ~open;
            for (const RichTextMarker &m : kRichTextOpenOrder) {
                if (beginning & m.flag)
                    out += m.marker;
            }
            open = run.flags;
        }
        out += run.text;
    }
    // The last run has no successor to trigger its closing markers.
    closeFlags(open);
    _cachedMarkdown = out;
    return out;
}

// Walks the matches in order of their start, copying the text between them with flag 0 and their
// inner text with their flag. "a **b** c" becomes "a b c" with only the third entry bold. Block
// prefixes such as "- " remain in the text as typed.
void RichTextEditingController::loadFromMarkdown(const QString &markdown)
{
    const RichTextKeptMatches kept = richTextFindAllInlineMatches(markdown);
    QString text;
    QList<int> formats;
    text.reserve(markdown.size());
    formats.reserve(markdown.size());
    qsizetype at = 0;
    for (const auto &[start, match] : kept) {
        text += QStringView(markdown).mid(at, start - at);
        // Each piece of text is followed by as many flag entries, which keeps both the same
        // length.
        formats.insert(formats.size(), start - at, 0);
        text += QStringView(markdown).mid(match.innerStart, match.innerLength);
        formats.insert(formats.size(), match.innerLength, match.flag);
        at = match.end;
    }
    text += QStringView(markdown).mid(at);
    formats.insert(formats.size(), markdown.size() - at, 0);

    // Taken before the text is moved into the value, since its size afterwards would not be
    // reliable.
    const int caret = int(text.size());
    replaceContent({ std::move(text), EditorSelection::collapsed(caret), 0 }, std::move(formats));
}

void RichTextEditingController::clear()
{
    replaceContent({ QString(), EditorSelection::collapsed(0), 0 }, {});
}

// Bypasses the comparison in setValue(), because here the flags come with the text and must not be
// derived from the old ones.
void RichTextEditingController::replaceContent(EditorValue value, QList<int> formats)
{
    syncFormatsLength();
    // Empty lists are compared by size: Qt would hand a null array to memcmp.
    const bool sameFormats = formats.size() == _formats.size() && (formats.isEmpty() || formats == _formats);
    // Compared before the members are overwritten. Clearing an already empty editor therefore
    // emits nothing, unless pending formats are dropped.
    const bool same = value == _value && sameFormats && _pendingFormats == 0;
    _formats = std::move(formats);
    _pendingFormats = 0;
    _cachedMarkdown.reset();
    _value = std::move(value);
    // A load of the same text with other flags must still repaint, and a
    // dropped pending set changes the toolbar.
    if (!same)
        emit changed();
}

// First gives every position a decoration, line by line, then cuts the text wherever flags or
// decoration change. Positions always count in the stored text; a replacement changes only what is
// shown.
QList<DisplayPiece> RichTextEditingController::displayPieces() const
{
    const QString &text = _value.text;
    if (text.isEmpty())
        return {};
    syncFormatsLength();

    const qsizetype n = text.size();
    std::vector<TextDecoration> decor(size_t(n), TextDecoration::none);
    // What a bullet or a renumbered prefix shows instead of the typed text,
    // position by position (the same length, so carets stay right).
    QString shown;
    std::vector<bool> replaced;
    const auto replace = [&](qsizetype at, const QString &with) {
        // The copy of the text is made at the first replacement, so text without any skips it.
        if (shown.isEmpty()) {
            shown = text;
            replaced.assign(size_t(n), false);
        }
        for (qsizetype k = 0; k < with.size(); ++k) {
            shown[at + k] = with[k];
            replaced[size_t(at + k)] = true;
        }
    };

    // Counts numbered lines that follow each other directly. "3. a" and "7. b" show as 1 and 2,
    // and any other line, even an empty one, starts the count again.
    int counter = 0;
    // The last line sets lineEnd to n and so moves lineStart to n + 1, which ends the loop. After
    // a final line feed one empty line is still visited, and its fills touch nothing.
    for (qsizetype lineStart = 0; lineStart <= n;) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const auto fill = [&](qsizetype from, qsizetype to, TextDecoration d) {
            std::fill(decor.begin() + from, decor.begin() + to, d);
        };
        bool numbered = false;
        if (line.startsWith(u"> ")) {
            fill(lineStart, lineStart + 2, TextDecoration::quotePrefix);
            fill(lineStart + 2, lineEnd, TextDecoration::quoteBody);
        } else if (line.startsWith(u"- ")) {
            fill(lineStart, lineStart + 2, TextDecoration::bulletPrefix);
            replace(lineStart, QStringLiteral("\u2022 "));
        } else if (line.startsWith(u"```")) {
            fill(lineStart, lineEnd, TextDecoration::codeFence);
        } else if (const int prefix = richTextNumberedPrefixLength(line)) {
            numbered = true;
            ++counter;
            fill(lineStart, lineStart + prefix, TextDecoration::numberPrefix);
            const QString number = QString::number(counter) + QStringLiteral(". ");
            // A number of another length would shift the caret positions, so the typed one is
            // shown instead: a tenth line typed as "1. " would need the four characters "10. " in
            // place of three.
            if (number.size() == prefix)
                replace(lineStart, number);
        }
        if (!numbered)
            counter = 0;
        // Has to follow the block fills, otherwise a link in a quoted line would be painted over
        // as quote body.
        richTextMarkLinks(line, lineStart, decor);
        lineStart = lineEnd + 1;
    }

    QList<DisplayPiece> pieces;
    for (qsizetype i = 0; i < n;) {
        const int flags = _formats[i] & kRichTextAllFlags;
        const TextDecoration d = decor[size_t(i)];
        qsizetype j = i + 1;
        while (j < n && (_formats[j] & kRichTextAllFlags) == flags && decor[size_t(j)] == d)
            ++j;
        DisplayPiece piece { int(i), int(j - i), flags, d };
        // Testing the first position is enough: a replacement covers exactly one prefix, whose
        // decoration differs from the text around it. If flags split the prefix, each piece takes
        // its own share of the shown text.
        if (!replaced.empty() && replaced[size_t(i)])
            piece.replacement = shown.mid(i, j - i);
        pieces.append(std::move(piece));
        i = j;
    }
    return pieces;
}

#include "moc_rich_text_editing_controller.cpp"
