#pragma once

#include "presentation/widgets/integration/bot_content_view.h"
#include "presentation/widgets/integration/bot_view_transitions.h"
#include "presentation/widgets/messages/list/bot_view_services.h"
#include "presentation/widgets/messages/list/message_list_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class Timer;

// The bot views of one message list: built per message version, width, style
// and view state, kept while their rows are near the screen. Presses become
// clicks, drop-down choices, forms and votes; one ticker drives the running
// agent pills and spinners while any shows.
class MessageBotViews : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kTickMs = 40;
    // A button shows its whole text after the pointer rests on it this long.
    static constexpr qint64 kTooltipMs = 600;

    // `relayout`: the views' heights may have changed; `repaint`: only looks.
    MessageBotViews(BotViewServices services, QWidget *host, std::function<void()> relayout,
        std::function<void()> repaint, QObject *parent = nullptr);
    ~MessageBotViews() override;

    // The view of a row, or null when it shows none.
    BotContentView *view(
        const MessageListModel::RowInfo &row, int contentWidth, const MessageRowStyle &style, quint64 generation);
    // Elements visible only to other users are not drawn.
    void setCurrentUserId(const QString &userId) { _currentUserId = userId; }
    // Changes with whatever changes a view's height.
    quint32 stateKey(const Message &message) const;
    BotPaintState paintState(const QString &messageId) const;

    // A press on `hit` of the view at `globalRect` (the hit's rectangle on
    // screen). True when the view took it.
    bool press(BotContentView *view, const BotViewHit &hit, const QRect &globalRect);
    // Whether the pointer over `hit` should show the hand.
    bool isActionable(BotContentView *view, const BotViewHit &hit) const;
    void setHovered(const QString &messageId, const BotViewHit &hit);

    // After a layout: keeps the ticker running while an animated view shows
    // and forgets views far from the screen.
    void visibleViews(const QList<BotContentView *> &views);
    bool isTicking() const;
    // The text of the hovered button's tooltip once it shows, else empty.
    QString tooltipText() const { return _tooltip; }
    // How many views were built; a view is built once per version and state.
    int builds() const { return _builds; }

private:
    struct Slot
    {
        Message message; // keeps the version alive
        int width = 0;
        quint64 generation = 0;
        BotViewState state;
        std::shared_ptr<BotContentView> view;
    };

    BotViewState stateFor(const Message &message) const;
    void tick();
    void showTooltip();
    void registerPoll(const Poll &poll);
    [[nodiscard]] QCoro::Task<> activate(
        InteractiveElement::Parsed element, Message message, std::optional<QString> value);
    [[nodiscard]] QCoro::Task<> confirmAndActivate(ButtonElement button, Message message);

    BotViewServices _services;
    QPointer<QWidget> _host;
    std::function<void()> _relayout;
    std::function<void()> _repaint;
    QHash<QString, Slot> _slots;
    QString _currentUserId;
    QSet<QString> _expanded;
    QHash<QString, QHash<QString, QString>> _choices;
    QHash<QString, Poll> _registered;
    // Addresses asked for once: a failed image is not fetched again.
    QSet<QString> _requested;
    QString _hoveredId;
    BotViewHit _hovered;
    Timer *_ticker = nullptr;
    bool _animating = false; // an agent run or a spinner shows
    // Read by paints, which start them; mutable as paintState is.
    mutable BotViewTransitions _transitions;
    Timer *_tooltipTimer = nullptr;
    QString _tooltip;
    int _builds = 0;
};
