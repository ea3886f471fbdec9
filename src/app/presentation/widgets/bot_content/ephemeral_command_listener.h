#pragma once

#include "core/events/event_bus.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

// Attached to a conversation pane: while the pane is shown, a command answer
// that only this user sees, and a refused poll vote, become a notice over the
// window. A pane that is hidden drops them; a pane shows only the answers of
// the conversation (and thread) it shows.
class EphemeralCommandListener : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kNoticeMs = 5000;

    struct Scope
    {
        // Whether an answer sent to this conversation (with this parent
        // message) belongs to the pane; without it every answer does.
        std::function<bool(const QString &conversationId, const std::optional<QString> &threadId)> ownsAnswer;
        // Whether the pane reports refused votes.
        bool showsPollFailures = true;
    };

    EphemeralCommandListener(QWidget *pane, EventBus &bus);
    EphemeralCommandListener(QWidget *pane, EventBus &bus, Scope scope);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listen(bool on);
    void show(const QString &text);

    QPointer<QWidget> _pane;
    EventBus &_bus;
    Scope _scope;
    EventSubscription _ephemeral;
    EventSubscription _pollFailed;
};
