/*
 * Lays out and draws what a bot attaches to a message: a poll card, interactive buttons and
 * drop-downs, and either an agent run pill or rich content. The constructor does the measuring
 * once, turning the content into rectangles in the view's own coordinates. layoutPoll must run
 * before layoutInteractive, and both before layoutRich, because each later part starts at the
 * heights the earlier ones stored. paint, hitTest and controls then read that fixed geometry
 * together with the changing state passed to each call, such as live votes, pending actions and
 * hover. The bot_view functions at the end supply the wording, figures and visuals they share.
 */
#include "presentation/widgets/integration/bot_content_view.h"

#include "core/utils/display_text.h"
#include "core/utils/russian_plural.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/widgets/integration/bot_view_transitions.h"
#include "presentation/widgets/messages/markdown/markdown_span_builder.h"
#include "presentation/widgets/messages/markdown/message_body_layout.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSectionPoll = 0;
constexpr int kSectionInteractive = 1;
// The section decides whether an item takes part in the rich clip: paint, hitTest and controls
// compare _richClipBottom only with items that carry this value.
constexpr int kSectionRich = 2;
constexpr qreal kPollMaxWidth = 520;
constexpr qreal kPollPadding = 12;
constexpr qreal kPollRowPadding = 10;
constexpr qreal kPollRowHeight = kPollRowPadding + 20 + 8 + 5 + 4 + 14 + kPollRowPadding;
constexpr qreal kButtonHeight = 32;
constexpr qreal kButtonMaxWidth = 220;
constexpr qreal kSelectWidth = 240;
constexpr qreal kReplyMaxWidth = 480;
constexpr qreal kPillMaxWidth = 360;
// One period for both the expanding ring and the three dots of an active run, which keeps them in
// step.
constexpr qreal kRunCycleMs = 1280;
const QColor kPrimaryButton = QColor::fromRgba(0xFF1A7F87);
const QColor kDangerButton = QColor::fromRgba(0xFFED4245);
const QColor kAmber = QColor::fromRgba(0xFFFAA61A);

// The alpha is multiplied into what the colour already has, not replaced: a colour at 0.5 passed
// with 0.5 comes out at 0.25.
QColor viewAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

// `from` moved toward `to` by `t` (0..1), alpha included.
QColor viewMix(const QColor &from, const QColor &to, qreal t)
{
    // Linear per channel, so t = 0 gives `from` and t = 1 gives `to`; paintPoll relies on this to
    // nest two mixes without one disturbing the other at its end points.
    const auto mix = [t](float a, float b) { return a + static_cast<float>(t) * (b - a); };
    QColor out;
    out.setRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
        mix(from.alphaF(), to.alphaF()));
    return out;
}

// A button's or drop-down's action key as the interactive state knows it.
const InteractiveElement &viewBase(const InteractiveElement::Parsed &element)
{
    return elementBase(element);
}

// Plain text wrapped into at most `lines` lines (0: no limit), the last cut
// with an ellipsis; the height it takes.
qreal viewTextHeight(const QString &text, const QFont &font, qreal width, int lines)
{
    // Measures by breaking the text exactly as viewDrawText does. The wrap mode, the minimum width
    // and the line limit have to stay equal in both, or the reserved height and the drawn lines
    // would drift apart.
    const QFontMetricsF metrics(font);
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width is held at 1 or more because callers subtract paddings and may arrive at zero
        // or less in a very narrow view.
        line.setLineWidth(std::max<qreal>(1, width));
        ++count;
        // Text beyond the limit adds nothing to the height; viewDrawText folds it into the last
        // line and elides it there.
        if (lines > 0 && count >= lines)
            break;
    }
    layout.endLayout();
    return count * metrics.lineSpacing();
}

// Uses the layout only to find where lines break, then draws each line itself so that the last one
// can be elided. The height of `rect` is not a limit: drawing goes on line by line from its top,
// and only `lines` stops it.
void viewDrawText(QPainter *p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
    int lines, int align = Qt::AlignLeft)
{
    const QFontMetricsF metrics(font);
    p->setFont(font);
    p->setPen(color);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int count = 0;
    QList<std::pair<int, int>> ranges;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(1, rect.width()));
        ranges.append({ line.textStart(), line.textLength() });
        ++count;
        if (lines > 0 && count >= lines)
            break;
    }
    layout.endLayout();
    for (int i = 0; i < ranges.size(); ++i) {
        // The last recorded line takes the rest of the string, not just its own length. With lines
        // = 2 and text that would wrap into four lines, the second piece holds lines two to four
        // and elidedText then cuts it to the width.
        QString piece = text.mid(ranges[i].first, i + 1 == ranges.size() ? -1 : ranges[i].second);
        // Each piece is drawn as a single line, so a line feed left in it becomes a space.
        piece.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (i + 1 == ranges.size())
            piece = metrics.elidedText(piece.trimmed(), Qt::ElideRight, rect.width());
        p->drawText(QRectF(rect.left(), rect.top() + y, rect.width(), metrics.lineSpacing()),
            Qt::AlignVCenter | align | Qt::TextSingleLine, piece);
        y += metrics.lineSpacing();
    }
}

void viewSpinner(QPainter *p, const QPointF &center, qreal size, const QColor &color, qint64 nowMs)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p->setBrush(Qt::NoBrush);
    // The 2 px pen straddles the outline, so the circle is drawn 1 px inside the requested size
    // and the stroke ends at its edge.
    const QRectF circle(center - QPointF(size / 2 - 1, size / 2 - 1), QSizeF(size - 2, size - 2));
    // One turn a second: at nowMs % 1000 = 250 the arc starts at 90 degrees. drawArc counts
    // sixteenths of a degree counter-clockwise, hence the factor 16 and the minus signs that make
    // it turn clockwise.
    const int start = static_cast<int>((nowMs % 1000) * 360 / 1000);
    p->drawArc(circle, -start * 16, -270 * 16);
    p->restore();
}

// Small drawn icons: the Part leaves their shapes to us.
void viewIcon(QPainter *p, const QString &name, const QRectF &r, const QColor &color)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    // Inset so that the rounded 1.5 px stroke stays inside the requested rectangle.
    const QRectF c = r.adjusted(1.5, 1.5, -1.5, -1.5);
    const QPointF m = r.center();
    if (name == QLatin1String("error")) {
        p->drawEllipse(c);
        p->drawLine(QPointF(m.x(), c.top() + c.height() * 0.25), QPointF(m.x(), m.y() + 1));
        p->drawPoint(QPointF(m.x(), c.bottom() - c.height() * 0.22));
    } else if (name == QLatin1String("block") || name == QLatin1String("timer_off")) {
        p->drawEllipse(c);
        p->drawLine(QPointF(c.left() + c.width() * 0.18, c.top() + c.height() * 0.18),
            QPointF(c.right() - c.width() * 0.18, c.bottom() - c.height() * 0.18));
        // The two icons share the crossed circle; this one adds a short stem in the strip between
        // the outer rectangle and the inset circle.
        if (name == QLatin1String("timer_off"))
            p->drawLine(QPointF(m.x(), r.top()), QPointF(m.x(), c.top()));
    } else if (name == QLatin1String("review")) {
        QPainterPath path;
        path.addRoundedRect(QRectF(c.left(), c.top(), c.width(), c.height() * 0.75), 2, 2);
        p->drawPath(path);
        p->drawLine(QPointF(c.left() + 3, c.top() + c.height() * 0.75), QPointF(c.left() + 2, c.bottom()));
        p->drawLine(QPointF(m.x() - 2, m.y() - 1), QPointF(m.x() + 3, m.y() - 4));
    } else if (name == QLatin1String("sparkles")) {
        // Each curve runs between neighbouring edge midpoints with the centre as its control
        // point, which pulls the sides inward and leaves four points.
        QPainterPath star;
        star.moveTo(m.x(), c.top());
        star.quadTo(m, QPointF(c.right(), m.y()));
        star.quadTo(m, QPointF(m.x(), c.bottom()));
        star.quadTo(m, QPointF(c.left(), m.y()));
        star.quadTo(m, QPointF(m.x(), c.top()));
        p->setBrush(color);
        p->drawPath(star);
    } else if (name == QLatin1String("poll")) {
        p->drawRoundedRect(c, 2, 2);
        const qreal w = c.width();
        p->drawLine(QPointF(c.left() + w * 0.3, c.bottom() - 3), QPointF(c.left() + w * 0.3, c.top() + w * 0.45));
        p->drawLine(QPointF(c.left() + w * 0.5, c.bottom() - 3), QPointF(c.left() + w * 0.5, c.top() + w * 0.25));
        p->drawLine(QPointF(c.left() + w * 0.7, c.bottom() - 3), QPointF(c.left() + w * 0.7, c.top() + w * 0.6));
    } else if (name == QLatin1String("clip")) {
        QPainterPath path;
        path.moveTo(c.right() - 3, c.top() + 4);
        path.lineTo(c.left() + 4, c.bottom() - 5);
        path.arcTo(QRectF(c.left() + 1, c.bottom() - 8, 6, 6), 135, 180);
        path.lineTo(c.right() - 2, c.top() + 7);
        p->drawPath(path);
    } else { // the clock
        // Also the fallback for a name no branch knows. runVisual's "clock" reaches this branch
        // the same way.
        p->drawEllipse(c);
        p->drawLine(m, QPointF(m.x(), c.top() + c.height() * 0.25));
        p->drawLine(m, QPointF(m.x() + c.width() * 0.22, m.y() + c.height() * 0.12));
    }
    p->restore();
}

} // namespace

// One positioned piece of the view, in view coordinates. What a field means depends on the kind:
// `color` is the left bar of a box but the text colour of a reply, whose bar is in `border`. Items
// are owned through unique_ptr, so a raw pointer to one stays valid while _items grows.
struct BotContentView::Item
{
    enum class Kind { box, text, markdown, button, select, reply, link, expand, image, divider, icon, run };
    Kind kind = Kind::box;
    int section = kSectionRich;
    QRectF rect;
    QString text;
    QFont font;
    QColor color;
    QColor fill;
    // An invalid colour, the default, means no outline. For a link this also selects the flat
    // look, with its own alignment and hover underline.
    QColor border;
    qreal radius = 0;
    // Zero leaves the text unlimited, as in viewTextHeight and viewDrawText.
    int lines = 0;
    // Indices into _blocks, which holds what is left after filtering, so they can differ from
    // positions in the bot's metadata. Items that are not interactive keep -1, for which element()
    // returns null.
    int block = -1;
    int element = -1;
    QString url;
    QString icon; // a file chip's paperclip
    QString detail; // a file chip's size
    bool underline = false;
    // Set for markdown items and null for the other kinds; paintItem and hitTest use it without a
    // check because addMarkdown, which creates that kind, fills it in.
    std::unique_ptr<MessageBodyLayout> body;
};

BotContentView::BotContentView(const Message &message, const message_rows::BotContent &content, qreal width,
    const MessageRowStyle &style, const BotViewState &state)
    : _message(message)
    , _content(content)
    , _style(style)
{
    // A deleted message gets no items and no poll, whatever content still comes with it.
    if (message.isDeleted())
        return;
    if (content.poll) {
        _poll = content.poll;
        // The surplus is counted before the list is cut, since the size is lost afterwards. Three
        // options over the limit leave _hiddenOptions at 3, and layoutPoll then reserves a notice
        // line.
        if (_poll->options.size() > kMaxOptions) {
            _hiddenOptions = static_cast<int>(_poll->options.size()) - kMaxOptions;
            _poll->options = _poll->options.mid(0, kMaxOptions);
        }
        layoutPoll(width);
    }
    if (content.interactive)
        layoutInteractive(width, state);
    // At most one of the three shows: a run wins over rich content, and the oversized notice is
    // the last resort.
    if (message_rows::showsGenericBotView(message, content)) {
        _run = content.run;
        if (_run) {
            qreal y = 0;
            layoutRun(width, y);
            _richHeight = y;
        } else if (content.rich) {
            layoutRich(width, state);
        } else if (content.oversized) {
            _richTop = _pollHeight + _interactiveHeight;
            // The 8 counted here is the same gap that moves the text below _richTop, so the
            // section's height ends where the text does.
            _richHeight = 8
                + addPlain(QStringLiteral("Содержимое бота слишком большое и не показано"), 0, _richTop + 8, width,
                    _style.font(12), _style.muted, kSectionRich);
        }
    }
}

// Defined here and not in the header because destroying the unique_ptr items needs the complete
// Item type, which exists only in this file.
BotContentView::~BotContentView() = default;

const InteractiveElement::Parsed *BotContentView::element(int block, int element) const
{
    // Out-of-range indices, including the -1 of non-interactive items, give null. The result
    // points into _blocks, so it must not be kept across a change of that list.
    if (block < 0 || block >= _blocks.size() || element < 0 || element >= _blocks.at(block).elements.size())
        return nullptr;
    return &_blocks.at(block).elements.at(element);
}

// ---------------------------------------------------------------------------
// Layout

void BotContentView::layoutPoll(qreal width)
{
    // The card starts at 0,0, so its coordinates are also the view's. In a view 600 wide the card
    // is 520 and `inner` is 496.
    const qreal cardWidth = std::min(kPollMaxWidth, width);
    const qreal inner = cardWidth - 2 * kPollPadding;
    const QFont question = _style.font(14, 700);
    qreal badge = 0;
    // The same text, font and extra 16 as in paintPoll. Both subtract this from the question's
    // width, so they must agree for the question to wrap as measured.
    if (_poll->closed)
        badge = QFontMetricsF(_style.font(11, 600)).horizontalAdvance(QStringLiteral("Опрос закрыт")) + 16;
    // 26 is the 18 px poll icon plus a gap of 8; the minimum of 20 leaves room for the icon when
    // the question is a single short line.
    const qreal questionHeight
        = std::max<qreal>(20, viewTextHeight(displayText(_poll->question), question, inner - 26 - badge, 0));
    qreal y = kPollPadding + questionHeight + 8;
    _pollRows.clear();
    for (int i = 0; i < _poll->options.size(); ++i) {
        _pollRows.append(QRectF(kPollPadding, y, inner, kPollRowHeight));
        y += kPollRowHeight + 8;
    }
    _pollNotice = QRectF();
    if (_hiddenOptions > 0) {
        _pollNotice = QRectF(kPollPadding, y, inner, 20);
        y += 20 + 8;
    }
    // The gap of 8 after the last row is already in y, so this adds up to 32: the 20 px footer and
    // the bottom padding of 12. A 20 px question with two options gives rows at 40 and 119, the
    // footer at 198 and a card 230 high.
    y += 20 + kPollPadding - 8 + 8;
    _pollCard = QRectF(0, 0, cardWidth, y);
    // Leaves 4 px under the card; layoutInteractive and layoutRich start from this height.
    _pollHeight = y + 4;
}

void BotContentView::layoutInteractive(qreal width, const BotViewState &state)
{
    const std::optional<QString> &spaceId = _message.spaceId();
    // Without a space the controls are still laid out, but paintItem draws them disabled and an
    // error line is put above them.
    _hasSpace = spaceId && !spaceId->isEmpty();
    const qreal top = _pollHeight;
    // Stale content drops its controls, while the replies in `state` are still shown further down.
    if (!state.stale) {
        const InteractiveMetadata &metadata = *_content.interactive;
        // What does not fit is counted, so the view can say it is not shown.
        for (const InteractiveBlock &block : metadata.blocks) {
            InteractiveBlock shown;
            for (const InteractiveElement::Parsed &element : block.elements) {
                // Elements meant for other users are skipped without being counted, so the notice
                // does not mention them.
                if (!viewBase(element).isVisibleTo(state.currentUserId))
                    continue;
                // Once _blocks is full, `shown` stays empty and each further visible element goes
                // to the counter. In a block within the limit, only elements past kMaxElements do.
                if (_blocks.size() >= kMaxBlocks || shown.elements.size() >= kMaxElements)
                    ++_hiddenElements;
                else
                    shown.elements.append(element);
            }
            if (!shown.elements.isEmpty())
                _blocks.append(std::move(shown));
        }
    }
    // Leaves _interactiveHeight untouched, so a section with nothing to show takes no room. A
    // missing space keeps going, as its error line must appear.
    if (_blocks.isEmpty() && state.replies.isEmpty() && _hasSpace && _hiddenElements == 0)
        return;
    qreal y = top + 8;
    // Appends a reply at the current y and moves y to its bottom, so the callers add only the gap
    // that follows.
    auto addReply = [&](const QString &text, bool isError) {
        const QFont font = _style.font(12, 500);
        const qreal maxText = std::min(kReplyMaxWidth, width) - 3 - 16;
        // 19 px of the width go to the 3 px bar and 8 px on either side. In a view 800 wide the
        // text may take 461; a text 100 wide gets 101, the extra pixel guarding against a wrap
        // caused by rounding, and the reply is 120 wide.
        const qreal textWidth = std::min(maxText, QFontMetricsF(font).horizontalAdvance(text) + 1);
        const qreal textHeight = viewTextHeight(text, font, textWidth, 0);
        auto item = std::make_unique<Item>();
        item->kind = Item::Kind::reply;
        item->section = kSectionInteractive;
        item->rect = QRectF(0, y, textWidth + 3 + 16, textHeight + 12);
        item->text = text;
        item->font = font;
        const QColor tone = isError ? _style.error : _style.muted;
        item->color = tone;
        item->fill = isError ? viewAlpha(_style.error, 0.10) : _style.secondarySurface;
        item->border = viewAlpha(tone, 0.70);
        _items.push_back(std::move(item));
        y += textHeight + 12;
    };
    if (!_hasSpace) {
        addReply(QStringLiteral("Действия недоступны: нет space_id."), true);
        if (!_blocks.isEmpty())
            y += 8;
    }
    const QFont label = _style.font(12, 600);
    const QFontMetricsF labelMetrics(label);
    for (int b = 0; b < _blocks.size(); ++b) {
        // Each block begins on a new line; only the elements inside one block flow side by side.
        qreal x = 0;
        qreal rowTop = y;
        for (int e = 0; e < _blocks.at(b).elements.size(); ++e) {
            const InteractiveElement::Parsed &element = _blocks.at(b).elements.at(e);
            auto item = std::make_unique<Item>();
            item->section = kSectionInteractive;
            item->block = b;
            item->element = e;
            item->font = label;
            qreal w = 0;
            if (const auto *button = std::get_if<ButtonElement>(&element)) {
                item->kind = Item::Kind::button;
                item->text = displayText(button->text);
                // 24 is the padding of 12 on both sides. The other 18 are room for the 14 px
                // spinner and its gap of 4, so a button that becomes pending keeps its size and
                // its label.
                w = std::min(kButtonMaxWidth, labelMetrics.horizontalAdvance(item->text) + 24 + 18);
            } else {
                item->kind = Item::Kind::select;
                w = std::min(kSelectWidth, width);
            }
            w = std::min(w, width);
            // The x > 0 test keeps an element on the line it starts, however narrow the view. At
            // width 400, elements of 220, 150 and 100 put the second at 228, ending at 378, while
            // the third would end at 486 and wraps.
            if (x > 0 && x + w > width) {
                x = 0;
                rowTop += kButtonHeight + 8;
            }
            item->rect = QRectF(x, rowTop, w, kButtonHeight);
            x += w + 8;
            _items.push_back(std::move(item));
        }
        y = rowTop + kButtonHeight + 8;
    }
    if (_hiddenElements > 0)
        y += addPlain(bot_view::hiddenElementsNotice(_hiddenElements), 0, y, width, _style.font(12), _style.muted,
                 kSectionInteractive)
            + 8;
    for (const InteractiveEphemeral &reply : state.replies) {
        addReply(reply.text, reply.isError);
        y += 4;
    }
    // Taken relative to `top`, so the leading gap of 8 and the gaps after the last row belong to
    // this section and layoutRich can simply add the height.
    _interactiveHeight = y - top;
}

void BotContentView::layoutRun(qreal width, qreal &y)
{
    const AgentRunMetadata &run = *_run;
    // A completed run has no pill. y stays as it was, and the constructor then stores a height of
    // 0.
    if (run.status() == QStringLiteral("completed"))
        return;
    _runActive = bot_view::isRunActive(run);
    const QFont font = _style.font(12, 500);
    const QString label = bot_view::runLabel(run);
    const qreal pillWidth = std::min(kPillMaxWidth, width);
    // Left padding 8, indicator 14, gap 4 and right padding 8 make 34; an active run adds a gap of
    // 4 and 15 for three 3 px dots set 6 apart, which makes 53. paintItem splits the pill up by
    // the same numbers.
    const qreal extra = 8 + 14 + 4 + (_runActive ? 4 + 15 : 0) + 8;
    const qreal textWidth = std::min(pillWidth - extra, QFontMetricsF(font).horizontalAdvance(label.simplified()) + 1);
    // Two lines at most, the limit paintItem also uses when it measures and draws the label.
    const qreal textHeight = viewTextHeight(label, font, std::max<qreal>(1, textWidth), 2);
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::run;
    item->section = kSectionRich;
    y += 4;
    item->rect = QRectF(0, y, textWidth + extra, std::max<qreal>(24, textHeight + 8));
    item->text = label;
    item->font = font;
    y += item->rect.height();
    _items.push_back(std::move(item));
}

qreal BotContentView::addMarkdown(
    const QString &markdown, qreal x, qreal y, qreal width, qreal size, bool muted, int section)
{
    // Adds no item and returns 0, so callers can add the result to y without testing for empty
    // text. The returned height contains no gaps.
    if (markdown.isEmpty())
        return 0;
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::markdown;
    item->section = section;
    item->body = std::make_unique<MessageBodyLayout>();
    MessageBodyStyle bodyStyle = _style.body;
    if (muted)
        bodyStyle.text = _style.muted;
    item->body->setStyle(bodyStyle);
    const MarkdownSpanBuilder::Options options { .baseFontSize = size, .tappableMentions = false };
    item->body->setContent(MarkdownSpanBuilder::build(markdown, {}, _style.markdown, options));
    // The body works in whole pixels. The width is rounded down, so the text does not exceed its
    // rectangle, and the same value is used to measure and to lay out.
    const int w = std::max(1, static_cast<int>(width));
    const qreal height = item->body->heightForWidth(w);
    item->body->layout(w);
    item->rect = QRectF(x, y, width, height);
    _items.push_back(std::move(item));
    return height;
}

qreal BotContentView::addPlain(
    const QString &text, qreal x, qreal y, qreal width, const QFont &font, const QColor &color, int section, int lines)
{
    // Empty text pushes no item, so after such a call _items.back() is still an earlier item.
    // Callers that go on to alter the new item must test the text first.
    if (text.isEmpty())
        return 0;
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::text;
    item->section = section;
    item->text = text;
    item->font = font;
    item->color = color;
    item->lines = lines;
    const qreal height = viewTextHeight(text, font, width, lines);
    item->rect = QRectF(x, y, width, height);
    _items.push_back(std::move(item));
    return height;
}

// Link buttons in a wrapping row, 8 apart and 4 between runs: outlined
// buttons of an "actions" block, flat ones of the link-button row.
qreal BotContentView::addLinkRow(const QList<RichLink> &links, qreal y, qreal width, bool outlined)
{
    // `y` is a copy, and the function returns the absolute bottom of the last row, unlike
    // addMarkdown and addPlain, which return a height. An empty list would still take up one row,
    // which is why the link-row caller tests for it.
    const qreal height = outlined ? 32 : 28;
    const QFont font = _style.font(13, 500);
    qreal x = 0;
    for (const RichLink &link : links) {
        // The padding is 12 px a side for an outlined button and 8 for a flat one. A label wider
        // than the view is capped here and elided when painted.
        const qreal w = std::min(width, QFontMetricsF(font).horizontalAdvance(link.label) + (outlined ? 24 : 16));
        if (x > 0 && x + w > width) {
            x = 0;
            y += height + 4;
        }
        auto item = std::make_unique<Item>();
        item->kind = Item::Kind::link;
        item->text = link.label;
        item->url = link.url;
        item->font = font;
        item->color = MessageRowStyle::accent;
        // Setting the border is what makes paintItem treat the link as an outlined button.
        if (outlined) {
            item->border = _style.outlineVariant;
            item->radius = 6;
        }
        item->rect = QRectF(x, y, w, height);
        _items.push_back(std::move(item));
        x += w + 8;
    }
    return y + height;
}

void BotContentView::layoutRich(qreal width, const BotViewState &state)
{
    const RichBotContent &content = *_content.rich;
    // Needs the final heights of the poll and the interactive section. The clip and the height at
    // the end are measured from this same line.
    _richTop = _pollHeight + _interactiveHeight;
    qreal y = _richTop + 8;
    const QFontMetricsF small(_style.font(12));
    for (const RichPart &part : content.parts) {
        if (const auto *attachment = std::get_if<RichAttachment>(&part)) {
            y += 4;
            if (!attachment->pretext.isEmpty())
                y += addMarkdown(attachment->pretext, 0, y, width, 14, false, kSectionRich) + 4;
            auto box = std::make_unique<Item>();
            box->kind = Item::Kind::box;
            box->fill = viewAlpha(_style.onSurface, 0.04);
            box->color = QColor::fromRgba(attachment->color);
            box->radius = 4;
            const qreal boxTop = y;
            // The box goes into the list before its contents so that it is painted under them, but
            // its height is known only after they are laid out. The pointer survives later
            // push_backs because the vector moves the unique_ptr and not the Item.
            Item *boxItem = box.get();
            _items.push_back(std::move(box));
            const qreal x = 3 + 8;
            // 3 for the bar and 8 on either side, with a floor of 20 that keeps a usable column in
            // a narrow view.
            const qreal inner = std::max<qreal>(20, width - 3 - 16);
            qreal cy = y + 8;
            cy += addPlain(attachment->authorName, x, cy, inner, _style.font(12), _style.muted, kSectionRich);
            if (!attachment->title.isEmpty()) {
                const qreal h
                    = addPlain(attachment->title, x, cy, inner, _style.font(14, 500), _style.onSurface, kSectionRich);
                if (!attachment->titleLink.isEmpty()) {
                    // addPlain has just pushed the title, which is known not to be empty, so the
                    // last item is this title; it is turned into a link in place.
                    Item &title = *_items.back();
                    title.kind = Item::Kind::link;
                    title.url = attachment->titleLink;
                    title.underline = true;
                    title.color = MessageRowStyle::accent;
                    // The clickable area shrinks to the text, so the empty space to its right does
                    // not count as the link.
                    title.rect.setWidth(
                        std::min(inner, QFontMetricsF(title.font).horizontalAdvance(attachment->title) + 1));
                }
                cy += h;
            }
            cy += addMarkdown(attachment->text, x, cy, inner, 14, false, kSectionRich);
            if (!attachment->fields.isEmpty()) {
                cy += 4;
                qreal fx = 0;
                qreal rowHeight = 0;
                const QList<RichField> &fields = attachment->fields;
                // Puts a field's title at the current column and its value 4 below, and returns
                // the height of both. It reads fx and cy by reference and changes neither, so
                // moving on is left to the loops.
                auto place = [&](const RichField &field, qreal w) {
                    qreal h
                        = addPlain(field.title, x + fx, cy, w, _style.font(12, 600), _style.onSurface, kSectionRich);
                    h += 4 + addMarkdown(field.value, x + fx, cy + h + 4, w, 12, false, kSectionRich);
                    return h;
                };
                // Fields are placed in two passes: the short ones in columns first, then the long
                // ones at full width. A long field listed between two short ones therefore appears
                // below both.
                for (const RichField &field : fields) {
                    if (!field.isShort)
                        continue;
                    // Columns are 140 wide and 16 apart. With `inner` at 300 the second starts at
                    // 156 and ends at 296, which fits; the third would start at 312 and opens a
                    // new row.
                    if (fx > 0 && fx + 140 > inner) {
                        cy += rowHeight + 4;
                        fx = 0;
                        rowHeight = 0;
                    }
                    rowHeight = std::max(rowHeight, place(field, 140));
                    fx += 140 + 16;
                }
                // Closes the last, perhaps partly filled row. fx is still 0 when there was no
                // short field, and then no height is added.
                if (fx > 0)
                    cy += rowHeight + 4;
                fx = 0;
                for (const RichField &field : fields) {
                    if (!field.isShort)
                        cy += place(field, inner) + 4;
                }
            }
            if (!attachment->footer.isEmpty()) {
                cy += 8;
                cy += addMarkdown(attachment->footer, x, cy, inner, 11, true, kSectionRich);
            }
            cy += 8;
            // cy now includes the bottom padding, so the box covers the text and the space around
            // it.
            boxItem->rect = QRectF(0, boxTop, width, cy - boxTop);
            y = cy;
            continue;
        }
        if (const auto *block = std::get_if<RichBlock>(&part)) {
            y += 4;
            switch (block->type) {
            case RichBlock::Type::header:
                y += addPlain(block->text, 0, y, width, _style.font(16, 600), _style.onSurface, kSectionRich);
                break;
            case RichBlock::Type::section: {
                const bool accessory = !block->accessoryImageUrl.isEmpty();
                // The picture is 64 wide and stands 8 from the text, hence 72.
                const qreal textWidth = accessory ? std::max<qreal>(20, width - 72) : width;
                qreal h = addMarkdown(block->text, 0, y, textWidth, 14, false, kSectionRich);
                if (accessory) {
                    auto image = std::make_unique<Item>();
                    image->kind = Item::Kind::image;
                    image->url = block->accessoryImageUrl;
                    image->radius = 4;
                    image->rect = QRectF(textWidth + 8, y, 64, 64);
                    _items.push_back(std::move(image));
                }
                if (!block->fields.isEmpty()) {
                    if (h > 0)
                        h += 4;
                    qreal fx = 0;
                    qreal rowHeight = 0;
                    for (const QString &field : block->fields) {
                        if (fx > 0 && fx + 140 > textWidth) {
                            h += rowHeight + 4;
                            fx = 0;
                            rowHeight = 0;
                        }
                        rowHeight = std::max(rowHeight, addMarkdown(field, fx, y + h, 140, 14, false, kSectionRich));
                        fx += 140 + 16;
                    }
                    h += rowHeight;
                }
                // A short text must not let the next part run into the 64 px picture beside it.
                y += std::max(h, accessory ? 64.0 : 0.0);
                break;
            }
            case RichBlock::Type::divider: {
                auto line = std::make_unique<Item>();
                line->kind = Item::Kind::divider;
                line->rect = QRectF(0, y, width, 1);
                _items.push_back(std::move(line));
                y += 1;
                break;
            }
            case RichBlock::Type::context: {
                qreal x = 0;
                qreal h = 0;
                for (const RichContextItem &entry : block->context) {
                    // Context entries share one line and never wrap to a second; those that would
                    // start past the right edge are dropped.
                    if (x >= width)
                        break;
                    if (!entry.imageUrl.isEmpty()) {
                        auto image = std::make_unique<Item>();
                        image->kind = Item::Kind::image;
                        image->url = entry.imageUrl;
                        image->radius = 2;
                        image->rect = QRectF(x, y, 16, 16);
                        _items.push_back(std::move(image));
                        x += 16 + 4;
                        h = std::max<qreal>(h, 16);
                        continue;
                    }
                    // Measured as plain text although it is laid out as markdown; 8 px of slack is
                    // added and the result is cut to what remains of the line. Text that needs
                    // more wraps inside its own box and raises `h`.
                    const qreal w = std::min(width - x, small.horizontalAdvance(entry.text) + 8);
                    h = std::max(h, addMarkdown(entry.text, x, y, w, 12, true, kSectionRich));
                    x += w + 4;
                }
                y += h;
                break;
            }
            case RichBlock::Type::image: {
                // Leaves the switch only, so the 4 px above and below the block are still added.
                if (block->imageUrl.isEmpty())
                    break;
                if (!block->imageTitle.isEmpty())
                    y += addPlain(block->imageTitle, 0, y, width, _style.font(14, 500), _style.onSurface, kSectionRich)
                        + 4;
                auto image = std::make_unique<Item>();
                image->kind = Item::Kind::image;
                image->url = block->imageUrl;
                image->radius = 8;
                // The slot is fixed at 100 high and at most 360 wide, known before the picture has
                // loaded, so its arrival does not move what follows.
                image->rect = QRectF(0, y, std::min<qreal>(width, 360), 100);
                _items.push_back(std::move(image));
                y += 100;
                if (!block->altText.isEmpty())
                    y += 4 + addPlain(block->altText, 0, y + 4, width, _style.font(11), _style.muted, kSectionRich);
                break;
            }
            case RichBlock::Type::actions:
                // Assigned and not added, because addLinkRow returns an absolute position.
                y = addLinkRow(block->links, y, width, true);
                break;
            }
            y += 4;
            continue;
        }
        if (const auto *row = std::get_if<RichLinkRow>(&part)) {
            y += 8;
            if (!row->links.isEmpty())
                y = addLinkRow(row->links, y, width, false);
            continue;
        }
        if (const auto *files = std::get_if<RichFileList>(&part)) {
            y += 8;
            for (int i = 0; i < files->files.size(); ++i) {
                const RichFile &file = files->files.at(i);
                if (i > 0)
                    y += 4;
                // A file without a known size gets an empty text, and then no room is reserved for
                // it.
                const QString size = file.size ? rich_bot::fileSizeText(*file.size) : QString();
                const QFont name = _style.font(12);
                const qreal sizeWidth = size.isEmpty() ? 0 : QFontMetricsF(_style.font(11)).horizontalAdvance(size) + 8;
                // Left padding 8, icon 16, gap 6, the name with 1 px of slack, the size with its
                // gap of 8, and right padding 10. A name 100 wide and a size 40 wide give a chip
                // of 189.
                const qreal w = std::min(
                    width, 8 + 16 + 6 + QFontMetricsF(name).horizontalAdvance(file.name) + 1 + sizeWidth + 10);
                auto chip = std::make_unique<Item>();
                chip->kind = Item::Kind::link;
                chip->text = file.name;
                chip->url = file.url;
                chip->font = name;
                chip->color = MessageRowStyle::accent;
                chip->border = _style.outlineVariant;
                chip->underline = true;
                chip->radius = 6;
                chip->icon = QStringLiteral("clip");
                chip->detail = size;
                chip->rect = QRectF(0, y, w, 28);
                _items.push_back(std::move(chip));
                y += 28;
            }
            continue;
        }
    }
    qreal height = y - _richTop;
    const bool several = content.parts.size() > 1;
    // The extra 8 is the gap above the first part, so exactly kRichClip pixels of content remain
    // visible.
    if (!state.expanded && height > kRichClip + 8) {
        // An absolute position in the view. paint, hitTest and controls take 0 to mean that
        // nothing is cut.
        _richClipBottom = _richTop + kRichClip + 8;
        height = kRichClip + 8;
    } else if (!state.expanded) {
        _richClipBottom = 0;
    }
    if (!state.expanded && several) {
        auto expand = std::make_unique<Item>();
        expand->kind = Item::Kind::expand;
        expand->text = QStringLiteral("Показать полностью");
        expand->font = _style.font(12);
        expand->color = MessageRowStyle::accent;
        // Placed 4 px under the visible content and so below the clip edge, which is why the clip
        // tests leave out the expand kind.
        expand->rect = QRectF(0, _richTop + height + 4, QFontMetricsF(expand->font).horizontalAdvance(expand->text) + 2,
            QFontMetricsF(expand->font).lineSpacing());
        height += 4 + expand->rect.height();
        _items.push_back(std::move(expand));
    }
    _richHeight = height;
}

// ---------------------------------------------------------------------------
// Painting

void BotContentView::paint(QPainter *p, const QPointF &origin, const BotPaintState &state) const
{
    if (isEmpty())
        return;
    p->save();
    // From here on drawing uses view coordinates. hitTest expects its point in the same system,
    // with `origin` already subtracted.
    p->translate(origin);
    if (_poll)
        paintPoll(p, state);
    // List order is painting order, which is what puts an attachment's box behind its text.
    for (const std::unique_ptr<Item> &item : _items) {
        const bool clipped = item->section == kSectionRich && item->kind != Item::Kind::expand && _richClipBottom > 0;
        if (clipped) {
            if (item->rect.top() >= _richClipBottom)
                continue;
            p->save();
            // The clip is meant to act from above and below; the large width and the pixel to the
            // left keep the sides out of it.
            p->setClipRect(QRectF(-1, _richTop, 100000, _richClipBottom - _richTop));
        }
        paintItem(p, *item, state);
        if (clipped)
            p->restore();
    }
    p->restore();
}

void BotContentView::paintPoll(QPainter *p, const BotPaintState &state) const
{
    // Rows and card come from the constructor, while votes, choice and closed state come from the
    // provider's current poll if it has one. Votes can thus change without a new layout.
    Poll poll = *_poll;
    if (state.polls) {
        if (std::optional<Poll> live = state.polls->getPoll(poll.id))
            poll = *live;
    }
    const bool pending = state.polls && state.polls->isPending(poll.id);
    // Controls the row's hover and text colour here. hitTest does not look at it, so whoever acts
    // on a hit must check closed and pending itself.
    const bool enabled = !poll.closed && !pending;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(_style.outlineVariant, 1));
    p->setBrush(_style.surfaceLow);
    // Half a pixel inward centres a 1 px stroke on the pixel row, which keeps the edge sharp.
    p->drawRoundedRect(_pollCard.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const qreal inner = _pollCard.width() - 2 * kPollPadding;
    viewIcon(p, QStringLiteral("poll"), QRectF(kPollPadding, kPollPadding + 1, 18, 18), _style.muted);
    qreal badge = 0;
    if (poll.closed) {
        const QFont font = _style.font(11, 600);
        const QString text = QStringLiteral("Опрос закрыт");
        badge = QFontMetricsF(font).horizontalAdvance(text) + 16;
        // 8 of the reserved width separate the question from the chip. With text 80 wide, `badge`
        // is 96 and the chip is 88, ending exactly at the inner right edge.
        const QRectF chip(kPollPadding + inner - badge + 8, kPollPadding, badge - 8, 20);
        p->setPen(QPen(_style.outlineVariant, 1));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p->setFont(font);
        p->setPen(_style.muted);
        p->drawText(chip, Qt::AlignCenter, text);
    }
    const QFont question = _style.font(14, 700);
    const qreal questionWidth = inner - 26 - badge;
    // The height is a dummy: viewDrawText does not use it, and zero lines means no limit.
    viewDrawText(p, QRectF(kPollPadding + 26, kPollPadding, questionWidth, 10000), displayText(poll.question), question,
        _style.onSurface, 0);
    const qint64 total = std::max<qint64>(0, poll.totalVotes);
    // Both bounds are needed, since the live poll may have more options than the rows laid out, or
    // fewer.
    for (int i = 0; i < _pollRows.size() && i < poll.options.size(); ++i) {
        const PollOption &option = poll.options.at(i);
        const QRectF row = _pollRows.at(i);
        const bool selected = poll.myVote && *poll.myVote == option.id;
        const bool hovered
            = enabled && state.hovered.kind == BotViewHit::Kind::pollOption && state.hovered.id == option.id;
        qreal share = bot_view::shareOf(option.voteCount, total);
        qreal chosen = selected ? 1 : 0;
        qreal lit = hovered ? 1 : 0;
        if (state.transitions) {
            // The bar grows from nothing when first shown; the background follows hover and choice.
            const QString key = bot_view::transitionPrefix(_message.id()) + option.id;
            // Message id, option id and a suffix form the key, so the bar, the choice and the
            // hover of one option run independently, as do equal option ids in different messages.
            share = state.transitions->value(key + QStringLiteral("|bar"), share, kPollBarMs, 0.0);
            chosen = state.transitions->value(key + QStringLiteral("|chosen"), chosen, kPollRowFadeMs);
            lit = state.transitions->value(key + QStringLiteral("|hover"), lit, kPollRowFadeMs);
        }
        // The hover part is scaled by 1 - chosen, so it vanishes as the choice fades in. A fully
        // chosen row shows the accent at 0.75 * 0.25 = 0.1875 alpha, hovered or not.
        const QColor fill = viewMix(viewMix(_style.surface, _style.surfaceHigh, lit * (1 - chosen)),
            viewAlpha(MessageRowStyle::accent, 0.75 * 0.25), chosen);
        const QColor border = viewMix(_style.outlineVariant, _style.primary, chosen);
        p->setPen(QPen(border, 1));
        p->setBrush(fill);
        p->drawRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const qreal x = row.left() + kPollRowPadding;
        const qreal w = row.width() - 2 * kPollRowPadding;
        const qreal top = row.top() + kPollRowPadding;
        // The radio mark.
        const QRectF radio(x, top + 1, 18, 18);
        p->setPen(QPen(selected ? _style.primary : _style.muted, 1.6));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(radio.adjusted(2, 2, -2, -2));
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(_style.primary);
            p->drawEllipse(radio.adjusted(6, 6, -6, -6));
        }
        const QFont percentFont = _style.font(12, 500);
        const QString percent = QString::number(bot_view::percentOf(option.voteCount, total)) + QLatin1Char('%');
        const qreal percentWidth = QFontMetricsF(percentFont).horizontalAdvance(percent) + 1;
        const QFont textFont = _style.font(14, 500);
        // 26 is the radio mark of 18 plus a gap of 8, and another 8 keep the text away from the
        // percentage, which is never shortened.
        const qreal textWidth = std::max<qreal>(1, w - 26 - 8 - percentWidth);
        p->setFont(textFont);
        p->setPen(enabled ? _style.onSurface : _style.muted);
        p->drawText(QRectF(x + 26, top, textWidth, 20), Qt::AlignVCenter,
            QFontMetricsF(textFont).elidedText(
                displayText(option.text).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, textWidth));
        p->setFont(percentFont);
        p->setPen(_style.onSurface);
        p->drawText(QRectF(x + w - percentWidth, top, percentWidth, 20), Qt::AlignVCenter | Qt::AlignRight, percent);
        const QRectF track(x, top + 20 + 8, w, 5);
        p->setPen(Qt::NoPen);
        p->setBrush(_style.highestSurface);
        p->drawRoundedRect(track, 2.5, 2.5);
        if (share > 0) {
            p->setBrush(selected ? _style.primary : viewAlpha(_style.muted, 0.35));
            // A bar narrower than 5 could not hold its two rounded ends of radius 2.5. In a track
            // 476 wide, a share of 0.005 would give 2.4 and is drawn as 5; a share of 0 draws no
            // bar.
            p->drawRoundedRect(QRectF(track.topLeft(), QSizeF(std::max<qreal>(5, w * share), 5)), 2.5, 2.5);
        }
        p->setFont(_style.font(11));
        p->setPen(_style.muted);
        p->drawText(QRectF(x, track.bottom() + 4, w, 14), Qt::AlignVCenter, bot_view::votesLabel(option.voteCount));
    }
    if (!_pollNotice.isNull()) {
        p->setFont(_style.font(12));
        p->setPen(_style.muted);
        p->drawText(_pollNotice, Qt::AlignVCenter | Qt::TextSingleLine, bot_view::hiddenOptionsNotice(_hiddenOptions));
    }
    // Counted from the bottom of the card by the same 20 and 12 that layoutPoll added last.
    const qreal footerTop = _pollCard.bottom() - kPollPadding - 20;
    p->setFont(_style.font(12));
    p->setPen(_style.muted);
    const QString footer = QStringLiteral("Всего голосов: ") + QString::number(poll.totalVotes);
    p->drawText(QRectF(kPollPadding, footerTop, inner, 20), Qt::AlignVCenter, footer);
    if (pending) {
        // Starts 8 after the footer text, so the spinner moves along as the number of votes gets
        // longer.
        const qreal at = kPollPadding + QFontMetricsF(_style.font(12)).horizontalAdvance(footer) + 8;
        viewSpinner(p, QPointF(at + 8, footerTop + 10), 16, _style.primary, state.nowMs);
    }
    p->restore();
}

void BotContentView::paintItem(QPainter *p, const Item &item, const BotPaintState &state) const
{
    switch (item.kind) {
    case Item::Kind::box: {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(item.rect, item.radius, item.radius);
        p->fillPath(path, item.fill);
        p->fillRect(QRectF(item.rect.left(), item.rect.top(), 3, item.rect.height()), item.color);
        p->restore();
        break;
    }
    case Item::Kind::text:
        viewDrawText(p, item.rect, item.text, item.font, item.color, item.lines);
        break;
    case Item::Kind::markdown:
        item.body->paint(p, item.rect.topLeft());
        break;
    case Item::Kind::divider:
        p->fillRect(item.rect, _style.outlineVariant);
        break;
    case Item::Kind::image: {
        const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        // Asks for the picture in device pixels: a 64 by 64 slot on a display with ratio 2
        // requests 128 by 128.
        const QSize pixels = (item.rect.size() * ratio).toSize();
        const std::optional<QImage> image = state.image ? state.image(item.url, pixels) : std::nullopt;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (image && !image->isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(item.rect, item.radius, item.radius);
            p->setClipPath(clip);
            p->drawImage(item.rect, *image);
            p->restore();
            break;
        }
        // The box an image stands in while it loads.
        p->setPen(Qt::NoPen);
        p->setBrush(_style.secondarySurface);
        p->drawRoundedRect(item.rect, item.radius, item.radius);
        p->restore();
        break;
    }
    case Item::Kind::link: {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Links carry no block or element index, so the rectangle tells them apart; two links to
        // the same address do not light up together.
        const bool hovered = state.hovered.kind == BotViewHit::Kind::link && state.hovered.rect == item.rect;
        if (item.border.isValid()) {
            p->setPen(QPen(item.border, 1));
            p->setBrush(hovered ? _style.hoverOverlay : QColor(Qt::transparent));
            p->drawRoundedRect(item.rect.adjusted(0.5, 0.5, -0.5, -0.5), item.radius, item.radius);
        }
        QRectF text = item.rect;
        if (!item.icon.isEmpty()) {
            viewIcon(p, item.icon, QRectF(text.left() + 8, text.center().y() - 8, 16, 16), _style.muted);
            text.setLeft(text.left() + 8 + 16 + 6);
            if (!item.detail.isEmpty()) {
                const QFont sizeFont = _style.font(11);
                const qreal w = QFontMetricsF(sizeFont).horizontalAdvance(item.detail) + 1;
                p->setFont(sizeFont);
                p->setPen(_style.muted);
                p->drawText(QRectF(text.right() - 10 - w, text.top(), w, text.height()), Qt::AlignVCenter, item.detail);
                // The name gets what is left of the size and its gap, so a long name is elided
                // before it can reach the size.
                text.setRight(text.right() - 10 - w - 8);
            }
        } else if (item.border.isValid()) {
            text.adjust(12, 0, -12, 0);
        }
        QFont font = item.font;
        // A flat link shows hover by an underline, while an outlined one does so by its
        // background.
        font.setUnderline(item.underline || (hovered && !item.border.isValid()));
        const Qt::Alignment align = item.border.isValid() && item.icon.isEmpty() ? Qt::AlignCenter : Qt::AlignVCenter;
        p->setFont(font);
        p->setPen(item.color);
        p->drawText(text, align | Qt::TextSingleLine,
            QFontMetricsF(font).elidedText(
                QString(item.text).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, text.width()));
        p->restore();
        break;
    }
    case Item::Kind::expand: {
        p->setFont(item.font);
        p->setPen(item.color);
        p->drawText(item.rect, Qt::AlignVCenter | Qt::TextSingleLine, item.text);
        break;
    }
    case Item::Kind::reply: {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(item.rect, 4, 4);
        p->fillPath(path, item.fill);
        // The bar is a plain rectangle; clipping it to the rounded outline gives it the reply's
        // corners.
        p->setClipPath(path);
        p->fillRect(QRectF(item.rect.left(), item.rect.top(), 3, item.rect.height()), item.border);
        p->restore();
        // Left 11 is the bar plus 8, and the 6 above and below are the 12 that addReply added to
        // the text height.
        viewDrawText(p, item.rect.adjusted(3 + 8, 6, -8, -6), item.text, item.font, item.color, 0);
        break;
    }
    case Item::Kind::button:
    case Item::Kind::select: {
        const InteractiveElement::Parsed *parsed = element(item.block, item.element);
        if (!parsed)
            break;
        const InteractiveElement &base = viewBase(*parsed);
        // Pending and cooldown are looked up by message and action id, not by position, so two
        // elements of a message with the same action id are disabled together.
        const bool pending = state.interactive && state.interactive->isActionPending(_message.id(), base.actionId);
        const bool cooling = state.interactive && state.interactive->isActionCoolingDown(_message.id(), base.actionId);
        const bool enabled = _hasSpace && !pending && !cooling;
        const bool hovered = enabled && state.hovered.block == item.block && state.hovered.element == item.element
            && (state.hovered.kind == BotViewHit::Kind::button || state.hovered.kind == BotViewHit::Kind::select);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = item.rect.adjusted(0.5, 0.5, -0.5, -0.5);
        QColor textColor;
        if (const auto *button = std::get_if<ButtonElement>(parsed);
            button && button->style != ButtonStyle::defaultStyle) {
            QColor fill = button->style == ButtonStyle::primary ? kPrimaryButton : kDangerButton;
            if (hovered)
                fill = fill.lighter(110);
            p->setPen(Qt::NoPen);
            p->setBrush(enabled ? fill : viewAlpha(fill, 0.14));
            p->drawRoundedRect(r, 8, 8);
            textColor = enabled ? QColor(Qt::white) : viewAlpha(_style.onSurface, 0.52);
        } else {
            const QColor background = _style.dark ? _style.highestSurface : _style.secondarySurface;
            QColor border = _style.dark ? _style.outlineVariant.lighter(130) : _style.outlineVariant;
            p->setPen(QPen(enabled ? border : viewAlpha(border, 0.55), 1));
            // darker() with a factor under 100 brightens, so on a dark theme hovering lifts the
            // background and on a light one it dims it slightly.
            p->setBrush(hovered ? background.darker(_style.dark ? 80 : 105) : background);
            p->drawRoundedRect(r, 8, 8);
            const QColor accent
                = std::holds_alternative<SelectElement>(*parsed) ? _style.onSurface : MessageRowStyle::accent;
            textColor = enabled ? accent : viewAlpha(accent, 0.42);
        }
        QRectF text = item.rect.adjusted(12, 0, -12, 0);
        QString label;
        if (const auto *button = std::get_if<ButtonElement>(parsed)) {
            label = displayText(button->text);
            if (pending) {
                viewSpinner(p, QPointF(text.left() + 7, text.center().y()), 14, textColor, state.nowMs);
                text.setLeft(text.left() + 14 + 4);
            }
        } else {
            const auto &select = std::get<SelectElement>(*parsed);
            label = displayText(select.placeholder.value_or(QStringLiteral("Выберите")));
            // An action without an entry yields an empty string, and a value that matches no
            // option changes nothing either; in both cases the placeholder stays.
            const QString chosen = state.choices.value(base.actionId);
            for (const SelectOption &option : select.options) {
                if (!chosen.isEmpty() && option.value == chosen) {
                    label = displayText(option.label);
                    break;
                }
            }
            // The drop-down arrow.
            const QPointF c(text.right() - 4, text.center().y());
            p->setPen(QPen(textColor, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->drawPolyline(QPolygonF({ c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2) }));
            // Keeps the label clear of the arrow, which was positioned from the old right edge
            // just before.
            text.setRight(text.right() - 14);
            if (pending)
                viewSpinner(p, QPointF(text.right() - 7, text.center().y()), 14, textColor, state.nowMs);
        }
        p->setFont(item.font);
        p->setPen(textColor);
        // A pending button is left-aligned so that its label starts next to the spinner and is not
        // centred in the space that remains.
        const Qt::Alignment align
            = std::holds_alternative<ButtonElement>(*parsed) && !pending ? Qt::AlignCenter : Qt::AlignVCenter;
        p->drawText(text, align | Qt::TextSingleLine,
            QFontMetricsF(item.font).elidedText(
                label.replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, text.width()));
        p->restore();
        break;
    }
    case Item::Kind::icon:
        viewIcon(p, item.icon, item.rect, item.color);
        break;
    case Item::Kind::run: {
        const AgentRunMetadata &run = *_run;
        const bot_view::RunVisual visual = bot_view::runVisual(run);
        QColor fg = _style.muted;
        QColor bg = viewAlpha(_style.muted, 0.08);
        switch (visual.tone) {
        case bot_view::RunTone::error:
            fg = _style.error;
            bg = viewAlpha(_style.error, 0.10);
            break;
        case bot_view::RunTone::amber:
            fg = kAmber;
            bg = viewAlpha(kAmber, 0.12);
            break;
        case bot_view::RunTone::primary:
            fg = _style.primary;
            bg = viewAlpha(_style.primary, 0.10);
            break;
        case bot_view::RunTone::muted:
            break;
        }
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (state.transitions) {
            // A new status fades in, rising from 12 % of the pill's height below.
            const qreal t
                = state.transitions->switched(bot_view::transitionPrefix(_message.id()) + QStringLiteral("run"),
                    bot_view::runIdentity(run), kRunSwitchMs);
            const qreal eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
            p->setOpacity(eased);
            p->translate(0, (1 - eased) * 0.12 * item.rect.height());
        }
        p->setPen(Qt::NoPen);
        p->setBrush(bg);
        p->drawRoundedRect(item.rect, 4, 4);
        const QRectF indicator(item.rect.left() + 8, item.rect.center().y() - 7, 14, 14);
        // The phase within the cycle, from 0 up to 1: nowMs = 1600 leaves 320 of 1280, which is
        // 0.25. Clamping the clock at 0 matters because fmod of a negative number is negative.
        const qreal v = std::fmod(static_cast<qreal>(std::max<qint64>(0, state.nowMs)), kRunCycleMs) / kRunCycleMs;
        if (_runActive) {
            const qreal e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(v);
            // The ring grows from 8.4 to 19.2 across while its alpha falls from 0.45 to 0, so it
            // has faded out by the time the cycle restarts.
            const qreal ring = 12 * (0.7 + 0.9 * e);
            p->setPen(QPen(viewAlpha(fg, (1 - e) * 0.45), 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(indicator.center(), ring / 2, ring / 2);
            p->setPen(Qt::NoPen);
            p->setBrush(fg);
            p->drawEllipse(indicator.center(), 3, 3);
        } else {
            viewIcon(p, visual.icon, indicator, fg);
        }
        const qreal textLeft = indicator.right() + 4;
        // Takes the paddings, indicator and dots off again, which returns the text width that
        // layoutRun allowed.
        const qreal textWidth = item.rect.right() - 8 - textLeft - (_runActive ? 4 + 15 : 0);
        const qreal textHeight = viewTextHeight(item.text, item.font, textWidth, 2);
        viewDrawText(p, QRectF(textLeft, item.rect.center().y() - textHeight / 2, textWidth, textHeight), item.text,
            item.font, _style.onSurface, 2);
        if (_runActive) {
            const qreal left = textLeft + textWidth + 4;
            p->setPen(Qt::NoPen);
            for (int i = 0; i < 3; ++i) {
                p->setBrush(viewAlpha(fg, bot_view::dotOpacity(v, i)));
                p->drawEllipse(QRectF(left + i * 6, item.rect.center().y() - 1.5, 3, 3));
            }
        }
        p->restore();
        break;
    }
    }
}

BotViewHit BotContentView::hitTest(const QPointF &point, const BotPaintState &state) const
{
    // `point` is in view coordinates. The returned hit says what lies there and not whether it may
    // be used: a closed poll, a pending action or a missing space still gives a hit.
    BotViewHit hit;
    if (_poll) {
        Poll poll = *_poll;
        if (state.polls) {
            if (std::optional<Poll> live = state.polls->getPoll(poll.id))
                poll = *live;
        }
        // The live poll is read again so that the option id belongs to what paintPoll draws in
        // that row.
        for (int i = 0; i < _pollRows.size() && i < poll.options.size(); ++i) {
            if (_pollRows.at(i).contains(point)) {
                hit.kind = BotViewHit::Kind::pollOption;
                hit.id = poll.options.at(i).id;
                hit.rect = _pollRows.at(i);
                return hit;
            }
        }
    }
    // Kinds that cannot be clicked are passed over instead of ending the search, so a link inside
    // an attachment is found although its box comes earlier in the list.
    for (const std::unique_ptr<Item> &item : _items) {
        if (!item->rect.contains(point))
            continue;
        // Content below the clip edge still has its rectangle, and without this test it would
        // react to clicks while it is not drawn.
        if (item->section == kSectionRich && item->kind != Item::Kind::expand && _richClipBottom > 0
            && point.y() >= _richClipBottom)
            continue;
        switch (item->kind) {
        case Item::Kind::button:
            hit.kind = BotViewHit::Kind::button;
            break;
        case Item::Kind::select:
            hit.kind = BotViewHit::Kind::select;
            break;
        case Item::Kind::link:
            hit.kind = BotViewHit::Kind::link;
            hit.id = item->url;
            break;
        case Item::Kind::expand:
            hit.kind = BotViewHit::Kind::expand;
            break;
        case Item::Kind::markdown:
            // Only a link inside the text counts; a tap elsewhere in the body goes on to later
            // items. The body expects a point relative to its own corner, and the hit reports the
            // rectangle of the whole body, not of the link.
            if (const std::optional<MessageBodyTap> tap = item->body->tapAt(point - item->rect.topLeft());
                tap && tap->kind == MessageBodyTap::Kind::Link) {
                hit.kind = BotViewHit::Kind::link;
                hit.id = tap->url;
                hit.rect = item->rect;
                return hit;
            }
            continue;
        default:
            continue;
        }
        hit.block = item->block;
        hit.element = item->element;
        hit.rect = item->rect;
        return hit;
    }
    return hit;
}

QList<BotViewControl> BotContentView::controls(const BotPaintState &state) const
{
    // Describes poll options and items in list order, using the same kinds, indices and ids as
    // hitTest, so an entry's hit can be handled like a click. Names and checked marks follow the
    // live state.
    QList<BotViewControl> found;
    if (_poll) {
        Poll poll = *_poll;
        if (state.polls) {
            if (std::optional<Poll> live = state.polls->getPoll(poll.id))
                poll = *live;
        }
        const qint64 total = std::max<qint64>(0, poll.totalVotes);
        for (int i = 0; i < _pollRows.size() && i < poll.options.size(); ++i) {
            const PollOption &option = poll.options.at(i);
            BotViewControl control;
            control.role = BotViewControl::Role::option;
            control.hit = BotViewHit { BotViewHit::Kind::pollOption, -1, -1, option.id, _pollRows.at(i) };
            // Reads as the option text, its percentage and the vote count with the matching
            // plural, the same figures paintPoll shows.
            control.name = QStringLiteral("%1, %2%, %3")
                               .arg(option.text)
                               .arg(bot_view::percentOf(option.voteCount, total))
                               .arg(bot_view::votesLabel(option.voteCount));
            control.checked = poll.myVote && *poll.myVote == option.id;
            found << control;
        }
    }
    for (const std::unique_ptr<Item> &item : _items) {
        // Judged by the top edge, so an item that is cut through the middle is still listed.
        if (item->section == kSectionRich && item->kind != Item::Kind::expand && _richClipBottom > 0
            && item->rect.top() >= _richClipBottom)
            continue;
        BotViewControl control;
        control.hit.block = item->block;
        control.hit.element = item->element;
        control.hit.rect = item->rect;
        control.name = item->text;
        switch (item->kind) {
        case Item::Kind::button:
            control.role = BotViewControl::Role::button;
            control.hit.kind = BotViewHit::Kind::button;
            break;
        case Item::Kind::select: {
            control.role = BotViewControl::Role::select;
            control.hit.kind = BotViewHit::Kind::select;
            const InteractiveElement::Parsed *parsed = element(item->block, item->element);
            const auto *select = parsed ? std::get_if<SelectElement>(parsed) : nullptr;
            // Begins with the placeholder, or the default wording if that is missing or empty, and
            // then gives way to the label of the chosen option.
            control.name = select && select->placeholder && !select->placeholder->isEmpty() ? *select->placeholder
                                                                                             : QStringLiteral("Выберите");
            if (select) {
                const QString chosen = state.choices.value(select->actionId);
                for (const SelectOption &option : select->options) {
                    if (!chosen.isEmpty() && option.value == chosen)
                        control.name = option.label;
                }
            }
            break;
        }
        case Item::Kind::link:
            control.role = BotViewControl::Role::link;
            control.hit.kind = BotViewHit::Kind::link;
            control.hit.id = item->url;
            if (control.name.isEmpty())
                control.name = item->url;
            break;
        case Item::Kind::expand:
            control.role = BotViewControl::Role::expand;
            control.hit.kind = BotViewHit::Kind::expand;
            break;
        case Item::Kind::run:
            control.role = BotViewControl::Role::status;
            control.name = QStringLiteral("Статус агента: ") + item->text;
            // The kind is none because the status is there to be read and has nothing to activate.
            control.hit = BotViewHit { BotViewHit::Kind::none, -1, -1, QString(), item->rect };
            break;
        default:
            continue;
        }
        found << control;
    }
    return found;
}

// ---------------------------------------------------------------------------

namespace bot_view {

QString votesLabel(qint64 count)
{
    // Russian has three plural forms, passed here in the order for 1, for 2 to 4 and for 5 and up:
    // 1 голос, 3 голоса, 5 голосов.
    return russian_plural::countWith(
        count, QStringLiteral("голос"), QStringLiteral("голоса"), QStringLiteral("голосов"));
}

QString hiddenOptionsNotice(int count)
{
    return QStringLiteral("Ещё ")
        + russian_plural::countWith(count, QStringLiteral("вариант не показан"), QStringLiteral("варианта не показаны"),
            QStringLiteral("вариантов не показаны"));
}

QString hiddenElementsNotice(int count)
{
    return QStringLiteral("Ещё ")
        + russian_plural::countWith(count, QStringLiteral("элемент не показан"), QStringLiteral("элемента не показаны"),
            QStringLiteral("элементов не показаны"));
}

int percentOf(qint64 count, qint64 total)
{
    total = std::max<qint64>(0, total);
    // A poll without votes would otherwise divide by zero; a negative total has been raised to 0
    // just above and ends here too.
    if (total == 0)
        return 0;
    // Options are rounded one by one, so the figures need not add up to 100: three options with
    // one vote each show 33, 33 and 33.
    return static_cast<int>(std::lround(double(count) / double(total) * 100.0));
}

qreal shareOf(qint64 count, qint64 total)
{
    total = std::max<qint64>(0, total);
    if (total == 0)
        return 0;
    // Clamped because the result scales the bar's width: 5 votes out of a reported total of 4 fill
    // the track and do not run past it.
    return std::clamp(double(count) / double(total), 0.0, 1.0);
}

bool isRunActive(const AgentRunMetadata &run)
{
    // Completed is tested separately, so such a run counts as inactive even if isTerminal() does
    // not report it.
    return !run.isTerminal() && run.status() != QStringLiteral("completed");
}

QString runLabel(const AgentRunMetadata &run)
{
    return run.statusText().isEmpty() ? QStringLiteral("Агент обновляет статус") : run.statusText();
}

RunVisual runVisual(const AgentRunMetadata &run)
{
    const QString status = run.status().value_or(QString());
    // The error code is checked along with the first status, so it outranks the others: a
    // cancelled run that carries a code is shown as an error.
    if (status == QLatin1String("failed") || !run.errorCode().isEmpty())
        return { QStringLiteral("error"), RunTone::error };
    if (status == QLatin1String("cancelled"))
        return { QStringLiteral("block"), RunTone::muted };
    if (status == QLatin1String("expired"))
        return { QStringLiteral("timer_off"), RunTone::amber };
    if (status == QLatin1String("waiting_user"))
        return { QStringLiteral("review"), RunTone::amber };
    if (status == QLatin1String("gathering_context") || status == QLatin1String("using_tool")
        || status == QLatin1String("waiting_tool") || status == QLatin1String("finalizing"))
        return { QStringLiteral("sparkles"), RunTone::primary };
    // Covers a run without a status as well as a status that no test above recognises.
    return { QStringLiteral("clock"), RunTone::muted };
}

QString transitionPrefix(const QString &messageId)
{
    // The separator closes off the message id, giving keys such as the id followed by |run or by
    // an option id and |bar. An id that merely begins with another id therefore does not share its
    // prefix.
    return messageId + QLatin1Char('|');
}

QString runIdentity(const AgentRunMetadata &run)
{
    // A change in the status, its text or the terminal flag alters the string and starts the
    // pill's fade again; other changes to the run do not.
    return run.status().value_or(QString()) + QLatin1Char(':') + run.statusText() + QLatin1Char(':')
        + (run.isTerminal() ? QLatin1String("true") : QLatin1String("false"));
}

qreal dotOpacity(qreal value, int index)
{
    // Each dot peaks when 3 * value equals its index and fades to 0.28 one step away. At value 0.5
    // the product is 1.5, so dots 1 and 2 are both at 0.64 while dot 0 rests at 0.28.
    return 0.28 + 0.72 * (1 - std::min<qreal>(1, std::abs(3 * value - index)));
}

} // namespace bot_view
