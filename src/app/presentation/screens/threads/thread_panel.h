#pragma once

#include "presentation/screens/threads/thread_views.h"
#include "presentation/widgets/messages/messages_panel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedLayout;
class Spinner;

// The open thread in the main screen's right-hand panel. It keeps the reply
// target of the thread it shows in that thread's draft when the thread
// changes or the panel goes away, and restores it on return.
class ThreadPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto kLimitText = "Максимум 3 закреплённых треда. Открепите один из существующих.";

    explicit ThreadPanel(ThreadViewDependencies deps, QWidget *parent = nullptr);
    ~ThreadPanel() override;

    const std::optional<QString> &representedThreadId() const { return _representedThreadId; }
    const std::optional<Message> &replyTarget() const { return _replyTarget; }
    const std::optional<Message> &editTarget() const { return _editTarget; }
    void setReplyTarget(const std::optional<Message> &target);
    void setEditTarget(const std::optional<Message> &target);
    bool isPinInFlight() const { return _pinInFlight; }
    bool isShowingProgress() const;

    MessagesPanel *pane() const { return _pane; }
    ThreadHeaderActions *headerActions() const { return _actions; }

    [[nodiscard]] QCoro::Task<> togglePin();

private:
    void onThreadChanged();
    void saveReplyContext();
    void rebuild();
    void scheduleRebuild();

    ThreadViewDependencies _deps;
    std::optional<QString> _representedThreadId;
    std::optional<Message> _editTarget;
    std::optional<Message> _replyTarget;
    bool _pinInFlight = false;
    bool _rebuildQueued = false;
    QStackedLayout *_stack = nullptr;
    Spinner *_progress = nullptr;
    QPointer<MessagesPanel> _pane;
    QPointer<ThreadHeaderActions> _actions;
};
