/*
 * Measures, paints and hit-tests message rows as plain geometry. layout() walks a row from top to
 * bottom and records rectangles in a MessageRowGeometry; paint() draws into them and hitTest()
 * maps a point back to them, so both need the geometry laid out for that same row and a body laid
 * out at its width. A null rectangle means that the part is absent. Text goes through the font and
 * label caches reached from MessageRowStyle, which layout fills and painting reuses.
 * MessageContentCache owns the built message bodies that callers pass to layout, paint and
 * hitTest.
 */
#include "presentation/widgets/messages/list/message_row_layout.h"

#include "core/utils/date_formatter.h"
#include "core/utils/html_entities.h"
#include "presentation/widgets/attachments/message_attachments_layout.h"
#include "presentation/widgets/integration/bot_content_view.h"
#include "presentation/widgets/messages/list/message_row_rules.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_theme.h"
#include "theme/emoji_glyphs.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr qreal kRowQuotePadding = 6;
constexpr qreal kRowQuoteLine = 16;
constexpr qreal kRowSystemIcon = 14;
constexpr qreal kRowChipPadding = 8;
constexpr qreal kRowAddChipWidth = 32;
// Fits the two blocks rowPaintChips draws in a placeholder: 8 + 14 + 4 + 10 + 8 = 44. Change the
// offsets there together with this width.
constexpr qreal kRowSkeletonWidth = 44;
constexpr int kRowMaxSkeletons = 3;
constexpr qreal kRowBadgePadding = 4;
constexpr qreal kRowStackAvatar = 20;
constexpr qreal kRowTimeStrip = 44;
// Where the hover time of a grouped row stands in its strip.
constexpr qreal kRowTimeTop = 5;
constexpr qreal kRowTimeRight = 4;
constexpr qreal kRowBotViewGap = 8;

QString rowDeletedAuthor()
{
    return QStringLiteral("Удалённый аккаунт");
}

// Layout measures this same string for the name's click area and for the header text, so a deleted
// account's label takes part in both widths.
QString rowAuthorName(const Message &message)
{
    return message.authorIsDeleted() ? rowDeletedAuthor() : message.authorDisplayName();
}

// Left edge of everything beside the avatar. Grouped rows keep it although they have no avatar, so
// their text lines up with the message above.
qreal rowContentLeft()
{
    return MessageRowStyle::sidePadding + MessageRowStyle::avatarSize + MessageRowStyle::avatarGap;
}

// Layout wraps this text and paint() draws it, both through here: decoding in just one of them
// would make the drawn text differ from the measured one.
QString rowSystemText(const Message &message)
{
    return decodeMessageHtmlEntities(message.text());
}

// Muted is read from the style instance, as it depends on the theme; the other tones are constants
// of MessageRowStyle. Muted leaves the switch and falls to the last return.
QColor rowToneColor(message_rows::SystemTone tone, const MessageRowStyle &style)
{
    switch (tone) {
    case message_rows::SystemTone::success:
        return MessageRowStyle::success;
    case message_rows::SystemTone::accent:
        return MessageRowStyle::accent;
    case message_rows::SystemTone::danger:
        return MessageRowStyle::danger;
    case message_rows::SystemTone::muted:
        break;
    }
    return style.muted;
}

std::optional<QString> rowBadge(const Message &message)
{
    // Tested before the author type, so a guest message gets the guest badge whatever its type
    // says.
    if (message.isGuestMessage())
        return QStringLiteral("Гость");
    if (message.authorType() == QStringLiteral("bot"))
        return message.isWebhookMessage() ? QStringLiteral("Вебхук") : QStringLiteral("Бот");
    return std::nullopt;
}

// The severity badge of a bot message: label and colour, or none.
std::optional<std::pair<QString, bool>> rowSeverity(const Message &message)
{
    if (message.authorType() != QStringLiteral("bot") || !message.severity())
        return std::nullopt;
    // Lower-cased first, so "CRITICAL" and "critical" give the same badge. Other values give none.
    // The bool of the result picks the danger colour in rowMeasureHeader.
    const QString severity = message.severity()->toLower();
    if (severity == QLatin1String("critical"))
        return std::pair { QStringLiteral("Критично"), true };
    if (severity == QLatin1String("info"))
        return std::pair { QStringLiteral("Инфо"), false };
    return std::nullopt;
}

// The start of `text` that surely reaches past `width` (all of it when it is
// shorter), found by doubling: breaking and eliding a line never look beyond
// it, so a quote of a long message costs what a short one does. Adds the
// characters measured to `measured`.
QString rowQuoteReach(const QString &text, qreal width, const QFontMetricsF &metrics, qsizetype &measured)
{
    // A text of up to 64 characters skips the loop and comes back whole and unmeasured. With a
    // width of 300 and letters 7 wide, a text of 1000 characters is tried at 64 (448, not past
    // 600) and returned at 128 (896). A result shorter than the text therefore proves an overflow,
    // which replyLineCount relies on.
    qsizetype reach = 64;
    for (; reach < text.size(); reach *= 2) {
        measured += reach;
        // Twice the width: the end of the start, cut anywhere, stays far
        // past what the line shows.
        if (metrics.horizontalAdvance(text.left(reach)) > 2 * width)
            return text.left(reach);
    }
    return text;
}

// The lines of a quoted text in `width`: one, elided in the text's font, or
// two, the first broken at a word that fits and the second elided.
std::pair<QString, QString> rowBreakReply(
    const QString &whole, int lines, qreal width, const QFont &font, qsizetype &measured)
{
    const QFontMetricsF metrics(font);
    const QString text = rowQuoteReach(whole, width, metrics, measured);
    // Eliding just the start gives the same line as eliding the whole: a cut start is over twice
    // the width, so the ellipsis still appears.
    if (lines == 1)
        return { metrics.elidedText(text, Qt::ElideRight, width), QString() };
    // The longest prefix that fits, by halving: a long quote measured prefix
    // by prefix took time growing with the square of its length.
    int fitting = 0;
    // With 10 characters of which 6 fit, middle goes 5 (fits), 8 (too wide), 6 (fits), 7 (too
    // wide), and fitting ends at 6. It stays 0 when not even the first character fits.
    for (int low = 1, high = static_cast<int>(text.size()); low <= high;) {
        const int middle = low + (high - low) / 2;
        measured += middle;
        if (metrics.horizontalAdvance(text.left(middle)) > width) {
            high = middle - 1;
        } else {
            fitting = middle;
            low = middle + 1;
        }
    }
    // Broken after the last whole word of that prefix.
    int cut = 0;
    for (int i = fitting; i >= 1 && cut == 0; --i) {
        // The prefix of i characters ends at a word when a space follows it or the text ends. For
        // "hello big world" with 12 characters fitting, i goes back to 9 and the first line is
        // "hello big". The size test comes first because at(i) is out of range when i equals the
        // size.
        if (i == whole.size() || whole.at(i).isSpace())
            cut = i;
    }
    // No space within the prefix, as in a long link: the text is split in the middle, 80
    // characters at 40. The lower bound of 1 keeps a one-character text on the first line. draw()
    // clips a half that is wider than its line.
    if (cut == 0)
        cut = std::max(1, static_cast<int>(whole.size() / 2));
    // Trimming drops the space the cut left at the start of the second line. The reach bounds the
    // work again, since the rest of a long message is almost as long as the whole.
    const QString rest = rowQuoteReach(whole.mid(cut).trimmed(), width, metrics, measured);
    measured += rest.size();
    return { whole.left(cut), metrics.elidedText(rest, Qt::ElideRight, width) };
}

// The sum has to follow the positions in rowPaintChips, which puts the emoji after the padding and
// the count 4 further on. An emoji 18 wide and a count 8 wide give 8 + 18 + 4 + 8 + 8 = 46.
qreal rowChipWidth(const ReactionSummary &reaction, const MessageRowStyle &style)
{
    return kRowChipPadding + emoji_glyphs::advance(reaction.reactionValue(), 14) + 4
        + style.labels->get(QString::number(reaction.count()), style, 12, 500).width + kRowChipPadding;
}

// Labels kept before the cache starts over; far more than a screen shows.
constexpr qsizetype kRowMaxLabels = 4096;

} // namespace

// Returns the shaped label for a text and font, shaping it on first use. The reference points into
// the cache, and a later call may insert or clear, so use the label or copy its width before
// asking for another one.
const MessageRowLabel &MessageRowLabels::get(
    const QString &text, const MessageRowStyle &style, qreal pixelSize, int weight, bool italic)
{
    // Packs the font into one number: size from bit 12 up, weight from bit 1, italic in bit 0. For
    // 12 px, 400, italic that is 49152 + 800 + 1 = 49953. A weight up to 1000 takes at most 2000
    // here and so stays below the size bits. The size is rounded as in MessageRowFonts::get, so
    // sizes sharing a font share labels.
    const quint32 fontKey = (quint32(std::max(1, qRound(pixelSize))) << 12) | (quint32(weight) << 1) | (italic ? 1 : 0);
    const std::pair<quint32, QString> key { fontKey, text };
    // Must run before the generation is compared: this call is what notices a changed application
    // font and raises the generation. The other way round, one label of the old font could still
    // be returned.
    const QFont &font = style.fonts->get(pixelSize, weight, italic);
    if (_fontGeneration != style.fonts->generation()) {
        _fontGeneration = style.fonts->generation();
        _labels.clear();
    }
    if (const auto it = _labels.constFind(key); it != _labels.cend())
        return it.value();
    // The cache is emptied as a whole instead of tracking use; labels still needed are shaped
    // again when next asked for.
    if (_labels.size() >= kRowMaxLabels)
        _labels.clear();
    return _labels.insert(key, shape(text, font)).value();
}

MessageRowLabel MessageRowLabels::shape(const QString &text, const QFont &font)
{
    MessageRowLabel label;
    label.font = font;
    // Without this the static text would guess its format, and a name or message containing tags
    // could be shown as rich text.
    label.text.setTextFormat(Qt::PlainText);
    label.text.setText(text);
    // Shaped once, for its width and for every draw after.
    label.text.prepare(QTransform(), label.font);
    const QFontMetricsF metrics(label.font);
    // The static text's width leaves trailing spaces out; an advance counts them.
    label.width
        = !text.isEmpty() && text.back().isSpace() ? metrics.horizontalAdvance(text) : label.text.size().width();
    // The font's line height, not the height of the glyphs, so labels of one font share a baseline
    // when draw() centres them in the same rectangle.
    label.height = metrics.height();
    return label;
}

// Returns 1 or 2; a longer text still gets two lines, the second elided. The early return also
// keeps long messages out of the label cache as whole strings.
int MessageRowLabels::replyLineCount(const QString &text, qreal width, const MessageRowStyle &style)
{
    // A text whose start already overflows is not shaped whole.
    if (rowQuoteReach(text, width, QFontMetricsF(style.font(12)), _measured).size() < text.size())
        return 2;
    return get(text, style, 12).width > width ? 2 : 1;
}

// Gives the one or two drawn lines of a quote, from the cache when possible. Pass `fits` only when
// the text is known to fit in one line: it is then stored as it is, without measuring.
const std::pair<QString, QString> &MessageRowLabels::replyLines(
    const QString &text, bool deleted, int lines, qreal width, const MessageRowStyle &style, bool fits)
{
    // The text is appended rather than passed to arg(), so a "%1" inside a message is not taken
    // for a placeholder. `fits` is not part of the key, so the painting call without it finds the
    // entry that layout stored.
    const QString key = QStringLiteral("%1|%2|%3|").arg(lines).arg(width).arg(deleted ? 1 : 0) + text;
    if (const auto it = _replies.constFind(key); it != _replies.cend())
        return it.value();
    if (_replies.size() >= kRowMaxLabels)
        _replies.clear();
    auto broken = lines == 1 && fits ? std::pair { text, QString() }
                                     : rowBreakReply(text, lines, width, style.font(12, 400, deleted), _measured);
    return _replies.insert(key, std::move(broken)).value();
}

// Draws with the pen the caller has set. Without a horizontal or vertical flag the label goes to
// the left or the top. A label that is too wide is clipped and not elided, so callers that want an
// ellipsis shorten the text first.
void MessageRowLabels::draw(
    QPainter *painter, const QRectF &rect, Qt::Alignment alignment, const MessageRowLabel &label)
{
    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x += (rect.width() - label.width) / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - label.width;
    qreal y = rect.top();
    if (alignment & Qt::AlignVCenter)
        y += (rect.height() - label.height) / 2;
    else if (alignment & Qt::AlignBottom)
        y = rect.bottom() - label.height;
    // The painter's font must be the one the label was shaped with, or the
    // label is shaped again.
    painter->setFont(label.font);
    // Half a pixel of tolerance: a label 40.3 wide in a rectangle of 40 is drawn directly, without
    // the cost of saving the painter and setting a clip for a rounding difference.
    if (label.width <= rect.width() + 0.5) {
        painter->drawStaticText(QPointF(x, y), label.text);
        return;
    }
    painter->save();
    // Intersecting keeps a clip the painter already has; replacing it would let the label paint
    // outside that area.
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->drawStaticText(QPointF(x, y), label.text);
    painter->restore();
}

// Returns the application font at a size, weight and slant. The reference is into the cache and
// may not outlive the next call; MessageRowStyle::font() hands out a copy for callers that keep
// the font.
const QFont &MessageRowFonts::get(qreal pixelSize, int weight, bool italic)
{
    // Comparing with the application font is cheap while both share one copy.
    if (const QFont app = QApplication::font(); app != _base || _fonts.isEmpty()) {
        // Every cached font derives from the base, so all are dropped when it changes. The raised
        // generation tells MessageRowLabels that its labels were shaped with old fonts.
        _base = app;
        _fonts.clear();
        ++_generation;
    }
    // Sizes are rounded to whole pixels, 12.4 becoming 12, and kept at 1 or more, because Qt does
    // not accept a pixel size of zero or less.
    const int pixels = std::max(1, qRound(pixelSize));
    const quint32 key = (quint32(pixels) << 12) | (quint32(weight) << 1) | (italic ? 1 : 0);
    if (const auto it = _fonts.constFind(key); it != _fonts.cend())
        return it.value();
    QFont font = _base;
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    return _fonts.insert(key, font).value();
}

QFont MessageRowStyle::font(qreal pixelSize, int weight, bool italic) const
{
    return fonts->get(pixelSize, weight, italic);
}

// Builds the style from the theme. Colours a scheme may leave unset fall back to a related one, as
// an invalid colour would otherwise reach the painter.
MessageRowStyle MessageRowStyle::from(const AppThemeData &theme, qreal chatFontSize)
{
    MessageRowStyle style;
    const ColorScheme &scheme = theme.colorScheme;
    style.onSurface = scheme.onSurface;
    style.onSurfaceVariant = scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    style.muted = theme.appColors.textSecondary;
    style.secondarySurface = theme.appColors.surfaceMuted;
    style.highestSurface = scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface;
    style.outlineVariant = scheme.outlineVariant;
    style.hoverOverlay = theme.overlays.hoverOverlay;
    style.neutralAvatar = scheme.surfaceContainerHigh.isValid() ? scheme.surfaceContainerHigh : scheme.surface;
    style.primary = scheme.primary.isValid() ? scheme.primary : MessageRowStyle::accent;
    style.error = scheme.error.isValid() ? scheme.error : MessageRowStyle::danger;
    style.surface = scheme.surface;
    style.surfaceLow = scheme.surfaceContainerLow.isValid() ? scheme.surfaceContainerLow : scheme.surface;
    // Reuses the colour resolved above, fallback included, so neutralAvatar has to be assigned
    // first.
    style.surfaceHigh = style.neutralAvatar;
    style.avatarColors = user_avatar::Colors::of(theme);
    style.deletedName = user_avatar::deletedNameColor(theme.colorScheme);
    style.dark = theme.isDark();
    style.body = MessageBodyStyle::from(theme.appColors, scheme);
    style.markdown = MarkdownColors::from(theme.appColors);
    // Used for the message body and for estimateHeight. Names, times, chips and quotes ask for
    // fixed pixel sizes and do not follow it.
    style.chatFontSize = chatFontSize;
    return style;
}

// Returns the body of a message, building it if there is none or the one kept is out of date. The
// cache owns the result: the pointer ends when the same message is rebuilt or its entry is
// trimmed, so ask again instead of storing it.
MessageBodyLayout *MessageContentCache::body(const Message &message, const MessageRowStyle &style, quint64 generation)
{
    // Creates an empty entry for a new id, which the null check below turns into a build.
    std::shared_ptr<MessageContent> &entry = _entries[message.id()];
    // Compares the address of the fields, not their contents, which costs the same for any length
    // of text. Another generation also rebuilds, because the style's colours and font size are
    // built into the body.
    if (!entry || &entry->message.fields() != &message.fields() || entry->generation != generation) {
        auto fresh = std::make_shared<MessageContent>();
        // Keeping the message keeps its fields alive, so the address compared above belongs to a
        // live object and cannot have been reused by a newer message.
        fresh->message = message;
        fresh->generation = generation;
        fresh->body = std::make_unique<MessageBodyLayout>();
        fresh->body->setStyle(style.body);
        // A deleted message is not parsed as markdown: the body shows its own deleted state
        // whatever text is left.
        if (message.isDeleted()) {
            fresh->body->setDeleted();
        } else {
            const MarkdownSpanBuilder::Options options { .baseFontSize = style.chatFontSize, .tappableMentions = true };
            fresh->body->setContent(
                MarkdownSpanBuilder::build(message.text(), message.mentionDetails(), style.markdown, options));
        }
        entry = std::move(fresh);
        ++_builds;
    }
    // The clock rises with every request, so no two entries share a lastUse and trim() has a
    // strict order to choose by.
    entry->lastUse = ++_clock;
    // Taken before trim(), which removes entries and may leave the reference `entry` dangling. The
    // layout itself is held by pointer and stays where it is.
    MessageBodyLayout *layout = entry->body.get();
    // Waits until the cache is a quarter over its capacity. With a capacity of 200 the entry that
    // makes 251 triggers it and 51 are dropped, so the scan is paid once in many builds and not
    // for each one.
    if (_entries.size() > _capacity + _capacity / 4)
        trim();
    return layout;
}

// Looks up without building and without marking the entry as used, so it does not protect it from
// trim(). Null means that no body is kept; one that is found may be older than the message's
// present text.
MessageBodyLayout *MessageContentCache::find(const QString &messageId) const
{
    const auto it = _entries.constFind(messageId);
    return it == _entries.cend() ? nullptr : it.value()->body.get();
}

// Brings the cache back to its capacity. Call it only with more entries than that: the number to
// drop is an unsigned difference and would wrap around below it.
void MessageContentCache::trim()
{
    // Keeps the most recently used; the body just handed out is the newest.
    std::vector<std::pair<quint64, QString>> uses;
    uses.reserve(_entries.size());
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it)
        uses.emplace_back(it.value()->lastUse, it.key());
    // Only the oldest `drop` need finding, not a full order.
    const size_t drop = uses.size() - static_cast<size_t>(_capacity);
    // Pairs compare by lastUse first, so the `drop` oldest end up in front, in no particular
    // order. The ids are copies, so removing entries in the loop does not disturb the list.
    std::nth_element(uses.begin(), uses.begin() + static_cast<std::ptrdiff_t>(drop), uses.end());
    for (size_t i = 0; i < drop; ++i)
        _entries.remove(uses[i].second);
}

namespace message_row_layout {

static MessageRowGeometry::HeaderText rowMeasureHeader(
    const MessageListModel::RowInfo &row, const QRectF &header, const MessageRowStyle &style);

// System messages are excluded because layout() gives them their own centred text. The remaining
// cases, such as bot content replacing the text, are decided by message_rows.
bool showsBody(const MessageListModel::RowInfo &row)
{
    return row.message && !row.message->isSystem() && message_rows::showsBody(*row.message, row.bot);
}

bool showsReactions(const MessageListModel::RowInfo &row)
{
    return row.message && message_rows::showsReactions(*row.message, row.bot);
}

// A thread without replies counts as none. layout() and estimateHeight() both ask here, so they
// agree on whether the row takes up space.
bool showsThreadRow(const Message &message)
{
    return message.thread() && message.thread()->replyCount() >= 1;
}

// Places the thread row and moves y past it; the caller's y is a reference. Needs a message with a
// thread, which showsThreadRow() has checked.
static void rowLayoutThreadRow(
    MessageRowGeometry &g, qreal x, qreal &y, qreal maxWidth, const Message &message, const MessageRowStyle &style)
{
    const QFontMetricsF label(style.font(12, 600));
    // Room for two avatars, 20 + 4 + 10 + 8 = 42, the same sum rowPaintThreadRow uses for a stack
    // of two.
    const qreal avatars = kRowStackAvatar + 4 + 10 + 8;
    // Adds 12 for the dot of new replies and 160 for the labels after the count. A count label 60
    // wide gives 42 + 12 + 60 + 160 = 274, unless the content is narrower. The age label is elided
    // to what is left.
    const qreal width
        = avatars + 12 + label.horizontalAdvance(message_rows::replyCountLabel(message.thread()->replyCount())) + 160;
    y += 4;
    g.threadRow = QRectF(x, y, std::min(maxWidth, width), MessageRowStyle::threadRowHeight);
    y += MessageRowStyle::threadRowHeight;
}

// Flows the reaction chips into lines and leaves y at the bottom of the last one.
static void rowLayoutChips(MessageRowGeometry &g, const MessageListModel::RowInfo &row, qreal x, qreal &y,
    qreal maxWidth, const MessageRowStyle &style)
{
    const Message &message = *row.message;
    y += 4;
    qreal cx = x;
    qreal cy = y;
    auto place = [&](qreal width) {
        // The first test keeps a chip that is wider than the whole line at its start instead of
        // leaving an empty line above it. With a width of 100, a gap of 4 and chips 46 wide, the
        // second ends at 96 and stays, and the third would end at 146 and wraps.
        if (cx > x && cx + width > x + maxWidth) {
            cx = x;
            cy += MessageRowStyle::chipHeight + MessageRowStyle::chipGap;
        }
        const QRectF rect(cx, cy, width, MessageRowStyle::chipHeight);
        cx += width + MessageRowStyle::chipGap;
        return rect;
    };
    if (message.reactions().isEmpty()) {
        // The count is known but the reactions themselves are not there yet: five reactions show
        // three placeholders. Their index of -1 tells rowPaintChips not to look up a reaction.
        const int placeholders = std::min(kRowMaxSkeletons, message.reactionCount());
        for (int i = 0; i < placeholders; ++i)
            g.chips.append({ place(kRowSkeletonWidth), QString(), -1 });
    } else {
        for (int i = 0; i < message.reactions().size(); ++i) {
            const ReactionSummary &reaction = message.reactions().at(i);
            g.chips.append({ place(rowChipWidth(reaction, style)), reaction.reactionKey(), i });
        }
        // Placed by the same lambda, so the add chip wraps like the others. It is absent while
        // placeholders stand.
        if (row.actions.react)
            g.addChip = place(kRowAddChipWidth);
    }
    y = cy + MessageRowStyle::chipHeight;
}

// Computes all rectangles of a row in its own coordinates, from the top left corner. `y` is the
// running bottom edge, so the order of the blocks below is their order on screen. A null body
// reserves no text, and a null bot view reserves a height of zero.
MessageRowGeometry layout(const MessageListModel::RowInfo &row, int width, const MessageRowStyle &style,
    MessageBodyLayout *body, const BotContentView *bot)
{
    MessageRowGeometry g;
    g.width = width;
    // Spinner and header rows have no message to measure and get one fixed height. paint() and
    // hitTest() leave on the same test.
    if (row.kind != MessageListModel::RowKind::message || !row.message) {
        g.height = MessageRowStyle::spinnerRowHeight;
        g.bubble = QRectF(0, 0, width, g.height);
        return g;
    }
    const Message &message = *row.message;
    qreal y = 0;
    if (row.daySeparator) {
        g.daySeparator = QRectF(0, y, width, MessageRowStyle::daySeparatorHeight);
        y += MessageRowStyle::daySeparatorHeight;
    }
    if (row.unreadLine) {
        g.unreadLine = QRectF(0, y, width, MessageRowStyle::unreadLineHeight);
        y += MessageRowStyle::unreadLineHeight;
    }
    // The bubble starts below the day separator and the unread line, so highlight, hover and
    // clicks do not reach them.
    const qreal bubbleTop = y;

    if (message.isSystem()) {
        y += 8;
        // The width is split in three: line, text, line. With 600 free the text wraps at 200. The
        // lower bound keeps a very narrow list from giving a zero or negative width.
        const qreal free = std::max<qreal>(30, width - 2 * MessageRowStyle::sidePadding);
        const qreal textWidth = free / 3;
        const QFontMetricsF metrics(style.font(12));
        // The height of 10000 is just a limit the wrapped text should not meet; the bounds
        // returned are what it really needs.
        const QRectF bounds = metrics.boundingRect(
            QRectF(0, 0, textWidth, 10000), Qt::AlignHCenter | Qt::TextWordWrap, rowSystemText(message));
        const qreal lineHeight = std::max<qreal>(bounds.height(), kRowSystemIcon);
        const qreal textLeft = MessageRowStyle::sidePadding + textWidth;
        // The 9 is half of the icon and its gap, (14 + 4) / 2. It moves the text right so that
        // icon and text are centred together.
        g.systemText = QRectF(textLeft + (textWidth - bounds.width()) / 2 + 9, y, bounds.width(), lineHeight);
        g.systemIcon = QRectF(g.systemText.left() - kRowSystemIcon - 4, y + (lineHeight - kRowSystemIcon) / 2,
            kRowSystemIcon, kRowSystemIcon);
        y += lineHeight;
        const qreal indent = MessageRowStyle::sidePadding + 16;
        if (showsThreadRow(message) && row.showThreadIndicator) {
            rowLayoutThreadRow(g, indent, y, width - indent - MessageRowStyle::sidePadding, message, style);
            y += 4;
        } else if (message.systemType() == QStringLiteral("guest_call_thread") && row.actions.thread
            && row.showThreadIndicator) {
            // Reached when the message has no thread row to open, so the link and the thread row
            // do not appear together.
            y += 4;
            const QFontMetricsF link(style.font(12));
            // Measured from the same string and font that paint() draws, so the clickable area
            // matches the visible words.
            g.callChatLink = QRectF(indent, y, link.horizontalAdvance(QStringLiteral("Открыть чат звонка")), 18);
            y += 18 + 4;
        }
        y += 8;
        g.height = y;
        g.bubble = QRectF(0, bubbleTop, width, y - bubbleTop);
        return g;
    }

    y += row.grouped ? MessageRowStyle::groupedPadding : MessageRowStyle::topPadding;
    const qreal contentTop = y;
    const qreal left = rowContentLeft();
    // At least 40, so wrapping has a positive width in a very narrow window. attachmentsMaxWidth()
    // and estimateHeight() repeat this formula; change all three together.
    const qreal contentWidth = std::max<qreal>(40, width - left - MessageRowStyle::sidePadding);
    // A row has either an avatar or a strip for its time. The strip is laid out even though the
    // time shows only on hover, so hovering does not move anything.
    if (!row.grouped)
        g.avatar = QRectF(MessageRowStyle::sidePadding, y, MessageRowStyle::avatarSize, MessageRowStyle::avatarSize);
    else
        g.groupedTime = QRectF(MessageRowStyle::sidePadding - 12, y, kRowTimeStrip, 20);
    if (row.grouped && message.editedAt()) {
        // A grouped row has no header to carry the edited mark, so it stands
        // under the hover time; the row grows to hold it when it is short.
        const qreal timeLine = QFontMetricsF(style.font(11, 500)).height();
        const qreal markLine = QFontMetricsF(style.font(11, 400, true)).height();
        g.groupedEdited = QRectF(
            g.groupedTime.left(), g.groupedTime.top() + kRowTimeTop + timeLine, g.groupedTime.width(), markLine);
    }

    if (row.replyTarget) {
        const bool deleted = row.replyTarget->isDeleted();
        // Line breaks and runs of spaces become single spaces, since the quote is cut into at most
        // two lines by width alone. rowPaintReplyQuote prepares the text in the same way and has
        // to, or it would miss the cached lines.
        const QString text = deleted ? QStringLiteral("Сообщение удалено")
                                     : decodeMessageHtmlEntities(row.replyTarget->text()).simplified();
        // Leaves out both paddings and the 3 px bar. rowPaintReplyQuote arrives at the same width
        // from the box, which makes its cache key equal to the one stored here.
        const qreal inner = contentWidth - 2 * kRowQuotePadding - 3;
        g.replyLines = style.labels->replyLineCount(text, inner, style);
        // One line of plain text was measured to fit; the deleted mark is italic.
        style.labels->replyLines(text, deleted, g.replyLines, inner, style, g.replyLines == 1 && !deleted);
        // One line of quoted text gives 12 + 16 + 2 + 16 = 46, two give 62.
        const qreal height = 2 * kRowQuotePadding + kRowQuoteLine + 2 + g.replyLines * kRowQuoteLine;
        g.replyQuote = QRectF(left, y, contentWidth, height);
        y += height + 4;
    }
    if (!row.grouped) {
        g.header = QRectF(left, y, contentWidth, MessageRowStyle::headerHeight);
        // Kept in the geometry so that painting repeats no measuring of the header.
        g.headerText = rowMeasureHeader(row, g.header, style);
        // The clickable part of the header: as wide as the name, but at most 70 percent of the
        // content, 280 of 400.
        g.name = QRectF(left, y,
            std::min(contentWidth * 0.7, style.labels->get(rowAuthorName(message), style, 14, 600).width),
            MessageRowStyle::headerHeight);
        y += MessageRowStyle::headerHeight + 2;
    }
    if (!message.isDeleted() && message.hasAttachments()) {
        // The block the attachment views fill: reserved from the attachments'
        // own sizes, so no view has to exist for the row to be laid out.
        const message_attachments_layout::Layout block
            = message_attachments_layout::layout(message.attachments(), message.memeAttachments(), contentWidth);
        // The attachment layout counts from its own corner; moving its rectangles by this origin
        // puts them into row coordinates.
        const QPointF origin(left, y);
        for (const message_attachments_layout::Item &item : block.items) {
            g.attachmentRects.append(item.rect.translated(origin));
            // The two lists run in parallel, one index for each rectangle. A meme has no index
            // among the attachments and gets -1, which hitTest() passes on.
            g.attachmentIndexes.append(item.kind == message_attachments_layout::ItemKind::meme ? -1 : item.index);
        }
        g.attachments = QRectF(origin, block.size);
        y += block.size.height();
        if (message.hasText())
            y += 4;
    }
    if (showsBody(row) && body) {
        const qreal height = body->heightForWidth(static_cast<int>(contentWidth));
        // Has to be done at this width before the body is painted or asked what lies under a
        // point.
        body->layout(static_cast<int>(contentWidth));
        g.bodyOrigin = QPointF(left, y);
        g.body = QRectF(left, y, contentWidth, height);
        y += height;
    }
    // Both are worked out before the bot views, because the gap after the generic view depends on
    // what follows it.
    const bool reactions = showsReactions(row);
    const bool threadRow = showsThreadRow(message) && row.showThreadIndicator;
    g.botOrigin = QPointF(left, y);
    if (!message.isDeleted() && row.bot.poll) {
        // Without a view the rectangle has no height, so the row must be laid out again once the
        // view exists or its height changes.
        g.pollView = QRectF(left, y, contentWidth, bot ? bot->pollHeight() : 0);
        y += g.pollView.height();
    }
    if (!message.isDeleted() && row.bot.interactive) {
        g.interactiveView = QRectF(left, y, contentWidth, bot ? bot->interactiveHeight() : 0);
        y += g.interactiveView.height();
    }
    if (message_rows::showsGenericBotView(message, row.bot)) {
        g.botMetadataView = QRectF(left, y, contentWidth, bot ? bot->richHeight() : 0);
        y += g.botMetadataView.height();
        if (message_rows::gapAfterGenericBotView(row.bot, reactions, threadRow))
            y += kRowBotViewGap;
    }
    if (reactions)
        rowLayoutChips(g, row, left, y, contentWidth, style);
    if (threadRow)
        rowLayoutThreadRow(g, left, y, contentWidth, message, style);
    // A short message still makes room for the whole avatar; a grouped one has none and only has
    // to hold its edited mark.
    if (!row.grouped)
        y = std::max(y, contentTop + MessageRowStyle::avatarSize);
    else if (!g.groupedEdited.isNull())
        y = std::max(y, g.groupedEdited.bottom());
    y += row.grouped ? MessageRowStyle::groupedPadding : MessageRowStyle::bottomPadding;
    // Whole pixels, so following rows do not start at a fraction: 57.2 becomes 58. The bubble
    // takes its height from the rounded value and reaches the row's end.
    g.height = std::ceil(y);
    g.bubble = QRectF(0, bubbleTop, width, g.height - bubbleTop);
    return g;
}

qreal attachmentsMaxWidth(int width)
{
    return std::max<qreal>(40, width - rowContentLeft() - MessageRowStyle::sidePadding);
}

// A cheap guess that shapes no text. It leaves out quotes, separators, bot views and grouping, so
// expect layout() to give another height.
qreal estimateHeight(const Message &message, int width, const MessageRowStyle &style)
{
    const qreal contentWidth = std::max<qreal>(40, width - rowContentLeft() - MessageRowStyle::sidePadding);
    // Takes a letter as 0.55 of the font size. At size 14 and a width of 400 about 52 letters fit,
    // so 200 letters count as 1 + 3 = 4 lines, or 78.4 px with the line factor of 1.4 below.
    const qreal charsPerLine = std::max<qreal>(10, contentWidth / (style.chatFontSize * 0.55));
    const int lines = 1 + static_cast<int>(message.text().size() / charsPerLine);
    qreal height = MessageRowStyle::topPadding + MessageRowStyle::headerHeight + 2 + lines * style.chatFontSize * 1.4
        + MessageRowStyle::bottomPadding;
    // Counts a single line of chips, even where the real ones would wrap.
    if (!message.isDeleted() && (!message.reactions().isEmpty() || message.reactionCount() > 0))
        height += 4 + MessageRowStyle::chipHeight;
    if (showsThreadRow(message))
        height += 4 + MessageRowStyle::threadRowHeight;
    if (!message.isDeleted() && message.hasAttachments())
        height += message_attachments_layout::layout(message.attachments(), message.memeAttachments(), contentWidth)
                      .size.height()
            + 4;
    return height;
}

static void rowPaintAvatar(
    QPainter *p, const QRectF &rect, const Message &message, const MessageRowStyle &style, const QImage &image)
{
    UserAvatarSpec spec = message.authorIsDeleted() ? user_avatar::deleted(int(rect.width())) : UserAvatarSpec {};
    spec.name = message.authorIsDeleted() ? QString() : message.authorDisplayName();
    spec.seedId = message.authorId();
    spec.size = int(rect.width());
    user_avatar::paint(*p, rect, spec, image, style.avatarColors);
}

// The inset of half a pixel puts the 1 px border on pixel centres, inside the rectangle. Smooth
// edges depend on the antialiasing the caller has switched on.
static void rowPaintPill(QPainter *p, const QRectF &rect, const QColor &fill, const QColor &border)
{
    p->setPen(QPen(border, 1));
    p->setBrush(fill);
    p->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2, rect.height() / 2);
}

static void rowPaintTick(QPainter *p, const QRectF &rect, MessageStatus status, const MessageRowStyle &style)
{
    // Saved because antialiasing and the pen change here, while the header goes on drawing text
    // with the same painter.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QPointF c = rect.center();
    switch (status) {
    case MessageStatus::pending:
        p->setPen(QPen(style.onSurfaceVariant, 1.3));
        p->drawEllipse(c, 5.5, 5.5);
        p->drawLine(c, c + QPointF(0, -3.5));
        p->drawLine(c, c + QPointF(2.5, 0));
        break;
    case MessageStatus::failed:
        p->setPen(QPen(MessageRowStyle::danger, 1.5));
        p->drawEllipse(c, 6, 6);
        p->drawLine(c + QPointF(0, -3), c + QPointF(0, 1));
        p->drawPoint(c + QPointF(0, 3));
        break;
    case MessageStatus::read:
        p->setPen(QPen(MessageRowStyle::darkTeal, 1.5));
        p->drawPolyline(QPolygonF({ c + QPointF(-7, 0), c + QPointF(-4, 3), c + QPointF(2, -4) }));
        p->drawPolyline(QPolygonF({ c + QPointF(-2, 3), c + QPointF(5, -4) }));
        break;
    // Every status other than pending, failed and read gets the single tick.
    default:
        p->setPen(QPen(MessageRowStyle::darkTeal, 1.5));
        p->drawPolyline(QPolygonF({ c + QPointF(-5, 0), c + QPointF(-2, 3), c + QPointF(4, -4) }));
        break;
    }
    p->restore();
}

// Works out the texts and widths of the header: the trailing group first, then the badges, and the
// name gets what is left. rowPaintHeader walks the same steps with the same gaps, so a number
// changed in one must change in the other.
static MessageRowGeometry::HeaderText rowMeasureHeader(
    const MessageListModel::RowInfo &row, const QRectF &header, const MessageRowStyle &style)
{
    const Message &message = *row.message;
    MessageRowGeometry::HeaderText text;
    // The trailing group, right to left: time, tick, edited mark.
    qreal right = header.right();
    text.time = DateFormatter::formatMessageTime(message.sentAt());
    text.timeWidth = style.labels->get(text.time, style, 11).width;
    right -= text.timeWidth;
    if (row.own)
        right -= 4 + 14;
    if (message.editedAt()) {
        text.editedWidth = style.labels->get(QStringLiteral("ред."), style, 11, 400, true).width;
        right -= 8 + text.editedWidth;
    }
    right -= 8;
    // Name, then the badges right after it.
    if (auto badge = rowBadge(message))
        text.badges.append({ *badge, MessageRowStyle::accent });
    if (auto severity = rowSeverity(message))
        text.badges.append({ severity->first, severity->second ? MessageRowStyle::danger : style.onSurfaceVariant });
    qreal badgesWidth = 0;
    for (const auto &badge : text.badges) {
        text.badgeWidths.append(style.labels->get(badge.first, style, 11, 600).width + 2 * kRowBadgePadding);
        badgesWidth += 4 + text.badgeWidths.last();
    }
    // With a header of 400, a time of 30, the tick (18), an edited mark of 20 (28 with its gap),
    // the gap of 8 and one badge of 30 (34 with its gap), the name has 282. Zero is the floor when
    // the rest fills the header.
    text.nameRoom = std::max<qreal>(0, right - header.left() - badgesWidth);
    const QString name = rowAuthorName(message);
    const qreal fullWidth = style.labels->get(name, style, 14, 600).width;
    if (fullWidth <= text.nameRoom) {
        text.name = name;
        text.nameWidth = fullWidth;
    } else {
        // Only a name that is too long is elided, and its width is then taken from the shortened
        // text, because the badges follow the drawn name.
        const QFontMetricsF nameMetrics(style.font(14, 600));
        text.name = nameMetrics.elidedText(name, Qt::ElideRight, text.nameRoom);
        text.nameWidth = nameMetrics.horizontalAdvance(text.name);
    }
    return text;
}

static void rowPaintHeader(
    QPainter *p, const MessageListModel::RowInfo &row, const MessageRowGeometry &g, const MessageRowStyle &style)
{
    const Message &message = *row.message;
    const QRectF header = g.header;
    // Takes the widths measured by layout(). Geometry without them is measured now, which gives
    // the same result at a higher cost.
    const MessageRowGeometry::HeaderText text = g.headerText ? *g.headerText : rowMeasureHeader(row, header, style);
    MessageRowLabels &labels = *style.labels;
    qreal right = header.right();
    p->setPen(MessageRowStyle::timeColor);
    MessageRowLabels::draw(p, QRectF(right - text.timeWidth, header.top(), text.timeWidth, header.height()),
        Qt::AlignVCenter, labels.get(text.time, style, 11));
    right -= text.timeWidth;
    if (row.own) {
        right -= 4 + 14;
        rowPaintTick(p, QRectF(right, header.center().y() - 7, 14, 14), message.deliveryStatusSummary(), style);
    }
    if (message.editedAt()) {
        right -= 8 + text.editedWidth;
        p->setPen(style.onSurfaceVariant);
        MessageRowLabels::draw(p, QRectF(right, header.top(), text.editedWidth, header.height()), Qt::AlignVCenter,
            labels.get(QStringLiteral("ред."), style, 11, 400, true));
    }
    p->setPen(message.authorIsDeleted() ? style.deletedName : style.onSurface);
    MessageRowLabels::draw(p, QRectF(header.left(), header.top(), text.nameRoom, header.height()), Qt::AlignVCenter,
        labels.get(text.name, style, 14, 600));
    // Badges start at the end of the drawn name and not at the end of its room, so they stay next
    // to a short name.
    qreal x = header.left() + text.nameWidth;
    for (qsizetype i = 0; i < text.badges.size(); ++i) {
        const auto &badge = text.badges.at(i);
        x += 4;
        const qreal w = text.badgeWidths.at(i);
        const QRectF rect(x, header.top() + 2, w, header.height() - 4);
        p->setPen(Qt::NoPen);
        QColor fill = badge.second;
        // The badge's own colour at 15 percent, so that its label in the full colour stays
        // readable on it.
        fill.setAlphaF(0.15f);
        p->setBrush(fill);
        p->drawRoundedRect(rect, 3, 3);
        p->setPen(badge.second);
        MessageRowLabels::draw(p, rect, Qt::AlignCenter, labels.get(badge.first, style, 11, 600));
        x += w;
    }
}

// Needs a message that has a thread; callers check g.threadRow, which layout() sets only in that
// case. The parts are placed from left to right with x as the running edge.
static void rowPaintThreadRow(QPainter *p, const MessageRowGeometry &g, const Message &message,
    const MessageRowStyle &style, const MessageRowPaintState &state, const QString &currentUserId)
{
    const ThreadInfo &thread = *message.thread();
    const QRectF rect = g.threadRow;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (state.threadHovered) {
        QColor fill = MessageRowStyle::darkTeal;
        fill.setAlphaF(0.08f);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(rect, 4, 4);
    }
    // The avatar stack: the root author, then the last replier.
    qreal x = rect.left() + 4;
    const qreal cy = rect.center().y();
    QList<StackAvatarItem> stack { { message.authorId(), message.authorDisplayName(), QString() } };
    // The last replier is left out when unknown or when it is the root author, so the same person
    // does not stand in the stack twice.
    const QString last = thread.lastAuthorId().value_or(QString());
    if (!last.isEmpty() && last != message.authorId())
        stack.append(
            { last, state.lastReplierName.isEmpty() ? QStringLiteral("?") : state.lastReplierName, QString() });
    const QSizeF stackBox = user_avatar::stackSize(stack.size());
    user_avatar::paintStack(
        *p, QPointF(x - user_avatar::kStackRing, cy - stackBox.height() / 2), stack, {}, style.avatarColors);
    // One avatar takes 20 + 4 + 0 + 8 = 32, two take 42, so the text moves left when there is just
    // one.
    x += kRowStackAvatar + 4 + 10 * (stack.size() - 1) + 8;
    const bool fresh = message_rows::threadHasNewReplies(thread, currentUserId);
    if (fresh) {
        p->setPen(Qt::NoPen);
        p->setBrush(MessageRowStyle::darkTeal);
        p->drawEllipse(QPointF(x + 3, cy), 3, 3);
        // The dot is 6 wide, with 6 more before the count.
        x += 12;
    }
    const QFont countFont = style.font(12, 600);
    const QString count = message_rows::replyCountLabel(thread.replyCount());
    p->setFont(countFont);
    p->setPen(MessageRowStyle::darkTeal);
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    p->drawText(QRectF(x, rect.top(), countWidth + 1, rect.height()), Qt::AlignVCenter, count);
    x += countWidth + 6;
    // The dot alone can stand for new replies when their number is zero; the label needs a real
    // count.
    if (fresh && thread.unreadCount() > 0) {
        const QFont font = style.font(12, 500);
        const QString text = message_rows::newRepliesLabel(thread.unreadCount());
        p->setFont(font);
        const qreal w = QFontMetricsF(font).horizontalAdvance(text);
        p->drawText(QRectF(x, rect.top(), w + 1, rect.height()), Qt::AlignVCenter, text);
        x += w + 6;
    }
    if (thread.updatedAt()) {
        if (auto age = message_rows::relativeAgeLabel(*thread.updatedAt(), state.now)) {
            const QFont font = style.font(11);
            p->setFont(font);
            p->setPen(MessageRowStyle::ageColor);
            const QString text = QStringLiteral("· ") + *age;
            // The age takes whatever is left and is elided to it. The earlier parts may already
            // have passed the right edge in a narrow row, hence the floor of zero.
            p->drawText(QRectF(x, rect.top(), std::max<qreal>(0, rect.right() - x), rect.height()), Qt::AlignVCenter,
                QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max<qreal>(0, rect.right() - x)));
        }
    }
    p->restore();
}

// `hovered` is a position in g.chips, whereas chip.index is a position in the message's reactions.
static void rowPaintChips(
    QPainter *p, const MessageRowGeometry &g, const Message &message, const MessageRowStyle &style, int hovered)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < g.chips.size(); ++i) {
        const MessageRowGeometry::Chip &chip = g.chips.at(i);
        if (chip.index < 0) {
            rowPaintPill(p, chip.rect, style.highestSurface, style.outlineVariant);
            p->setPen(Qt::NoPen);
            p->setBrush(style.secondarySurface);
            const qreal cy = chip.rect.center().y();
            p->drawRoundedRect(QRectF(chip.rect.left() + 8, cy - 7, 14, 14), 3, 3);
            p->drawRoundedRect(QRectF(chip.rect.left() + 26, cy - 6, 10, 12), 3, 3);
            continue;
        }
        // The index was stored at layout, so the geometry has to come from this same state of the
        // message: with fewer reactions now it would be out of range.
        const ReactionSummary &reaction = message.reactions().at(chip.index);
        QColor fill = style.highestSurface;
        QColor border = style.outlineVariant;
        QColor countColor = style.onSurfaceVariant;
        // The user's own reaction keeps its accent colours under the pointer too, as hover is
        // tested after it.
        if (reaction.reactedByMe()) {
            fill = MessageRowStyle::accent;
            fill.setAlphaF(0.12f);
            border = MessageRowStyle::accent;
            border.setAlphaF(0.4f);
            countColor = MessageRowStyle::accent;
        } else if (hovered == i) {
            fill = style.secondarySurface;
        }
        rowPaintPill(p, chip.rect, fill, border);
        const qreal emojiWidth = emoji_glyphs::advance(reaction.reactionValue(), 14);
        emoji_glyphs::draw(p,
            QRectF(chip.rect.left() + kRowChipPadding, chip.rect.top(), emojiWidth + 1, chip.rect.height()),
            reaction.reactionValue(), 14, style.onSurface);
        p->setPen(countColor);
        MessageRowLabels::draw(p,
            QRectF(chip.rect.left() + kRowChipPadding + emojiWidth + 4, chip.rect.top(),
                chip.rect.width() - kRowChipPadding - emojiWidth - 4, chip.rect.height()),
            Qt::AlignVCenter, style.labels->get(QString::number(reaction.count()), style, 12, 500));
    }
    if (!g.addChip.isNull()) {
        rowPaintPill(p, g.addChip, style.highestSurface, style.outlineVariant);
        p->setPen(QPen(style.muted, 1.5));
        const QPointF c = g.addChip.center();
        p->drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
        p->drawLine(c + QPointF(0, -5), c + QPointF(0, 5));
    }
    p->restore();
}

static void rowPaintDivider(QPainter *p, const QRectF &rect, const QString &label, const MessageRowStyle &style)
{
    const MessageRowLabel &shaped = style.labels->get(label, style, 11, 600);
    // Leaves 12 free on each side of the label: a label 60 wide gives 84, and the lines stop 42
    // from the middle.
    const qreal labelWidth = shaped.width + 24;
    const qreal cy = rect.center().y();
    const qreal left = rect.left() + MessageRowStyle::sidePadding;
    const qreal right = rect.right() - MessageRowStyle::sidePadding;
    const qreal mid = rect.center().x();
    p->setPen(QPen(style.outlineVariant, 1));
    p->drawLine(QPointF(left, cy), QPointF(mid - labelWidth / 2, cy));
    p->drawLine(QPointF(mid + labelWidth / 2, cy), QPointF(right, cy));
    p->setPen(style.muted);
    MessageRowLabels::draw(p, QRectF(mid - labelWidth / 2, rect.top(), labelWidth, rect.height()), Qt::AlignCenter,
        style.labels->get(label, style, 11, 600));
}

static void rowPaintUnreadLine(QPainter *p, const QRectF &rect, const MessageRowStyle &style)
{
    const QFont font = style.font(10, 700);
    const QString label = QStringLiteral("НЕПРОЧИТАННОЕ");
    // 6 px on each side of the label. The line ends where the box begins, so it does not run under
    // it.
    const qreal boxWidth = QFontMetricsF(font).horizontalAdvance(label) + 12;
    const qreal cy = rect.center().y();
    const qreal right = rect.right() - MessageRowStyle::sidePadding;
    p->setPen(QPen(MessageRowStyle::darkTeal, 1));
    p->drawLine(QPointF(rect.left() + MessageRowStyle::sidePadding, cy), QPointF(right - boxWidth, cy));
    const QRectF box(right - boxWidth, cy - 8, boxWidth, 16);
    p->setPen(Qt::NoPen);
    p->setBrush(MessageRowStyle::darkTeal);
    p->drawRoundedRect(box, 3, 3);
    p->setFont(font);
    p->setPen(Qt::white);
    p->drawText(box, Qt::AlignCenter, label);
}

static void rowPaintReplyQuote(
    QPainter *p, const MessageRowGeometry &g, const Message &parent, const MessageRowStyle &style)
{
    const QRectF box = g.replyQuote;
    p->fillRect(box, style.secondarySurface);
    p->fillRect(QRectF(box.left(), box.top(), 3, box.height()), style.onSurfaceVariant);
    const qreal x = box.left() + 3 + kRowQuotePadding;
    // Must equal the inner width used in layout(), or the lines broken there are not found and the
    // text is broken again for another width.
    const qreal width = box.width() - 3 - 2 * kRowQuotePadding;
    qreal y = box.top() + kRowQuotePadding;
    // A small reply arrow, then "Ответ для " and the author.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(style.onSurfaceVariant, 1.4));
    const QPointF a(x + 2, y + 9);
    p->drawPolyline(QPolygonF({ a + QPointF(4, -4), a, a + QPointF(4, 4) }));
    p->drawPolyline(QPolygonF({ a, a + QPointF(8, 0), a + QPointF(11, 3) }));
    p->restore();
    p->setPen(style.onSurfaceVariant);
    const QString author
        = QStringLiteral("Ответ для ") + (parent.authorIsDeleted() ? rowDeletedAuthor() : parent.authorDisplayName());
    // The arrow drawn above takes up the first 18 px.
    const QRectF authorRect(x + 18, y, width - 18, kRowQuoteLine);
    const MessageRowLabel &authorLabel = style.labels->get(author, style, 12, 600);
    // A name that fits is drawn from the cache; one that does not is elided and drawn directly.
    // The label is a reference into the cache and is used up before the next get().
    if (authorLabel.width <= authorRect.width()) {
        MessageRowLabels::draw(p, authorRect, Qt::AlignVCenter, authorLabel);
    } else {
        const QFont authorFont = style.font(12, 600);
        p->setFont(authorFont);
        p->drawText(authorRect, Qt::AlignVCenter,
            QFontMetricsF(authorFont).elidedText(author, Qt::ElideRight, authorRect.width()));
    }
    y += kRowQuoteLine + 2;
    const bool deleted = parent.isDeleted();
    const QString text
        = deleted ? QStringLiteral("Сообщение удалено") : decodeMessageHtmlEntities(parent.text()).simplified();
    // Broken at layout already, unless the quoted message changed since.
    MessageRowLabels &labels = *style.labels;
    // Copies both lines, so the get() calls below cannot take them away. The line count comes from
    // layout(), so a quote whose text has changed since still stays within its box.
    const auto [first, second] = labels.replyLines(text, deleted, g.replyLines, width, style);
    p->setPen(deleted ? style.muted : style.onSurfaceVariant);
    MessageRowLabels::draw(
        p, QRectF(x, y, width, kRowQuoteLine), Qt::AlignVCenter, labels.get(first, style, 12, 400, deleted));
    if (g.replyLines == 2) {
        MessageRowLabels::draw(p, QRectF(x, y + kRowQuoteLine, width, kRowQuoteLine), Qt::AlignVCenter,
            labels.get(second, style, 12, 400, deleted));
    }
}

// Draws the empty frames of the attachments at the places layout() reserved; the content itself is
// not drawn here.
static void rowPaintAttachments(QPainter *p, const MessageRowGeometry &g, const MessageRowStyle &style)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(style.outlineVariant, 1));
    p->setBrush(style.secondarySurface);
    for (const QRectF &rect : g.attachmentRects)
        p->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p->restore();
}

// Paints from back to front: dividers, background, hover, then content. Poll, interactive and
// metadata areas are reserved by layout() but not drawn here. `body` has to be laid out already,
// at the width the geometry was made for.
void paint(QPainter *p, const MessageListModel::RowInfo &row, const MessageRowGeometry &g, const MessageRowStyle &style,
    const MessageBodyLayout *body, const MessageRowPaintState &state)
{
    if (row.kind != MessageListModel::RowKind::message || !row.message)
        return;
    const Message &message = *row.message;
    if (row.daySeparator)
        rowPaintDivider(p, g.daySeparator, DateFormatter::formatDateSeparator(message.sentAt()).toUpper(), style);
    if (row.unreadLine)
        rowPaintUnreadLine(p, g.unreadLine, style);

    // Background, the first that applies.
    const QRectF bubble = g.bubble;
    if (state.highlighted) {
        QColor fill = MessageRowStyle::accent;
        fill.setAlphaF(0.10f);
        QColor border = MessageRowStyle::accent;
        border.setAlphaF(0.30f);
        p->fillRect(bubble, fill);
        p->setPen(QPen(border, 2));
        p->setBrush(Qt::NoBrush);
        // Moved in by 1 so that the 2 px stroke lies inside the bubble and does not touch
        // neighbouring rows.
        p->drawRect(bubble.adjusted(1, 1, -1, -1));
    } else if (row.attention) {
        QColor fill = MessageRowStyle::attention;
        fill.setAlphaF(0.08f);
        p->fillRect(bubble, fill);
        p->fillRect(QRectF(bubble.left(), bubble.top(), 3, bubble.height()), MessageRowStyle::attention);
    } else if (row.mention) {
        QColor fill = MessageRowStyle::darkTeal;
        fill.setAlphaF(0.06f);
        p->fillRect(bubble, fill);
        p->fillRect(QRectF(bubble.left(), bubble.top(), 2, bubble.height()), MessageRowStyle::darkTeal);
    }

    if (message.isSystem()) {
        const message_rows::SystemIcon icon = message_rows::systemIconFor(message.systemType());
        // The lines on both sides run at the middle of the text, also when it wraps to several
        // lines.
        const qreal cy = g.systemText.center().y();
        p->setPen(QPen(style.outlineVariant, 1));
        p->drawLine(QPointF(MessageRowStyle::sidePadding, cy), QPointF(g.systemIcon.left() - 8, cy));
        p->drawLine(QPointF(g.systemText.right() + 8, cy), QPointF(g.width - MessageRowStyle::sidePadding, cy));
        p->drawPixmap(g.systemIcon.topLeft(),
            appIconPixmap(icon.icon, static_cast<int>(g.systemIcon.width()), rowToneColor(icon.tone, style),
                p->device() ? p->device()->devicePixelRatioF() : 1.0));
        p->setFont(style.font(12));
        p->setPen(style.muted);
        p->drawText(g.systemText, Qt::AlignHCenter | Qt::TextWordWrap, rowSystemText(message));
        if (!g.threadRow.isNull())
            rowPaintThreadRow(p, g, message, style, state, state.currentUserId);
        if (!g.callChatLink.isNull()) {
            p->setFont(style.font(12));
            p->setPen(MessageRowStyle::accent);
            p->drawText(g.callChatLink, Qt::AlignVCenter, QStringLiteral("Открыть чат звонка"));
        }
        // System rows end here, so they have no hover fill, avatar, header, body or chips.
        return;
    }

    // Laid over the background chosen above, so a highlighted or mentioned row still shows that it
    // is hovered.
    if (state.hovered)
        p->fillRect(bubble, style.hoverOverlay);
    if (!g.avatar.isNull())
        rowPaintAvatar(p, g.avatar, message, style, state.avatar);
    // A grouped row has no header, so its time and edited mark appear only under the pointer. Both
    // are drawn in space layout() has already reserved.
    if (row.grouped && state.hovered) {
        p->setPen(MessageRowStyle::timeColor);
        MessageRowLabels::draw(p, g.groupedTime.adjusted(0, kRowTimeTop, -kRowTimeRight, 0),
            Qt::AlignRight | Qt::AlignTop,
            style.labels->get(DateFormatter::formatMessageTime(message.sentAt()), style, 11, 500));
        if (!g.groupedEdited.isNull()) {
            p->setPen(style.onSurfaceVariant);
            MessageRowLabels::draw(p, g.groupedEdited.adjusted(0, 0, -kRowTimeRight, 0), Qt::AlignRight | Qt::AlignTop,
                style.labels->get(QStringLiteral("ред."), style, 11, 400, true));
        }
    }
    if (row.replyTarget)
        rowPaintReplyQuote(p, g, *row.replyTarget, style);
    if (!g.header.isNull())
        rowPaintHeader(p, row, g, style);
    if (!g.attachments.isNull())
        rowPaintAttachments(p, g, style);
    if (body && !g.body.isNull())
        body->paint(p, g.bodyOrigin, state.selection);
    if (!g.chips.isEmpty() || !g.addChip.isNull())
        rowPaintChips(p, g, message, style, state.hoveredChip);
    if (!g.threadRow.isNull())
        rowPaintThreadRow(p, g, message, style, state, state.currentUserId);
}

void paintSpinner(QPainter *p, const QRectF &rect, const MessageRowStyle &style)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(MessageRowStyle::accent, 2.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF circle(rect.center() - QPointF(10, 10), QSizeF(20, 20));
    // Qt counts arcs in sixteenths of a degree. This one starts at the top and runs 270 degrees
    // clockwise, leaving the upper left quarter open.
    p->drawArc(circle, 90 * 16, -270 * 16);
    Q_UNUSED(style)
    p->restore();
}

// Names the part of a row under a point given in row coordinates. The first match wins, so the
// order of the tests is part of the result: small parts come before the general content area.
MessageRowHit hitTest(const MessageListModel::RowInfo &row, const MessageRowGeometry &g, const MessageBodyLayout *body,
    const QPointF &point)
{
    MessageRowHit hit;
    if (row.kind != MessageListModel::RowKind::message || !row.message || !g.bubble.contains(point))
        return hit;
    // The thread row and the call link are tested before system messages leave, because those rows
    // can have them too. A null rectangle contains no point, so absent parts need no check of
    // their own.
    if (g.threadRow.contains(point)) {
        hit.kind = MessageRowHit::Kind::threadRow;
        return hit;
    }
    if (g.callChatLink.contains(point)) {
        hit.kind = MessageRowHit::Kind::callChat;
        return hit;
    }
    if (row.message->isSystem())
        return hit;
    // The name lies inside the header and is tested first, so clicking it on a failed message
    // opens the author and does not retry.
    if (g.avatar.contains(point) || g.name.contains(point)) {
        hit.kind = MessageRowHit::Kind::avatar;
        return hit;
    }
    if (g.replyQuote.contains(point)) {
        hit.kind = MessageRowHit::Kind::replyQuote;
        return hit;
    }
    if (!g.header.isNull() && g.header.contains(point) && row.own
        && row.message->deliveryStatusSummary() == MessageStatus::failed) {
        // The failed mark sits before the time at the header's right end.
        hit.kind = MessageRowHit::Kind::retry;
        // Only the last 60 px of the header count as the mark. Elsewhere the kind is reset and the
        // search goes on, so the rest of the header ends up as content.
        if (point.x() > g.header.right() - 60)
            return hit;
        hit.kind = MessageRowHit::Kind::none;
    }
    // A placeholder chip is reported as well, with an empty key and index -1; the receiver has to
    // tell it apart.
    for (int i = 0; i < g.chips.size(); ++i) {
        if (g.chips.at(i).rect.contains(point)) {
            hit.kind = MessageRowHit::Kind::chip;
            hit.key = g.chips.at(i).key;
            hit.index = g.chips.at(i).index;
            return hit;
        }
    }
    if (g.addChip.contains(point)) {
        hit.kind = MessageRowHit::Kind::addChip;
        return hit;
    }
    for (int i = 0; i < g.attachmentRects.size(); ++i) {
        if (g.attachmentRects.at(i).contains(point)) {
            hit.kind = MessageRowHit::Kind::attachment;
            hit.index = g.attachmentIndexes.value(i, -1);
            return hit;
        }
    }
    if (body && g.body.contains(point)) {
        // The body counts from its own corner, so the point is moved by the origin it is painted
        // at. Text without a tap target there is still reported as body.
        hit.tap = body->tapAt(point - g.bodyOrigin);
        hit.kind = hit.tap ? MessageRowHit::Kind::bodyTap : MessageRowHit::Kind::body;
        return hit;
    }
    const qreal left = rowContentLeft();
    // Gaps between the parts count as content; the avatar column and the right margin give no hit.
    if (point.x() >= left && point.x() <= g.width - MessageRowStyle::sidePadding)
        hit.kind = MessageRowHit::Kind::content;
    return hit;
}

QString chipToolTip(const ReactionSummary &reaction)
{
    // Without names the tooltip falls back to the reaction itself.
    if (reaction.users().isEmpty())
        return reaction.reactionValue();
    QStringList names;
    for (int i = 0; i < reaction.users().size() && i < 5; ++i)
        names << reaction.users().at(i).username();
    QString text = names.join(QStringLiteral(", "));
    // Counted from the total and not from the list, which may hold fewer users. Eight reactions
    // with five names give " +3 more"; four with two known users give " +2 more".
    const int rest = reaction.count() - static_cast<int>(names.size());
    if (rest >= 1)
        text += QStringLiteral(" +") + QString::number(rest) + QStringLiteral(" more");
    return text;
}

} // namespace message_row_layout
