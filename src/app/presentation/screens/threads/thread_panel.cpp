/*
 * Keeps the side panel in step with the thread provider. On each change the reply context is
 * swapped first and the pane rebuilt second, since the new pane takes its targets from the host
 * and would otherwise start with those of the previous thread.
 */
#include "presentation/screens/threads/thread_panel.h"

#include "domain/services/draft_service.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QStackedLayout>
#include <QVBoxLayout>

ThreadPanel::ThreadPanel(ThreadViewDependencies deps, QWidget *parent)
    : ThreadPaneHost(std::move(deps), Place::panel,
        { QStringLiteral("Закрепить в боковой панели"), QStringLiteral("Открепить"),
            QStringLiteral("Переименовать тред"), QString::fromUtf8(kLimitText) },
        parent)
{
    setObjectName(QStringLiteral("threadPanel"));
    auto *progressPage = new QWidget(this);
    auto *centre = new QVBoxLayout(progressPage);
    _progress = new Spinner(progressPage);
    centre->addWidget(_progress, 0, Qt::AlignCenter);
    // Must be the first page: dropPane() and isShowingProgress() both take index 0 for the
    // spinner.
    _stack->addWidget(progressPage);

    connect(&_deps.threads, &ThreadProvider::changed, this, [this] {
        onThreadChanged();
        rebuild();
    });
    // A thread may be open already when the panel is made, so the state is taken over without
    // waiting for a signal.
    onThreadChanged();
    rebuild();
}

ThreadPanel::~ThreadPanel()
{
    // The targets belong to the base class, so they are still alive here; the drafts service must
    // outlive the panel.
    saveReplyContext();
}

bool ThreadPanel::isShowingProgress() const
{
    return _stack->currentIndex() == 0;
}

void ThreadPanel::saveReplyContext()
{
    if (_representedThreadId)
        _deps.drafts->updateReplyContext(*_representedThreadId, _replyTarget);
}

void ThreadPanel::onThreadChanged()
{
    const std::optional<QString> open = _deps.threads.openThreadId();
    // Other changes of the same thread stop here, so they don't overwrite the reply target in use.
    // Going from A to B saves the target under A, clears both targets, then loads B's from its
    // draft.
    if (open == _representedThreadId)
        return;
    saveReplyContext();
    _representedThreadId = open;
    _editTarget.reset();
    _replyTarget.reset();
    if (open) {
        if (const std::optional<MessageDraft> draft = _deps.drafts->getDraft(*open))
            _replyTarget = draft->replyToMessage;
    }
}

void ThreadPanel::rebuild()
{
    ThreadProvider *threads = &_deps.threads;
    // The spinner shows until the id, the root message and the store are all there.
    if (!threads->openThreadId() || !threads->rootMessage() || !threads->threadMessagesProvider()) {
        dropPane();
        return;
    }
    showThread(*threads->openThreadId(), threads->parentConversationId().value_or(QString()), *threads->rootMessage(),
        threads->threadMessagesProvider());
}

void ThreadPanel::closeThread()
{
    _deps.threads.closeThread();
}

std::optional<ThreadPaneHost::PinTarget> ThreadPanel::pinTarget() const
{
    if (!_deps.threads.openThreadId())
        return std::nullopt;
    // The parent is passed on even when absent, which still allows an unpin.
    return PinTarget { *_deps.threads.openThreadId(), _deps.threads.parentConversationId() };
}

#include "moc_thread_panel.cpp"
