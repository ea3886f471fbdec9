#pragma once

#include "presentation/screens/threads/thread_views.h"
#include "presentation/widgets/messages/messages_panel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class MessagesProvider;
class QStackedLayout;

// A thread as a page of its own, for windows too narrow for the right-hand
// panel. It shows the thread's message store, which belongs to ThreadProvider:
// when the provider closes this thread or opens another, the page lets go of
// the store and closes with it.
class ThreadScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto kLimitText = "Максимум 3 закреплённых треда.";

    ThreadScreen(ThreadViewDependencies deps, QString threadId, QString parentConversationId,
        std::optional<Message> rootMessage, QWidget *parent = nullptr);
    ~ThreadScreen() override;

    const QString &threadId() const { return _threadId; }
    bool isLoading() const { return _loading; }
    bool isClosed() const { return _closed; }
    // The store shown, while ThreadProvider still holds it for this thread.
    MessagesProvider *shownStore() const;
    MessagesPanel *pane() const { return _pane; }
    ThreadHeaderActions *headerActions() const { return _actions; }
    bool isPinInFlight() const { return _pinInFlight; }

    [[nodiscard]] QCoro::Task<> togglePin();

signals:
    void closed();

private:
    QCoro::Task<> initThread();
    void onThreadProviderChanged();
    void closePage();
    void rebuild();
    QWidget *buildLoadingPage();

    ThreadViewDependencies _deps;
    QString _threadId;
    QString _parentId;
    std::optional<Message> _rootMessage;
    QPointer<MessagesProvider> _store;
    std::optional<Message> _editTarget;
    std::optional<Message> _replyTarget;
    bool _loading = true;
    bool _pinInFlight = false;
    bool _closed = false;
    QStackedLayout *_stack = nullptr;
    QPointer<MessagesPanel> _pane;
    QPointer<ThreadHeaderActions> _actions;
};

namespace thread_views {
// Builds the thread page the narrow layout pushes.
using ThreadPageBuilder = std::function<QWidget *(
    const QString &threadId, const QString &parentConversationId, const std::optional<Message> &rootMessage)>;

// Opens the thread; where the right-hand panel does not fit `view`'s window,
// pushes the thread page, and closes the thread when that page goes while
// `view` is still there.
void openThreadResponsive(QWidget *view, ThreadProvider *threads, const QString &parentConversationId,
    const Message &rootMessage, const QString &threadId, const ThreadPageBuilder &buildPage);
// Whether a window this wide shows the thread in the right-hand panel.
bool threadPanelFits(int windowWidth);
} // namespace thread_views
