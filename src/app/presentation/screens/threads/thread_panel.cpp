#include "presentation/screens/threads/thread_panel.h"

#include "domain/services/draft_service.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/theme_controller.h"

#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kPanelThreadIcon = 20;
} // namespace

ThreadPanel::ThreadPanel(ThreadViewDependencies deps, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
{
    setObjectName(QStringLiteral("threadPanel"));
    _stack = new QStackedLayout(this);
    auto *progressPage = new QWidget(this);
    auto *centre = new QVBoxLayout(progressPage);
    _progress = new Spinner(progressPage);
    centre->addWidget(_progress, 0, Qt::AlignCenter);
    _stack->addWidget(progressPage);

    if (_deps.threads)
        connect(_deps.threads, &ThreadProvider::changed, this, [this] {
            onThreadChanged();
            rebuild();
        });
    if (_deps.conversations)
        connect(_deps.conversations, &ConversationsProvider::changed, this, &ThreadPanel::rebuild);
    if (_deps.tags)
        connect(_deps.tags, &SpaceTagsProvider::changed, this, &ThreadPanel::rebuild);
    onThreadChanged();
    rebuild();
}

ThreadPanel::~ThreadPanel()
{
    saveReplyContext();
}

bool ThreadPanel::isShowingProgress() const
{
    return _stack->currentIndex() == 0;
}

void ThreadPanel::setReplyTarget(const std::optional<Message> &target)
{
    _replyTarget = target;
}

void ThreadPanel::setEditTarget(const std::optional<Message> &target)
{
    _editTarget = target;
}

void ThreadPanel::saveReplyContext()
{
    if (_representedThreadId && _deps.drafts)
        _deps.drafts->updateReplyContext(*_representedThreadId, _replyTarget);
}

void ThreadPanel::onThreadChanged()
{
    const std::optional<QString> open = _deps.threads ? _deps.threads->openThreadId() : std::nullopt;
    if (open == _representedThreadId)
        return;
    saveReplyContext();
    _representedThreadId = open;
    _editTarget.reset();
    _replyTarget.reset();
    if (open && _deps.drafts) {
        if (const std::optional<MessageDraft> draft = _deps.drafts->getDraft(*open))
            _replyTarget = draft->replyToMessage;
    }
}

void ThreadPanel::rebuild()
{
    ThreadProvider *threads = _deps.threads;
    if (!threads || !threads->openThreadId() || !threads->rootMessage() || !threads->threadMessagesProvider()) {
        _stack->setCurrentIndex(0);
        if (_pane) {
            _pane->deleteLater();
            _pane = nullptr;
        }
        return;
    }
    const QString threadId = *threads->openThreadId();
    const QString parentId = threads->parentConversationId().value_or(QString());
    const Message root = *threads->rootMessage();
    const QString title = thread_views::resolveThreadTitle(threadId, _deps.conversations, root);

    MessagesPanel::Inputs inputs;
    inputs.narrow = false;
    inputs.onOpenConversations = [] {};
    inputs.messages = threads->threadMessagesProvider();
    const QString spaceId = _deps.conversations && _deps.conversations->selectedConversation()
        ? _deps.conversations->selectedConversation()->spaceId()
        : QString();
    inputs.conversation = thread_views::threadRecord(threadId, title, parentId, root, spaceId);
    inputs.subtitle = thread_views::threadSubtitle(_deps.conversations, parentId);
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
    QPointer<ThreadPanel> self(this);
    inputs.setEditTarget = [self](const std::optional<Message> &target) {
        if (self)
            self->setEditTarget(target);
    };
    inputs.setReplyTarget = [self](const std::optional<Message> &target) {
        if (self)
            self->setReplyTarget(target);
    };
    inputs.onClose = [self] {
        if (self && self->_deps.threads)
            self->_deps.threads->closeThread();
    };
    auto *icon = new QLabel();
    icon->setPixmap(appIconPixmap(QStringLiteral("forum"), kPanelThreadIcon,
        ThemeController::instance().current().colorScheme.onSurface, devicePixelRatioF()));
    inputs.leading = icon;
    if (thread_views::canPinThread(_deps.tags)) {
        auto *actions = new ThreadHeaderActions(_deps.conversations, threadId, title,
            { QStringLiteral("Закрепить в sidebar"), QStringLiteral("Открепить"), QStringLiteral("Переименовать тред"),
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
    inputs.aboveMessages = new ThreadRootPreview(root, _deps, parentId, true);

    if (_pane)
        _pane->deleteLater();
    _pane = new MessagesPanel(_deps.conversations, std::move(inputs), this);
    _stack->addWidget(_pane);
    _stack->setCurrentWidget(_pane);
}

QCoro::Task<> ThreadPanel::togglePin()
{
    if (_pinInFlight || !_deps.conversations || !_deps.threads || !_deps.threads->openThreadId())
        co_return;
    QPointer<ThreadPanel> self(this);
    QPointer<ConversationsProvider> store = _deps.conversations;
    const QString threadId = *_deps.threads->openThreadId();
    const bool pinned = store->isPinnedThread(threadId);
    std::optional<QString> parentId = _deps.threads->parentConversationId();
    if (!pinned && !parentId)
        co_return;
    _pinInFlight = true;
    if (_actions)
        _actions->pinButton()->setEnabled(false);
    if (pinned) {
        auto unpinning = store->unpinThread(threadId);
        const bool done = co_await std::move(unpinning);
        Q_UNUSED(done)
    } else {
        auto pinning = store->pinThread(threadId, *parentId);
        const bool done = co_await std::move(pinning);
        if (!done && self && store) {
            const QString text = thread_views::pinRefusalText(store, *parentId, QString::fromUtf8(kLimitText));
            if (!text.isEmpty())
                SnackBarHost::of(self)->show(text, SnackBarKind::error, thread_views::kPinNoticeMs);
        }
    }
    if (!self)
        co_return;
    _pinInFlight = false;
    rebuild();
}
