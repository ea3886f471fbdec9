#pragma once

#include "presentation/screens/threads/thread_pane_host.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class MessagesProvider;

// A thread as a page of its own, for windows too narrow for the right-hand
// panel. It shows the thread's message store, which belongs to ThreadProvider:
// when the provider closes this thread or opens another, the page lets go of
// the store and closes with it.
class ThreadScreen : public ThreadPaneHost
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

signals:
    void closed();

private:
    std::optional<PinTarget> pinTarget() const override;
    bool isShowingThread() const override { return !_closed; }
    void rebuild() override;
    void closeThread() override { closePage(); }
    QCoro::Task<> initThread();
    void onThreadProviderChanged();
    void closePage();
    QWidget *buildLoadingPage();

    QString _threadId;
    QString _parentId;
    std::optional<Message> _rootMessage;
    QPointer<MessagesProvider> _store;
    bool _loading = true;
    bool _closed = false;
};

namespace thread_views {
// Builds the thread page the narrow layout pushes.
using ThreadPageBuilder = std::function<QWidget *(
    const QString &threadId, const QString &parentConversationId, const std::optional<Message> &rootMessage)>;

// Opens the thread; where the right-hand panel does not fit `view`'s window,
// pushes the thread page, and closes the thread when that page goes while
// `view` is still there.
void openThreadResponsive(QWidget *view, ThreadProvider &threads, const QString &parentConversationId,
    const Message &rootMessage, const QString &threadId, const ThreadPageBuilder &buildPage);
// Whether a window this wide shows the thread in the right-hand panel.
bool threadPanelFits(int windowWidth);
} // namespace thread_views
