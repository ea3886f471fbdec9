#pragma once

#include "presentation/screens/threads/thread_views.h"
#include "presentation/widgets/messages/messages_panel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class MessagesProvider;
class QLabel;
class QStackedLayout;
class QToolButton;

// What the thread panel and the thread page share: the pane they rebuild for
// the thread with its header (thread glyph, pin and rename actions, the root
// message above the replies), the reply and edit targets kept across
// rebuilds, and the pin toggle.
class ThreadPaneHost : public QWidget
{
    Q_OBJECT
public:
    enum class Place {
        panel, // the main screen's right-hand panel
        page, // a page of its own, with a back button
    };

    const std::optional<Message> &replyTarget() const { return _replyTarget; }
    const std::optional<Message> &editTarget() const { return _editTarget; }
    void setReplyTarget(const std::optional<Message> &target) { _replyTarget = target; }
    void setEditTarget(const std::optional<Message> &target) { _editTarget = target; }
    bool isPinInFlight() const { return _pinInFlight; }
    MessagesPanel *pane() const { return _pane; }
    ThreadHeaderActions *headerActions() const { return _actions; }

    [[nodiscard]] QCoro::Task<> togglePin();

protected:
    struct PinTarget
    {
        QString threadId;
        std::optional<QString> parentId; // without it the thread can only be unpinned
    };

    // `texts` name the header's actions; `texts.limit` is said when a pin is
    // refused for the limit. Rebuilds when the conversations or tags change.
    ThreadPaneHost(ThreadViewDependencies deps, Place place, ThreadHeaderActions::Texts texts, QWidget *parent);

    // The thread the pin acts on; none while it cannot act.
    virtual std::optional<PinTarget> pinTarget() const = 0;
    // Whether a refused pin is still worth telling.
    virtual bool isShowingThread() const { return true; }
    virtual void rebuild() = 0;
    // The header's close (and a page's back button).
    virtual void closeThread() = 0;

    // Replaces the pane with one showing `messages` for the thread.
    void showThread(
        const QString &threadId, const QString &parentId, const Message &rootMessage, MessagesProvider *messages);
    // Drops the pane and shows the first page of the stack.
    void dropPane();
    // The header's back button and thread glyph, also for a page still loading.
    QToolButton *backButton(QWidget *parent);
    QLabel *threadIcon(QWidget *parent = nullptr) const;

    ThreadViewDependencies _deps;
    std::optional<Message> _editTarget;
    std::optional<Message> _replyTarget;
    // The pane is the stack's last page; the first is the subclass's waiting page.
    QStackedLayout *_stack = nullptr;

private:
    Place _place;
    ThreadHeaderActions::Texts _texts;
    bool _pinInFlight = false;
    QPointer<MessagesPanel> _pane;
    QPointer<ThreadHeaderActions> _actions;
};
