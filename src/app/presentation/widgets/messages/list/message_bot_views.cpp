/*
 * Builds, caches and drives the bot content painted inside message rows. view() keeps one built
 * view per message id and rebuilds it when the message, width, style generation or state differs;
 * paintState() adds what changes between frames, such as hover, choices and images. A press on a
 * button, select or poll option goes through isActionable() and then starts a task on a provider,
 * whose changed signal asks for a relayout. One ticker repaints while something moves, and
 * visibleViews() tells it what is on screen and trims the cache.
 */
#include "presentation/widgets/messages/list/message_bot_views.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/entities/rich_bot_content.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/interactive_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/integration/interactive_modal_dialog.h"
#include "presentation/widgets/messages/markdown/message_links.h"
#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kBotViewsKept = 300;

// Menu texts take "&" as a shortcut mark.
QString botMenuText(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // A line break becomes a space, so a label of "R&D" above "team" is passed on as "R&&D team"
    // and shows on one line.
    escaped.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return escaped;
}

} // namespace

MessageBotViews::MessageBotViews(BotViewServices services, QWidget *host, std::function<void()> relayout,
    std::function<void()> repaint, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
    , _host(host)
    , _relayout(std::move(relayout))
    , _repaint(std::move(repaint))
{
    _ticker = new Timer(this);
    _ticker->setInterval(kTickMs);
    connect(_ticker, &Timer::timeout, this, &MessageBotViews::tick);
    // Transitions wake the ticker through this callback; apart from it, only visibleViews() starts
    // that timer.
    _transitions = BotViewTransitions(
        [this] {
            if (!_ticker->isActive())
                _ticker->start();
        },
        this);
    _tooltipTimer = new Timer(this);
    _tooltipTimer->setSingleShot(true);
    _tooltipTimer->setInterval(kTooltipMs);
    connect(_tooltipTimer, &Timer::timeout, this, &MessageBotViews::showTooltip);
    // A relayout rather than a repaint: new replies or a stale mark change the state, and view()
    // then builds another view, perhaps of another height.
    if (_services.interactive)
        connect(_services.interactive, &InteractiveProvider::changed, this, [this] { _relayout(); });
    if (_services.polls)
        connect(_services.polls, &IntegrationPollsProvider::changed, this, [this] { _relayout(); });
}

MessageBotViews::~MessageBotViews() = default;

void MessageBotViews::tick()
{
    _repaint();
    // The last frame of a transition is painted; then the ticker rests.
    if (!_animating && !_transitions.isRunning())
        _ticker->stop();
}

BotViewState MessageBotViews::stateFor(const Message &message) const
{
    BotViewState state;
    state.currentUserId = _currentUserId;
    state.expanded = _expanded.contains(message.id());
    if (_services.interactive) {
        state.replies = _services.interactive->ephemeralsFor(message.id());
        state.stale = _services.interactive->isMessageStale(message.id());
    }
    return state;
}

quint32 MessageBotViews::stateKey(const Message &message) const
{
    if (!message.botMetadataJson())
        return 0;
    const BotViewState state = stateFor(message);
    // The shift keeps the two flags apart: without it, both set and both clear would each cancel
    // to 0 under xor.
    size_t key = qHash(state.expanded) ^ (qHash(state.stale) << 1);
    for (const InteractiveEphemeral &reply : state.replies)
        key = qHashMulti(key, reply.text, reply.isError);
    // The lowest bit is set so that 0 stays reserved for messages without bot metadata; a key of 6
    // becomes 7.
    return static_cast<quint32>(key) | 1u;
}

// The slot owns the returned view. The pointer holds until the message's view is rebuilt here or
// visibleViews() drops the slot, so it must not be kept beyond that.
BotContentView *MessageBotViews::view(
    const MessageListModel::RowInfo &row, int contentWidth, const MessageRowStyle &style, quint64 generation)
{
    if (!row.message || !row.message->botMetadataJson() || row.message->isDeleted())
        return nullptr;
    const message_rows::BotContent &bot = row.bot;
    if (!bot.poll && !bot.interactive && !message_rows::showsGenericBotView(*row.message, bot))
        return nullptr;
    const Message &message = *row.message;
    const BotViewState state = stateFor(message);
    // The views take the width of the row's content column, right of the avatar.
    const int width = std::max(40,
        contentWidth
            - static_cast<int>(
                2 * MessageRowStyle::sidePadding + MessageRowStyle::avatarSize + MessageRowStyle::avatarGap));
    Slot &slot = _slots[message.id()];
    // Message fields are compared by address, so fields held elsewhere cause a rebuild even when
    // their content is equal.
    if (!slot.view || &slot.message.fields() != &message.fields() || slot.width != width
        || slot.generation != generation || !(slot.state == state)) {
        slot.message = message;
        slot.width = width;
        slot.generation = generation;
        slot.state = state;
        slot.view = std::make_shared<BotContentView>(message, bot, width, style, state);
        ++_builds;
        if (bot.poll)
            registerPoll(*slot.view->poll());
    }
    // An empty view stays in its slot, so the next call returns null without building it again.
    return slot.view->isEmpty() ? nullptr : slot.view.get();
}

void MessageBotViews::registerPoll(const Poll &poll)
{
    // Once per message version: a row scrolled back into view must not put
    // its older poll over an update the registry has since applied.
    const QString key = poll.messageId.value_or(poll.id);
    // The comparison is with the last poll sent from here, not with the registry's present one, so
    // votes applied there do not count as a change.
    const auto it = _registered.constFind(key);
    if (it != _registered.cend() && it.value() == poll)
        return;
    _registered.insert(key, poll);
    QPointer<IntegrationPollsProvider> polls = _services.polls;
    // After the current frame: the registry notifies, and that repaints.
    Timer::singleShot(0, this, [polls, poll] {
        if (polls)
            polls->registerPoll(poll);
    });
}

BotPaintState MessageBotViews::paintState(const QString &messageId) const
{
    BotPaintState state;
    state.interactive = _services.interactive.data();
    state.polls = _services.polls.data();
    state.choices = _choices.value(messageId);
    state.nowMs = Clock::of(this).elapsedMs();
    state.transitions = &_transitions;
    if (messageId == _hoveredId)
        state.hovered = _hovered;
    if (_services.images) {
        QPointer<NetworkImageCache> images = _services.images;
        // The method is const, but the image callback, run during painting, has to record its
        // requests in this object.
        QPointer<MessageBotViews> self(const_cast<MessageBotViews *>(this));
        state.image = [images, self](const QString &url, QSize pixels) -> std::optional<QImage> {
            // Only https (and http from a loopback server) is ever fetched;
            // file:, qrc: and data: addresses are not loaded at all.
            const QUrl address(url);
            if (!images || !NetworkImageCache::isLoadableAddress(address))
                return std::nullopt;
            if (std::optional<QImage> cached = images->cached(address, pixels))
                return cached;
            if (self && !self->_requested.contains(url)) {
                // Marked before the request goes out, so repaints during the load do not ask
                // again.
                self->_requested.insert(url);
                // The callback ignores the image itself: the repaint looks for it in the cache.
                images->request(address, pixels, self, [self](const QImage &) {
                    if (self)
                        self->_repaint();
                });
            }
            return std::nullopt;
        };
    }
    return state;
}

void MessageBotViews::setHovered(const QString &messageId, const BotViewHit &hit)
{
    // Pointer moves within one button stop here; otherwise each would restart the tooltip's wait
    // and cause a repaint.
    if (messageId == _hoveredId && hit == _hovered)
        return;
    _hoveredId = messageId;
    _hovered = hit;
    // The tooltip waits for the pointer to rest on one button.
    _tooltipTimer->stop();
    if (!_tooltip.isEmpty()) {
        _tooltip.clear();
        QToolTip::hideText();
    }
    if (hit.kind == BotViewHit::Kind::button)
        _tooltipTimer->start();
    _repaint();
}

void MessageBotViews::showTooltip()
{
    // The view is looked up again because its slot may have been rebuilt or dropped while the
    // timer ran.
    const auto slot = _slots.constFind(_hoveredId);
    if (slot == _slots.cend() || !slot->view || !_host || _hovered.kind != BotViewHit::Kind::button)
        return;
    const auto *button = std::get_if<ButtonElement>(slot->view->element(_hovered.block, _hovered.element));
    if (!button)
        return;
    _tooltip = button->text;
    // Shown as plain text: a bot's label is never markup.
    QToolTip::showText(QCursor::pos(), Qt::convertFromPlainText(_tooltip, Qt::WhiteSpaceNormal), _host);
}

bool MessageBotViews::isActionable(BotContentView *view, const BotViewHit &hit) const
{
    if (!view)
        return false;
    switch (hit.kind) {
    case BotViewHit::Kind::none:
        return false;
    case BotViewHit::Kind::pollOption: {
        if (!view->poll() || !_services.polls)
            return false;
        const std::optional<Poll> live = _services.polls->getPoll(view->poll()->id);
        // The registry's poll outranks the one in the message: if the message says open and the
        // registry closed, the option cannot be pressed.
        const bool closed = live ? live->closed : view->poll()->closed;
        return !closed && !_services.polls->isPending(view->poll()->id);
    }
    case BotViewHit::Kind::button:
    case BotViewHit::Kind::select: {
        const InteractiveElement::Parsed *element = view->element(hit.block, hit.element);
        if (!element || !_services.interactive)
            return false;
        const QString &messageId = view->message().id();
        const QString &actionId = elementBase(*element).actionId;
        const std::optional<QString> &space = view->message().spaceId();
        // An action needs a space id, and the pending and cooldown checks keep a quick second
        // click from sending it twice.
        return space && !space->isEmpty() && !_services.interactive->isActionPending(messageId, actionId)
            && !_services.interactive->isActionCoolingDown(messageId, actionId);
    }
    case BotViewHit::Kind::link:
    case BotViewHit::Kind::expand:
        return true;
    }
    return false;
}

// The result says whether the press landed on bot content, not whether it did something: a refused
// button still returns true, so the caller can treat the press as used.
bool MessageBotViews::press(BotContentView *view, const BotViewHit &hit, const QRect &globalRect)
{
    if (!view || hit.kind == BotViewHit::Kind::none)
        return false;
    // A copy, since the tasks and the menu below live on after the view may have been rebuilt.
    const Message message = view->message();
    switch (hit.kind) {
    case BotViewHit::Kind::none:
        return false;
    case BotViewHit::Kind::pollOption:
        if (isActionable(view, hit))
            launchTask(this, _services.polls->vote(view->poll()->id, hit.id), "poll vote");
        return true;
    case BotViewHit::Kind::link:
        // Only web addresses open from bot content.
        if (rich_bot::isOpenableLink(hit.id))
            openMessageLink(hit.id);
        return true;
    case BotViewHit::Kind::expand:
        // The new flag alters stateFor(), so the relayout makes view() build the expanded version.
        _expanded.insert(message.id());
        _relayout();
        return true;
    case BotViewHit::Kind::button: {
        if (!isActionable(view, hit))
            return true;
        const InteractiveElement::Parsed element = *view->element(hit.block, hit.element);
        const ButtonElement &button = std::get<ButtonElement>(element);
        if (button.confirm)
            launchTask(this, confirmAndActivate(button, message), "confirm bot action");
        else
            launchTask(this, activate(element, message, std::nullopt), "bot action");
        return true;
    }
    case BotViewHit::Kind::select: {
        if (!isActionable(view, hit) || !_host)
            return true;
        // The element is copied for the menu, which stays open after this method returns and may
        // outlive the view.
        const InteractiveElement::Parsed element = *view->element(hit.block, hit.element);
        const SelectElement &select = std::get<SelectElement>(element);
        auto *menu = new QMenu(_host);
        // popup() does not wait, so the menu deletes itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(QStringLiteral("botSelectMenu"));
        for (const SelectOption &option : select.options) {
            QAction *action = menu->addAction(botMenuText(option.label));
            const QString value = option.value;
            connect(action, &QAction::triggered, this, [this, element, message, value] {
                // The choice is stored before the task starts, so the repaint shows it without
                // waiting for the answer.
                _choices[message.id()].insert(elementBase(element).actionId, value);
                _repaint();
                launchTask(this, activate(element, message, value), "bot choice");
            });
        }
        menu->setMinimumWidth(globalRect.width());
        menu->popup(globalRect.bottomLeft());
        return true;
    }
    }
    return false;
}

QCoro::Task<> MessageBotViews::confirmAndActivate(ButtonElement button, Message message)
{
    QPointer<MessageBotViews> self(this);
    const ConfirmDialog confirm = *button.confirm;
    // Bot texts never render as markup.
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("botConfirmDialog"),
                                                .title = confirm.title,
                                                .message = confirm.text,
                                                .confirm = confirm.confirmLabel,
                                                .cancel = confirm.cancelLabel,
                                                .plainText = true },
        _host);
    // The last button is treated as the confirming one and takes the danger tone.
    AppButton *yes = dialog->buttons().constLast();
    if (button.style == ButtonStyle::danger)
        yes->setProperty("tone", QStringLiteral("danger"));
    dialog->open(_host);
    const int answer = co_await dialog->result();
    // Any answer but 1 ends here without sending, and so does the loss of this object while the
    // dialog was open.
    if (answer != 1 || !self)
        co_return;
    co_await self->activate(InteractiveElement::Parsed(std::move(button)), std::move(message), std::nullopt);
}

QCoro::Task<> MessageBotViews::activate(
    InteractiveElement::Parsed element, Message message, std::optional<QString> value)
{
    QPointer<MessageBotViews> self(this);
    QPointer<InteractiveProvider> interactive = _services.interactive;
    if (!interactive)
        co_return;
    const std::optional<ModalOpenPayload> form
        = co_await interactive->activateElement(elementBase(element), message, value);
    // An action that brings no form is done here; otherwise this object, the host and the provider
    // must have survived the wait.
    if (!form || !self || !self->_host || !interactive)
        co_return;
    const QString messageId = message.id();
    const ModalOpenPayload payload = *form;
    InteractiveModalDialog::open(
        self->_host, payload, [interactive, messageId, payload](ModalFormValues values) -> QCoro::Task<bool> {
            // The form holds the provider by a guarded pointer and does not hold this object, so
            // it can still submit after this object is gone; a lost provider yields false.
            if (!interactive)
                co_return false;
            const bool answered = co_await interactive->submitModal(messageId, payload, std::move(values));
            co_return answered;
        });
}

void MessageBotViews::visibleViews(const QList<BotContentView *> &views)
{
    bool animating = false;
    for (BotContentView *view : views) {
        if (!view)
            continue;
        if (view->isAnimating())
            animating = true;
        if (view->poll() && _services.polls && _services.polls->isPending(view->poll()->id))
            animating = true;
        if (_services.interactive) {
            for (int b = 0; view->element(b, 0); ++b) {
                for (int e = 0; const InteractiveElement::Parsed *element = view->element(b, e); ++e) {
                    if (_services.interactive->isActionPending(view->message().id(), elementBase(*element).actionId))
                        animating = true;
                }
            }
        }
    }
    // tick() reads this flag later to decide whether it may stop.
    _animating = animating;
    if (animating && !_ticker->isActive())
        _ticker->start();
    else if (!animating && !_transitions.isRunning() && _ticker->isActive())
        _ticker->stop();
    // Trimming waits until more than 300 slots exist, then keeps the views on screen: 301 slots
    // with 12 of their views passed in shrink to 12. Other pointers handed out by view() are
    // invalid from then on.
    if (_slots.size() > kBotViewsKept) {
        QSet<const BotContentView *> keep;
        for (BotContentView *view : views)
            keep.insert(view);
        for (auto it = _slots.begin(); it != _slots.end();) {
            if (!keep.contains(it.value().view.get())) {
                // Done before the erase, which would invalidate the key.
                _transitions.forget(bot_view::transitionPrefix(it.key()));
                it = _slots.erase(it);
            } else
                ++it;
        }
    }
}

bool MessageBotViews::isTicking() const
{
    return _ticker->isActive();
}

#include "moc_message_bot_views.cpp"
