/*
 * Shows a thread as a page of its own, and decides whether a thread needs such a page or fits in
 * the side panel. initThread() gets the root message if none was given, opens the thread in the
 * provider and remembers its store; from then on the page lives as long as the provider still has
 * that store open. `_loading` holds back rebuilds before that point, and `_closed` stops them for
 * good afterwards.
 */
#include "presentation/screens/threads/thread_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>

namespace {
constexpr int kThreadNarrowWidth = 700;
constexpr int kThreadSidePanelWidth = 240;
constexpr int kThreadDividerWidth = 5;
constexpr int kThreadKeptPaneWidth = 400;
constexpr int kThreadMinPanelWidth = 300;
} // namespace

ThreadScreen::ThreadScreen(ThreadViewDependencies deps, QString threadId, QString parentConversationId,
    std::optional<Message> rootMessage, QWidget *parent)
    : ThreadPaneHost(std::move(deps), Place::page,
        { QStringLiteral("Закрепить"), QStringLiteral("Открепить"), QStringLiteral("Переименовать"),
            QString::fromUtf8(kLimitText) },
        parent)
    , _threadId(std::move(threadId))
    , _parentId(std::move(parentConversationId))
    , _rootMessage(std::move(rootMessage))
{
    setObjectName(QStringLiteral("threadScreen"));
    // Becomes index 0 of the stack, the page that dropPane() falls back to.
    _stack->addWidget(buildLoadingPage());
    connect(&_deps.threads, &ThreadProvider::changed, this, &ThreadScreen::onThreadProviderChanged);
    // Starts once the page is in place, so that it can close itself.
    QMetaObject::invokeMethod(
        this, [this] { launchTask(this, initThread(), "init thread"); }, Qt::QueuedConnection);
}

ThreadScreen::~ThreadScreen() = default;

QWidget *ThreadScreen::buildLoadingPage()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(6, 0, 6, 0);
    header->addWidget(backButton(page));
    header->addWidget(threadIcon(page));
    header->addWidget(new QLabel(QStringLiteral("Тред"), page), 1);
    column->addLayout(header);
    column->addStretch(1);
    column->addWidget(new Spinner(page), 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

// Gives the store only if it is alive, is still the provider's current one and belongs to this
// thread; otherwise null, which callers take as a reason to close.
MessagesProvider *ThreadScreen::shownStore() const
{
    // The provider forgets the store before disposing it, so this never
    // hands out one that is being or has been disposed.
    if (!_store || _deps.threads.threadMessagesProvider() != _store.data() || _deps.threads.openThreadId() != _threadId)
        return nullptr;
    return _store;
}

QCoro::Task<> ThreadScreen::initThread()
{
    QPointer<ThreadScreen> self(this);
    if (!_rootMessage) {
        QPointer<ConversationsProvider> store = &_deps.conversations; // watched across the request
        try {
            auto fetching = store->getThreadData(_threadId);
            const server::ThreadData threadData = co_await std::move(fetching);
            // The page may be gone after the wait. A reply without a root message leaves
            // `_rootMessage` empty, and the check further down closes the page.
            if (self) {
                if (const std::optional<Message> &root = threadData.rootMessage.read())
                    _rootMessage = *root;
            }
        } catch (const std::exception &error) {
            consolePrint(lcPresentation(), QStringLiteral("Failed to load thread data: ") + errorTextForm(error));
            if (self)
                closePage();
            co_return;
        }
    }
    if (!self)
        co_return;
    if (!_rootMessage) {
        closePage();
        co_return;
    }
    // Skipped when the thread is open already, as after openThreadResponsive(). Provider signals
    // raised by these calls are ignored, because `_loading` is still true.
    if (_deps.threads.openThreadId() != _threadId) {
        _deps.conversations.selectConversation(_parentId, true);
        _deps.conversations.clearPinnedThreadUnread(_threadId);
        _deps.threads.openThread(_threadId, _parentId, *_rootMessage);
    }
    // A page closed in the meantime must not take the store or show a pane again.
    if (_closed)
        co_return;
    _store = _deps.threads.threadMessagesProvider();
    // Must come before rebuild(), which returns at once while loading. If the provider gave no
    // store, that rebuild() closes the page.
    _loading = false;
    rebuild();
}

void ThreadScreen::onThreadProviderChanged()
{
    if (_loading || _closed)
        return;
    if (!shownStore()) {
        // The thread closed or another opened: its store is gone with it.
        _store = nullptr;
        closePage();
    }
}

void ThreadScreen::closePage()
{
    if (_closed)
        return;
    // Set before anything else, so that signals raised while closing find the page closed and a
    // second call does nothing.
    _closed = true;
    _store = nullptr;
    dropPane();
    emit closed();
    AppNavigator *navigator = AppNavigator::of(this);
    // Pops only when this page is on top; otherwise the pop would take away another page.
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}

void ThreadScreen::rebuild()
{
    if (_loading || _closed)
        return;
    MessagesProvider *store = shownStore();
    if (!store || !_rootMessage) {
        // Without a valid store there is nothing to draw, and the shared handler closes the page.
        onThreadProviderChanged();
        return;
    }
    showThread(_threadId, _parentId, *_rootMessage, store);
}

std::optional<ThreadPaneHost::PinTarget> ThreadScreen::pinTarget() const
{
    // With no target, togglePin() does nothing on a closed page.
    if (_closed)
        return std::nullopt;
    return PinTarget { _threadId, _parentId };
}

namespace thread_views {

bool threadPanelFits(int windowWidth)
{
    // The fixed parts take 240 + 5 + 400 = 645, so a window of 945 leaves exactly 300 and fits,
    // while 944 leaves 299 and does not.
    return windowWidth >= kThreadNarrowWidth
        && windowWidth - kThreadSidePanelWidth - kThreadDividerWidth - kThreadKeptPaneWidth >= kThreadMinPanelWidth;
}

void openThreadResponsive(QWidget *view, ThreadProvider &threads, const QString &parentConversationId,
    const Message &rootMessage, const QString &threadId, const ThreadPageBuilder &buildPage)
{
    // The thread is opened before the width is checked, so the panel and a pushed page both find
    // it in the provider. With no view, navigator, builder or page it simply stays open there.
    threads.openThread(threadId, parentConversationId, rootMessage);
    if (!view || threadPanelFits(view->window()->width()))
        return;
    AppNavigator *navigator = AppNavigator::of(view);
    if (!navigator || !buildPage)
        return;
    QWidget *page = buildPage(threadId, parentConversationId, rootMessage);
    if (!page)
        return;
    QPointer<QWidget> opener(view);
    // The holder is the connection's context, so it is there whenever this runs.
    QObject::connect(page, &QObject::destroyed, &threads, [opener, &threads] {
        // Destroying the page closes the thread, unless the view that opened it is gone too.
        if (opener)
            threads.closeThread();
    });
    navigator->push(page);
}

} // namespace thread_views

#include "moc_thread_screen.cpp"
