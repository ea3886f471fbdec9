/*
 * Turns scroll positions of the attached list into state for the screen and into requests for
 * older messages, and runs the jumps that end in a highlight. Position signals reach onScroll()
 * only while a list is attached and handling is on, in whichever order initScrollHandling() and
 * attachList() come. The jumps are coroutines: they wait for loading or scrolling, then check that
 * the mixin and its screen are still there before touching members. Row 0 is the newest message,
 * at the bottom, so older messages have higher indexes.
 */
#include "presentation/widgets/messages/main_screen_scroll_mixin.h"

#include "core/async/task_launcher.h"
#include "core/events/state_wait.h"
#include "core/time/clock.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/widgets/messages/list/message_list_model.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

MainScreenScrollMixin::MainScreenScrollMixin(
    MessagesProvider &store, QWidget &screen, std::function<void()> onScrollStateChanged)
    : _store(store)
    , _screen(&screen)
    , _onChanged(std::move(onScrollStateChanged))
    , _alive(std::make_unique<QObject>())
{
    // Owned by _alive, so it goes away with the mixin, and the callback that captures this cannot
    // run afterwards.
    _highlightTimer = new Timer(_alive.get());
    _highlightTimer->setSingleShot(true);
    _highlightTimer->setInterval(kHighlightMs);
    QObject::connect(_highlightTimer, &Timer::timeout, _alive.get(), [this] {
        if (!screenShown())
            return;
        _highlightedMessageId.reset();
        if (_list)
            _list->setHighlightedMessageId(std::nullopt);
        changed();
    });
}

MainScreenScrollMixin::~MainScreenScrollMixin()
{
    QObject::disconnect(_positions);
}

void MainScreenScrollMixin::initScrollHandling()
{
    _handling = true;
    // Passing the current list again saves no anchor; it only makes the connection that
    // attachList() left out while handling was off.
    attachList(_list);
}

void MainScreenScrollMixin::disposeScrollHandling()
{
    _handling = false;
    QObject::disconnect(_positions);
    _highlightTimer->stop();
}

void MainScreenScrollMixin::attachList(MessagesList *list)
{
    // Dropped first, so that the old list no longer reports and attaching the same list twice does
    // not connect it twice.
    QObject::disconnect(_positions);
    // Keep where the old list stood, for a new list of the same conversation.
    if (_list && _list != list) {
        // Detaching with null and attaching a new list later also works: the early return for null
        // leaves this anchor waiting for the next list.
        _savedAnchor = _list->scrollAnchor();
        _anchorConversation = _store.currentConversationId();
    }
    _list = list;
    if (!_list)
        return;
    _list->setHighlightedMessageId(_highlightedMessageId);
    if (_savedAnchor && _store.currentConversationId() == _anchorConversation)
        _list->restoreScrollAnchor(*_savedAnchor);
    // Used or not, the anchor is spent once a list has been attached.
    _savedAnchor.reset();
    if (_handling)
        _positions = QObject::connect(_list, &MessagesList::positionsChanged, _alive.get(), [this] { onScroll(); });
}

void MainScreenScrollMixin::changed()
{
    if (_onChanged)
        _onChanged();
}

void MainScreenScrollMixin::onScroll()
{
    if (!_list)
        return;
    // Ordered from the bottom of the view up: the first entry is the newest visible row, the last
    // one the oldest.
    const QList<int> visible = _list->visibleIndexes();
    if (visible.isEmpty())
        return;
    const bool away = visible.first() > 0;
    // Reported only when the value flips, not on every scroll step.
    if (away != _showScrollToBottom) {
        _showScrollToBottom = away;
        changed();
    }
    const int top = visible.last();
    // With more pages to come, one row beyond the messages is counted. For 50 messages that gives
    // 51, so loading starts once row 46 is visible (51 - 5).
    int count = static_cast<int>(_store.messages().size());
    if (_store.hasMore())
        ++count;
    if (top < count - kLoadAheadRows)
        return;
    // Older messages of the conversation listed: a search jump fills the
    // list without making its conversation the store's selected one.
    const QString listed = _store.currentConversationId();
    if (!_store.hasMore() || _store.isLoading() || listed.isEmpty())
        return;
    // The oldest message held marks where the next page ends; an empty store asks without a bound.
    std::optional<int> before;
    if (!_store.messages().isEmpty())
        before = _store.messages().last().msgIndex();
    launchTask(&_store, _store.loadMessages(listed, before), "load messages");
}

void MainScreenScrollMixin::scrollToBottom(bool animate)
{
    if (!_list)
        return;
    if (!animate) {
        _list->jumpToIndex(0, 0);
        return;
    }
    launchTask(_list, _list->scrollToIndex(0, 0, kScrollAnimationMs, QEasingCurve::OutCubic), "scroll to index");
}

QCoro::Task<> MainScreenScrollMixin::scrollToMessage(QString messageId)
{
    // The mixin is no QObject, so its lifetime is watched through _alive. These guards live in the
    // coroutine and stay readable after the mixin is gone.
    QPointer<QObject> alive = _alive.get();
    QPointer<MessagesProvider> store = &_store;
    auto indexOf = [&messageId](const QList<Message> &messages) -> int {
        for (int i = 0; i < messages.size(); ++i) {
            if (messages.at(i).id() == messageId)
                return i;
        }
        return -1;
    };
    // A message the store already lists needs no loading and goes straight to the scroll.
    if (indexOf(store->messages()) < 0) {
        const std::optional<Message> known = store->getMessageById(messageId);
        const std::optional<Conversation> &selected = store->selectedConversation();
        if (!known || !selected) {
            if (screenShown())
                SnackBarHost::of(_screen)->show(QStringLiteral("Сообщение не найдено."), SnackBarKind::info);
            co_return;
        }
        // Copied before the wait, since the selection may change while the page loads.
        const QString conversationId = selected->id();
        auto load = store->loadMessagesAround(conversationId, known->msgIndex());
        co_await load;
        if (!alive || !store || !screenShown() || indexOf(store->messages()) < 0)
            co_return;
    }
    if (!_list)
        co_return;
    // The list takes the store's changes a turn of the loop later; a page
    // just loaded is not among its rows yet.
    QPointer<MessageListModel> model = _list->model();
    // The condition also holds when the model is gone, which ends the wait early; the check below
    // then stops the jump.
    auto listed = StateWait::until(
        model.data(), &MessageListModel::synced,
        [&model, &indexOf] { return !model || indexOf(model->messages()) >= 0; }, kListSyncLimitMs);
    const bool inList = co_await std::move(listed);
    if (!alive || !screenShown() || !inList || !model || !_list || _list->model() != model)
        co_return;
    // Looked up again in the model, because the scroll needs the index of the row as the list has
    // it now.
    const int index = indexOf(model->messages());
    auto scroll = _list->scrollToIndex(index, 0.5, kScrollAnimationMs, QEasingCurve::InOutCubic);
    // A scroll that did not run to its end leaves no highlight.
    const bool ended = co_await scroll;
    if (!alive || !screenShown() || !ended)
        co_return;
    setHighlight(messageId);
}

QCoro::Task<> MainScreenScrollMixin::scrollToAttention()
{
    if (!_list)
        co_return;
    const int cursor = _store.combinedAttentionCursorMsgIndex();
    if (cursor <= 0)
        co_return;
    int index = -1;
    const QList<Message> &messages = _store.messages();
    for (int i = 0; i < messages.size(); ++i) {
        if (messages.at(i).msgIndex() == cursor) {
            index = i;
            break;
        }
    }
    if (index < 0)
        co_return;
    // Taken before the wait: messages refers to the store's own list, which may change during the
    // scroll.
    const QString messageId = messages.at(index).id();
    QPointer<QObject> alive = _alive.get();
    auto scroll = _list->scrollToIndex(index, 0.3, kScrollAnimationMs, QEasingCurve::InOutCubic);
    co_await scroll;
    if (!alive || !screenShown())
        co_return;
    // Reached only after the scroll, and not if the mixin or its screen went away meanwhile.
    _store.dismissAttentionOnClick();
    setHighlight(messageId);
}

void MainScreenScrollMixin::setHighlight(const QString &messageId)
{
    // Restarting gives each highlight its full time: a jump to A at 0 s and to B at 1.5 s leaves B
    // lit until 3.5 s.
    _highlightTimer->stop();
    if (!screenShown())
        return;
    _highlightedMessageId = messageId;
    if (_list)
        _list->setHighlightedMessageId(messageId);
    changed();
    _highlightTimer->start();
}
