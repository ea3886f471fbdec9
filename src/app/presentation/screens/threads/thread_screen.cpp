#include "presentation/screens/threads/thread_screen.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>

namespace {
constexpr int kScreenThreadIcon = 20;
constexpr int kScreenButton = 36;
constexpr int kThreadNarrowWidth = 700;
constexpr int kThreadSidePanelWidth = 240;
constexpr int kThreadDividerWidth = 5;
constexpr int kThreadKeptPaneWidth = 400;
constexpr int kThreadMinPanelWidth = 300;

QToolButton *screenBackButton(QWidget *parent)
{
    auto *back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("threadBack"));
    back->setAutoRaise(true);
    back->setFixedSize(kScreenButton, kScreenButton);
    back->setIconSize(QSize(kScreenThreadIcon, kScreenThreadIcon));
    back->setIcon(appIcon(QStringLiteral("arrow_back"), kScreenThreadIcon,
        ThemeController::instance().current().colorScheme.onSurface, parent->devicePixelRatioF()));
    return back;
}

QLabel *screenThreadIcon(QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(appIconPixmap(QStringLiteral("forum"), kScreenThreadIcon,
        ThemeController::instance().current().colorScheme.onSurface, parent->devicePixelRatioF()));
    return icon;
}
} // namespace

ThreadScreen::ThreadScreen(ThreadViewDependencies deps, QString threadId, QString parentConversationId,
    std::optional<Message> rootMessage, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _threadId(std::move(threadId))
    , _parentId(std::move(parentConversationId))
    , _rootMessage(std::move(rootMessage))
{
    setObjectName(QStringLiteral("threadScreen"));
    _stack = new QStackedLayout(this);
    _stack->addWidget(buildLoadingPage());
    if (_deps.threads)
        connect(_deps.threads, &ThreadProvider::changed, this, &ThreadScreen::onThreadProviderChanged);
    if (_deps.conversations)
        connect(_deps.conversations, &ConversationsProvider::changed, this, &ThreadScreen::rebuild);
    if (_deps.tags)
        connect(_deps.tags, &SpaceTagsProvider::changed, this, &ThreadScreen::rebuild);
    // Starts once the page is in place, so that it can close itself.
    QMetaObject::invokeMethod(
        this,
        [this] {
            auto task = initThread();
            Q_UNUSED(task)
        },
        Qt::QueuedConnection);
}

ThreadScreen::~ThreadScreen() = default;

QWidget *ThreadScreen::buildLoadingPage()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(6, 0, 6, 0);
    QToolButton *back = screenBackButton(page);
    connect(back, &QToolButton::clicked, this, &ThreadScreen::closePage);
    header->addWidget(back);
    header->addWidget(screenThreadIcon(page));
    header->addWidget(new QLabel(QStringLiteral("Тред"), page), 1);
    column->addLayout(header);
    column->addStretch(1);
    column->addWidget(new Spinner(page), 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

MessagesProvider *ThreadScreen::shownStore() const
{
    // The provider forgets the store before disposing it, so this never
    // hands out one that is being or has been disposed.
    if (!_store || !_deps.threads || _deps.threads->threadMessagesProvider() != _store.data()
        || _deps.threads->openThreadId() != _threadId)
        return nullptr;
    return _store;
}

QCoro::Task<> ThreadScreen::initThread()
{
    QPointer<ThreadScreen> self(this);
    if (!_rootMessage && _deps.conversations) {
        QPointer<ConversationsProvider> store = _deps.conversations;
        try {
            auto fetching = store->getThreadData(_threadId);
            const server::ThreadData threadData = co_await std::move(fetching);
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
    if (!_rootMessage || !_deps.threads) {
        closePage();
        co_return;
    }
    if (_deps.threads->openThreadId() != _threadId) {
        if (_deps.conversations) {
            _deps.conversations->selectConversation(_parentId, true);
            _deps.conversations->clearPinnedThreadUnread(_threadId);
        }
        _deps.threads->openThread(_threadId, _parentId, *_rootMessage);
    }
    if (_closed)
        co_return;
    _store = _deps.threads->threadMessagesProvider();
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
    _closed = true;
    _store = nullptr;
    if (_pane) {
        _pane->deleteLater();
        _pane = nullptr;
    }
    _stack->setCurrentIndex(0);
    emit closed();
    AppNavigator *navigator = AppNavigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}

void ThreadScreen::rebuild()
{
    if (_loading || _closed)
        return;
    MessagesProvider *store = shownStore();
    if (!store || !_rootMessage) {
        onThreadProviderChanged();
        return;
    }
    const QString title = thread_views::resolveThreadTitle(_threadId, _deps.conversations, _rootMessage);
    MessagesPanel::Inputs inputs;
    inputs.narrow = true;
    inputs.onOpenConversations = [] {};
    inputs.messages = store;
    const QString spaceId = _deps.conversations && _deps.conversations->selectedConversation()
        ? _deps.conversations->selectedConversation()->spaceId()
        : QString();
    inputs.conversation = thread_views::threadRecord(_threadId, title, _parentId, _rootMessage, spaceId);
    inputs.editTarget = _editTarget;
    inputs.images = _deps.images;
    inputs.hovered = _deps.hovered;
    inputs.appearance = _deps.appearance;
    inputs.composer = _deps.composer;
    inputs.attachmentServices = _deps.attachmentServices;
    inputs.attachmentViews = _deps.attachmentViews;
    if (_deps.auth && _deps.auth->user())
        inputs.ownAvatarUrl = _deps.auth->user()->avatarUrl();
    inputs.replyTarget = _replyTarget;
    QPointer<ThreadScreen> self(this);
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
            self->closePage();
    };
    auto *leading = new QWidget();
    auto *leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    QToolButton *back = screenBackButton(leading);
    connect(back, &QToolButton::clicked, this, &ThreadScreen::closePage);
    leadingRow->addWidget(back);
    leadingRow->addWidget(screenThreadIcon(leading));
    inputs.leading = leading;
    if (thread_views::canPinThread(_deps.tags)) {
        auto *actions = new ThreadHeaderActions(_deps.conversations, _threadId, title,
            { QStringLiteral("Закрепить"), QStringLiteral("Открепить"), QStringLiteral("Переименовать"),
                QString::fromUtf8(kLimitText) },
            _pinInFlight);
        connect(actions, &ThreadHeaderActions::pinToggleRequested, this, [this] {
            auto task = togglePin();
            Q_UNUSED(task)
        });
        inputs.headerActions << actions;
        _actions = actions;
    } else {
        _actions = nullptr;
    }
    inputs.aboveMessages = new ThreadRootPreview(*_rootMessage, _deps, _parentId, false);
    if (_pane)
        _pane->deleteLater();
    _pane = new MessagesPanel(_deps.conversations, std::move(inputs), this);
    _stack->addWidget(_pane);
    _stack->setCurrentWidget(_pane);
}

QCoro::Task<> ThreadScreen::togglePin()
{
    if (_pinInFlight || _closed || !_deps.conversations)
        co_return;
    QPointer<ThreadScreen> self(this);
    QPointer<ConversationsProvider> store = _deps.conversations;
    const QString threadId = _threadId;
    const QString parentId = _parentId;
    _pinInFlight = true;
    if (_actions)
        _actions->pinButton()->setEnabled(false);
    if (store->isPinnedThread(threadId)) {
        auto unpinning = store->unpinThread(threadId);
        const bool done = co_await std::move(unpinning);
        Q_UNUSED(done)
    } else {
        auto pinning = store->pinThread(threadId, parentId);
        const bool done = co_await std::move(pinning);
        if (!done && self && !_closed && store) {
            const QString text = thread_views::pinRefusalText(store, parentId, QString::fromUtf8(kLimitText));
            if (!text.isEmpty())
                SnackBarHost::of(self)->show(text, SnackBarKind::error, thread_views::kPinNoticeMs);
        }
    }
    if (!self)
        co_return;
    _pinInFlight = false;
    rebuild();
}

namespace thread_views {

bool threadPanelFits(int windowWidth)
{
    return windowWidth >= kThreadNarrowWidth
        && windowWidth - kThreadSidePanelWidth - kThreadDividerWidth - kThreadKeptPaneWidth >= kThreadMinPanelWidth;
}

void openThreadResponsive(QWidget *view, ThreadProvider *threads, const QString &parentConversationId,
    const Message &rootMessage, const QString &threadId, const ThreadPageBuilder &buildPage)
{
    if (!threads)
        return;
    threads->openThread(threadId, parentConversationId, rootMessage);
    if (!view || threadPanelFits(view->window()->width()))
        return;
    AppNavigator *navigator = AppNavigator::of(view);
    if (!navigator || !buildPage)
        return;
    QWidget *page = buildPage(threadId, parentConversationId, rootMessage);
    if (!page)
        return;
    QPointer<QWidget> opener(view);
    QPointer<ThreadProvider> holder(threads);
    QObject::connect(page, &QObject::destroyed, threads, [opener, holder] {
        if (opener && holder)
            holder->closeThread();
    });
    navigator->push(page);
}

} // namespace thread_views
