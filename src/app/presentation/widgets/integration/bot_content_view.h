#pragma once

#include "presentation/providers/interactive_provider.h"
#include "presentation/widgets/messages/list/message_row_layout.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BotViewTransitions;
class IntegrationPollsProvider;
class MessageBodyLayout;
class QPainter;

// What lies under a point of a painted bot view.
struct BotViewHit
{
    enum class Kind { none, button, select, pollOption, link, expand };
    Kind kind = Kind::none;
    int block = -1;
    int element = -1;
    QString id; // the poll option id, or the link address
    QRectF rect; // in view coordinates
    bool operator==(const BotViewHit &) const = default;
};

// One control of a view as the keyboard and assistive technology reach it:
// pressing it is pressing `hit`; `name` is what it is called.
struct BotViewControl
{
    enum class Role { button, select, option, link, expand, status };
    Role role = Role::button;
    BotViewHit hit;
    QString name;
    bool checked = false; // a poll option holding the user's vote
};

// What changes a view's height: the replies and the stale mark of its
// message, whether the rich view was expanded, and who looks at it.
struct BotViewState
{
    QList<InteractiveEphemeral> replies;
    bool stale = false;
    bool expanded = false;
    QString currentUserId;
    bool operator==(const BotViewState &) const = default;
};

// What a paint reads live: pending clicks and cooldowns, the polls' shared
// state, the drop-down choices of the message, the shared ticker's time.
struct BotPaintState
{
    InteractiveProvider *interactive = nullptr;
    IntegrationPollsProvider *polls = nullptr;
    QHash<QString, QString> choices; // action id -> chosen value
    qint64 nowMs = 0;
    BotViewHit hovered;
    // The poll bars, row backgrounds and agent pill switches in motion; none:
    // everything is drawn at rest.
    BotViewTransitions *transitions = nullptr;
    // The loaded image of an address at a pixel size; none while it loads
    // (asking for it), or for an address that is never loaded.
    std::function<std::optional<QImage>(const QString &url, QSize pixelSize)> image;
};

// The poll card, the interactive blocks with their replies, the agent-run pill
// and the rich bot content of one message, laid out once per message version,
// width, style and view state, painted and hit-tested inside its list row.
// Every bot-given text is drawn as plain text or through the markdown
// renderer; unknown kinds were skipped when the metadata was read.
class BotContentView
{
public:
    static constexpr qreal kRichClip = 400;
    static constexpr int kMaxBlocks = 50;
    static constexpr int kMaxElements = 25;
    static constexpr int kMaxOptions = 100;
    static constexpr qint64 kPollBarMs = 220;
    static constexpr qint64 kPollRowFadeMs = 140;
    static constexpr qint64 kRunSwitchMs = 200;

    BotContentView(const Message &message, const message_rows::BotContent &content, qreal width,
        const MessageRowStyle &style, const BotViewState &state);
    ~BotContentView();
    BotContentView(const BotContentView &) = delete;
    BotContentView &operator=(const BotContentView &) = delete;

    qreal pollHeight() const { return _pollHeight; }
    qreal interactiveHeight() const { return _interactiveHeight; }
    qreal richHeight() const { return _richHeight; }
    qreal height() const { return _pollHeight + _interactiveHeight + _richHeight; }
    bool isEmpty() const { return height() <= 0; }

    // Origin: the view's top-left in the painter's coordinates.
    void paint(QPainter *painter, const QPointF &origin, const BotPaintState &state) const;
    BotViewHit hitTest(const QPointF &point, const BotPaintState &state) const;
    int hiddenOptions() const { return _hiddenOptions; }
    int hiddenElements() const { return _hiddenElements; }
    // The controls in reading order: poll options, buttons and drop-downs,
    // links, "Показать полностью"; and the agent run's status, which is
    // only read. Links clipped away are left out until the view is expanded.
    QList<BotViewControl> controls(const BotPaintState &state) const;
    // Whether a paint now differs from one later: an active agent run.
    bool isAnimating() const { return _runActive; }

    // The shown blocks' elements, as hit by `block` and `element`.
    const InteractiveElement::Parsed *element(int block, int element) const;
    const std::optional<Poll> &poll() const { return _poll; }
    const Message &message() const { return _message; }

private:
    struct Item;

    void layoutPoll(qreal width);
    void layoutInteractive(qreal width, const BotViewState &state);
    void layoutRun(qreal width, qreal &y);
    void layoutRich(qreal width, const BotViewState &state);
    qreal addMarkdown(const QString &markdown, qreal x, qreal y, qreal width, qreal size, bool muted, int section);
    qreal addPlain(const QString &text, qreal x, qreal y, qreal width, const QFont &font, const QColor &color,
        int section, int lines = 0);
    qreal addLinkRow(const QList<RichLink> &links, qreal y, qreal width, bool outlined);
    void paintPoll(QPainter *p, const BotPaintState &state) const;
    void paintItem(QPainter *p, const Item &item, const BotPaintState &state) const;

    Message _message;
    message_rows::BotContent _content;
    MessageRowStyle _style;
    std::optional<Poll> _poll;
    QList<InteractiveBlock> _blocks; // the shown ones, trimmed to the limits
    std::optional<AgentRunMetadata> _run;
    bool _runActive = false;
    bool _hasSpace = true;
    // Poll options and controls past the limits: the view says they are not shown.
    int _hiddenOptions = 0;
    int _hiddenElements = 0;
    QRectF _pollNotice;
    qreal _pollHeight = 0;
    qreal _interactiveHeight = 0;
    qreal _richHeight = 0;
    qreal _richTop = 0;
    qreal _richClipBottom = 0; // 0: no clip
    QRectF _pollCard;
    QList<QRectF> _pollRows;
    std::vector<std::unique_ptr<Item>> _items;
};

namespace bot_view {

// The key prefix of one message's transitions.
QString transitionPrefix(const QString &messageId);
// What identifies an agent run's row: a change of it switches the row.
QString runIdentity(const AgentRunMetadata &run);

// "1 голос", "2 голоса", "5 голосов".
QString votesLabel(qint64 count);
// "Ещё 1 вариант не показан", "Ещё 3 варианта не показаны", "Ещё 5 вариантов не показаны".
QString hiddenOptionsNotice(int count);
// The same for buttons and drop-downs: "Ещё 1 элемент не показан" and so on.
QString hiddenElementsNotice(int count);
// The rounded percentage and the bar's share (0..1) of one option.
int percentOf(qint64 count, qint64 total);
qreal shareOf(qint64 count, qint64 total);
// A run that is neither terminal nor "completed".
bool isRunActive(const AgentRunMetadata &run);
// The run's label: its status text, or "Агент обновляет статус".
QString runLabel(const AgentRunMetadata &run);
enum class RunTone { error, muted, amber, primary };
struct RunVisual
{
    QString icon;
    RunTone tone = RunTone::muted;
};
RunVisual runVisual(const AgentRunMetadata &run);
// The opacity of activity dot `index` at animation value `value`.
qreal dotOpacity(qreal value, int index);

} // namespace bot_view
