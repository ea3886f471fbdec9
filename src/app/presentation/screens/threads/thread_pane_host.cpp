/*
 * Builds and replaces the message pane of one thread inside a stacked layout, and runs the pin
 * toggle shown in its header. Changes of the conversations or tags call the subclass's rebuild(),
 * which is expected to end in showThread() or dropPane(). A pane is not updated in place: the edit
 * and reply targets live in the host, go into each new pane and come back through callbacks, so
 * they survive the swap. The subclass must add its waiting page before any pane, because
 * dropPane() selects index 0.
 */
#include "presentation/screens/threads/thread_pane_host.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>

namespace {
constexpr int kHostThreadIcon = 20;
constexpr int kHostBackButton = 36;
} // namespace

ThreadPaneHost::ThreadPaneHost(
    ThreadViewDependencies deps, Place place, ThreadHeaderActions::Texts texts, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _stack(new QStackedLayout(this))
    , _place(place)
    , _texts(std::move(texts))
{
    // The lambdas call the virtual rebuild() when a signal arrives; at this point of construction
    // the subclass's override cannot be reached yet.
    connect(&_deps.conversations, &ConversationsProvider::changed, this, [this] { rebuild(); });
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, [this] { rebuild(); });
}

QToolButton *ThreadPaneHost::backButton(QWidget *parent)
{
    auto *back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("threadBack"));
    back->setAutoRaise(true);
    back->setFixedSize(kHostBackButton, kHostBackButton);
    back->setIconSize(QSize(kHostThreadIcon, kHostThreadIcon));
    back->setIcon(appIcon(QStringLiteral("arrow_back"), kHostThreadIcon,
        ThemeController::of(this).current().colorScheme.onSurface, devicePixelRatioF()));
    // The click goes through the virtual closeThread(), so the panel and the page each close in
    // their own way.
    connect(back, &QToolButton::clicked, this, [this] { closeThread(); });
    return back;
}

QLabel *ThreadPaneHost::threadIcon(QWidget *parent) const
{
    auto *icon = new QLabel(parent);
    // Colour and pixel ratio are read once, when the label is made; a later theme change shows
    // only in a newly built icon.
    icon->setPixmap(appIconPixmap(QStringLiteral("forum"), kHostThreadIcon,
        ThemeController::of(this).current().colorScheme.onSurface, devicePixelRatioF()));
    return icon;
}

void ThreadPaneHost::dropPane()
{
    // Deletion is deferred because the call can start in the pane's own close callback, and
    // deleting at once would destroy the object whose code is still running.
    if (_pane) {
        _pane->deleteLater();
        _pane = nullptr;
    }
    _stack->setCurrentIndex(0);
}

void ThreadPaneHost::showThread(
    const QString &threadId, const QString &parentId, const Message &rootMessage, MessagesProvider *messages)
{
    const bool inPanel = _place == Place::panel;
    const QString title = thread_views::resolveThreadTitle(threadId, _deps.conversations, rootMessage);
    MessagesPanel::Inputs inputs;
    inputs.narrow = !inPanel;
    inputs.onOpenConversations = [] {};
    inputs.messages = messages;
    // Without a selected conversation the thread record gets an empty space id.
    const QString spaceId = _deps.conversations.selectedConversation()
        ? _deps.conversations.selectedConversation()->spaceId()
        : QString();
    inputs.conversation = thread_views::threadRecord(threadId, title, parentId, rootMessage, spaceId);
    if (inPanel)
        inputs.subtitle = thread_views::threadSubtitle(_deps.conversations, parentId);
    inputs.editTarget = _editTarget;
    inputs.images = _deps.images;
    inputs.hovered = _deps.hovered;
    inputs.appearance = _deps.appearance;
    inputs.composer = _deps.composer;
    inputs.attachmentServices = _deps.attachmentServices;
    inputs.attachmentViews = _deps.attachmentViews;
    inputs.botViews = _deps.botViews;
    inputs.callBanner = _deps.callBanner;
    // Reads the user at each call, so the pane gets the avatar of whoever is signed in then, or
    // none without a user.
    inputs.ownAvatarUrl = [auth = &_deps.auth]() -> std::optional<QString> {
        return auth->user() ? auth->user()->avatarUrl() : std::nullopt;
    };
    inputs.replyTarget = _replyTarget;
    // The callbacks hold a guarded pointer, so one that runs after the host is gone does nothing.
    QPointer<ThreadPaneHost> self(this);
    inputs.setEditTarget = [self](const std::optional<Message> &target) {
        if (self)
            self->_editTarget = target;
    };
    inputs.setReplyTarget = [self](const std::optional<Message> &target) {
        if (self)
            self->_replyTarget = target;
    };
    inputs.onClose = [self] {
        if (self)
            self->closeThread();
    };
    if (inPanel) {
        inputs.leading = threadIcon();
    } else {
        auto *leading = new QWidget();
        auto *leadingRow = new QHBoxLayout(leading);
        leadingRow->setContentsMargins(0, 0, 0, 0);
        leadingRow->addWidget(backButton(leading));
        leadingRow->addWidget(threadIcon(leading));
        inputs.leading = leading;
    }
    // The header gets the current in-flight state, so one rebuilt during a pin request knows about
    // it. Without the right to pin, `_actions` is null and togglePin() has no button to disable.
    if (thread_views::canPinThread(_deps.tags)) {
        auto *actions = new ThreadHeaderActions(_deps.conversations, threadId, title, _texts, _pinInFlight);
        connect(actions, &ThreadHeaderActions::pinToggleRequested, this,
            [this] { launchTask(this, togglePin(), "toggle pin"); });
        inputs.headerActions << actions;
        _actions = actions;
    } else {
        _actions = nullptr;
    }
    // The panel labels the replies under the root; the page tints the root instead.
    inputs.aboveMessages = new ThreadRootPreview(rootMessage, _deps, parentId, inPanel);

    // The old pane stays in the stack until the event loop deletes it, so the new one is selected
    // by widget and not by a fixed index.
    if (_pane)
        _pane->deleteLater();
    // The e-mail verification banner shows over every pane.
    _pane = new MessagesPanel(
        _deps.conversations, _deps.calls, _deps.bus, _deps.notifications, _deps.auth, std::move(inputs), this);
    _stack->addWidget(_pane);
    _stack->setCurrentWidget(_pane);
}

// Pins or unpins the target depending on its state before the request. `_pinInFlight` lets one
// request run at a time, and the closing rebuild() makes a fresh header with the flag cleared.
QCoro::Task<> ThreadPaneHost::togglePin()
{
    if (_pinInFlight)
        co_return;
    const std::optional<PinTarget> target = pinTarget();
    if (!target)
        co_return;
    // The host can be destroyed during either wait, so members are touched afterwards only when
    // `self` still holds.
    QPointer<ThreadPaneHost> self(this);
    // Outlives the host: after `self` it is there.
    ConversationsProvider &store = _deps.conversations;
    const QString threadId = target->threadId;
    const bool pinned = store.isPinnedThread(threadId);
    // Pinning needs the parent conversation, while unpinning needs the thread id alone; an
    // unpinned thread with no parent is left as it is.
    if (!pinned && !target->parentId)
        co_return;
    const QString parentId = target->parentId.value_or(QString());
    _pinInFlight = true;
    if (_actions)
        _actions->pinButton()->setEnabled(false);
    if (pinned) {
        auto unpinning = store.unpinThread(threadId);
        const bool done = co_await std::move(unpinning);
        Q_UNUSED(done)
    } else {
        auto pinning = store.pinThread(threadId, parentId);
        const bool done = co_await std::move(pinning);
        // A refusal is told only while the thread is still on show, and only when there is a text
        // for it.
        if (!done && self && self->isShowingThread()) {
            const QString text = thread_views::pinRefusalText(store, parentId, _texts.limit);
            if (!text.isEmpty())
                SnackBarHost::of(self)->show(text, SnackBarKind::error, thread_views::kPinNoticeMs);
        }
    }
    if (!self)
        co_return;
    _pinInFlight = false;
    rebuild();
}

#include "moc_thread_pane_host.cpp"
